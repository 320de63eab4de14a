'use strict';
// The VELK mining program, emulated from its interface description: the same
// instruction and account encodings (Anchor's Borsh coder over the shipped
// IDL), the same account checks and error codes, and token payments and
// account creation done by cross-program calls that the real System and SPL
// Token programs execute.
const anchor = require('@coral-xyz/anchor');
const web3 = require('@solana/web3.js');
const spl = require('@solana/spl-token');
const { ProgramError } = require('./ledger');
const { powDigest, meetsDifficulty, sha256 } = require('./pow');

const BN = anchor.BN;
const TOKEN_PROGRAM_ID = spl.TOKEN_PROGRAM_ID;
const SYSTEM_PROGRAM_ID = web3.SystemProgram.programId;
const REWARD_FP_SCALE = 10n ** 12n;
// Share of a claim's reward paid on top to the miner's referrer.
const REFERRAL_DIVISOR = 10n;

const DEFAULT_COSTS = { register_user: 12000, claim_reward: 30000, set_referrer: 6000 };

// Anchor's own error codes as the framework numbers and words them.
const ANCHOR_ERRORS = {
  InstructionMissing: [100, '8 byte instruction identifier not provided'],
  InstructionFallbackNotFound: [101, 'Fallback functions are not supported'],
  InstructionDidNotDeserialize: [102, 'The program could not deserialize the given instruction'],
  ConstraintMut: [2000, 'A mut constraint was violated'],
  ConstraintRaw: [2003, 'A raw constraint was violated'],
  ConstraintSeeds: [2006, 'A seeds constraint was violated'],
  ConstraintAddress: [2012, 'An address constraint was violated'],
  ConstraintTokenMint: [2014, 'A token mint constraint was violated'],
  ConstraintTokenOwner: [2015, 'A token owner constraint was violated'],
  AccountDiscriminatorMismatch: [3002, '8 byte discriminator did not match what was expected'],
  AccountDidNotDeserialize: [3003, 'Failed to deserialize the account'],
  AccountNotEnoughKeys: [3005, 'Not enough account keys given to the instruction'],
  AccountOwnedByWrongProgram: [3007, 'The given account is owned by a different program than expected'],
  InvalidProgramId: [3008, 'Program ID was not as expected'],
  AccountNotSigner: [3010, 'The given account did not sign'],
  AccountNotInitialized: [3012, 'The program expected this account to be already initialized'],
};

function pascal(name) {
  return name.split('_').map((w) => w.charAt(0).toUpperCase() + w.slice(1)).join('');
}

function flattenAccounts(list) {
  const out = [];
  for (const a of list) {
    if (Array.isArray(a.accounts)) out.push(...flattenAccounts(a.accounts));
    else out.push(a);
  }
  return out;
}

function toBigInt(v) {
  if (typeof v === 'bigint') return v;
  if (BN.isBN(v)) return BigInt(v.toString());
  return BigInt(v);
}

class VelkProgram {
  constructor({ idl, mint }) {
    this.idl = idl;
    this.coder = new anchor.BorshCoder(idl);
    this.programId = new web3.PublicKey(idl.address);
    this.mint = new web3.PublicKey(mint);
    this.costs = { ...DEFAULT_COSTS };
    this.statePda = web3.PublicKey.findProgramAddressSync([Buffer.from('state')], this.programId)[0];
    [this.distributor, this.distributorBump] =
      web3.PublicKey.findProgramAddressSync([Buffer.from('distributor')], this.programId);
    this.distributorToken = spl.getAssociatedTokenAddressSync(this.mint, this.distributor, true);
    this.errors = new Map((idl.errors || []).map((e) => [e.name, e]));
    this.types = new Map((idl.types || []).map((t) => [t.name, t]));
  }

  minerDataPda(miner) {
    return web3.PublicKey.findProgramAddressSync([Buffer.from('miner_data'), miner.toBuffer()], this.programId);
  }

  // ---------------------------------------------------------------- account codec
  defaultValue(type) {
    if (typeof type === 'string') {
      if (type === 'bool') return false;
      if (type === 'pubkey' || type === 'publicKey') return web3.PublicKey.default;
      if (type === 'string') return '';
      if (type === 'bytes') return Buffer.alloc(0);
      if (/^[iu](8|16|32)$/.test(type)) return 0;
      if (/^f(32|64)$/.test(type)) return 0;
      return new BN(0);
    }
    if (type.option || type.coption) return null;
    if (type.vec) return [];
    if (type.array) return Array.from({ length: type.array[1] }, () => this.defaultValue(type.array[0]));
    if (type.defined) {
      const name = typeof type.defined === 'string' ? type.defined : type.defined.name;
      return this.defaultStruct(name);
    }
    return null;
  }

  defaultStruct(name) {
    const t = this.types.get(name);
    const out = {};
    for (const f of (t && t.type.fields) || []) out[f.name] = this.defaultValue(f.type);
    return out;
  }

  fieldType(typeName, field) {
    const t = this.types.get(typeName);
    const f = t && (t.type.fields || []).find((x) => x.name === field);
    return f ? f.type : null;
  }

  // Anchor's account encoder is async; the layout it wraps is not.
  encodeAccount(name, value) {
    const layout = this.coder.accounts.accountLayouts.get(name);
    if (!layout) throw new Error(`Unknown account: ${name}`);
    const buf = Buffer.alloc(10240);
    const len = layout.layout.encode(value, buf);
    return Buffer.concat([this.coder.accounts.accountDiscriminator(name), buf.subarray(0, len)]);
  }

  // Encoded and padded to the account's space (an option that is None is
  // shorter than its room).
  encodeSized(name, value, size) {
    const data = this.encodeAccount(name, value);
    if (data.length > size) throw new ProgramError({ Custom: 3004 });
    return Buffer.concat([data, Buffer.alloc(size - data.length)]);
  }

  decodeAccount(name, data) {
    return this.coder.accounts.decode(name, data);
  }

  accountSize(name) {
    return this.coder.accounts.size(name);
  }

  // The referrer field may be a plain key (zero for none) or an option.
  referrerOf(md) {
    const r = md.referrer;
    if (r === null || r === undefined) return null;
    const pk = new web3.PublicKey(r);
    return pk.equals(web3.PublicKey.default) ? null : pk;
  }

  // ---------------------------------------------------------------- errors
  fail(ctx, code, name, msg, account) {
    const where = account ? `caused by account: ${account}` : 'occurred';
    ctx.log(`AnchorError ${where}. Error Code: ${name}. Error Number: ${code}. Error Message: ${msg}.`);
    throw new ProgramError({ Custom: code });
  }

  anchorFail(ctx, name, account) {
    const [code, msg] = ANCHOR_ERRORS[name];
    this.fail(ctx, code, name, msg, account);
  }

  programFail(ctx, name, fallbackCode) {
    const e = this.errors.get(name);
    this.fail(ctx, e ? e.code : fallbackCode, name, e ? e.msg : name, null);
  }

  seedsFail(ctx, account, left, right) {
    ctx.log(`AnchorError caused by account: ${account}. Error Code: ConstraintSeeds. Error Number: 2006. Error Message: A seeds constraint was violated.`);
    ctx.log('Left:');
    ctx.log(left.toBase58());
    ctx.log('Right:');
    ctx.log(right.toBase58());
    throw new ProgramError({ Custom: 2006 });
  }

  // ---------------------------------------------------------------- account checks
  resolve(ctx, idlIx) {
    const list = flattenAccounts(idlIx.accounts || []);
    if (ctx.accounts.length < list.length) this.anchorFail(ctx, 'AccountNotEnoughKeys');
    const acc = {};
    list.forEach((a, i) => {
      const m = ctx.accounts[i];
      if (a.signer && !m.isSigner) this.anchorFail(ctx, 'AccountNotSigner', a.name);
      if (a.writable && !m.isWritable) this.anchorFail(ctx, 'ConstraintMut', a.name);
      if (a.address && !m.pubkey.equals(new web3.PublicKey(a.address))) {
        const programLike = a.name.endsWith('_program');
        this.anchorFail(ctx, programLike ? 'InvalidProgramId' : 'ConstraintAddress', a.name);
      }
      acc[a.name] = m.pubkey;
    });
    return acc;
  }

  requireSeeds(ctx, name, got, expected) {
    if (!got.equals(expected)) this.seedsFail(ctx, name, got, expected);
  }

  loadProgramAccount(ctx, name, typeName, pubkey) {
    const a = ctx.getAccount(pubkey);
    if (!a || a.lamports === 0n) this.anchorFail(ctx, 'AccountNotInitialized', name);
    if (!a.owner.equals(this.programId)) this.anchorFail(ctx, 'AccountOwnedByWrongProgram', name);
    const disc = this.coder.accounts.accountDiscriminator(typeName);
    if (a.data.length < 8 || !a.data.subarray(0, 8).equals(Buffer.from(disc))) {
      this.anchorFail(ctx, 'AccountDiscriminatorMismatch', name);
    }
    try {
      return this.decodeAccount(typeName, a.data);
    } catch (_) {
      return this.anchorFail(ctx, 'AccountDidNotDeserialize', name);
    }
  }

  loadTokenAccount(ctx, name, pubkey, owner) {
    const a = ctx.getAccount(pubkey);
    if (!a || a.lamports === 0n) this.anchorFail(ctx, 'AccountNotInitialized', name);
    if (!a.owner.equals(TOKEN_PROGRAM_ID)) this.anchorFail(ctx, 'AccountOwnedByWrongProgram', name);
    let t;
    try {
      t = spl.AccountLayout.decode(a.data);
    } catch (_) {
      this.anchorFail(ctx, 'AccountDidNotDeserialize', name);
    }
    if (!t.mint.equals(this.mint)) this.anchorFail(ctx, 'ConstraintTokenMint', name);
    if (owner && !t.owner.equals(owner)) this.anchorFail(ctx, 'ConstraintTokenOwner', name);
    return t;
  }

  writeAccount(ctx, pubkey, typeName, value) {
    const a = ctx.getAccount(pubkey);
    ctx.writeData(pubkey, this.encodeSized(typeName, value, a ? a.data.length : 0));
  }

  // ---------------------------------------------------------------- dispatch
  execute(ctx) {
    const data = ctx.data;
    if (data.length < 8) this.anchorFail(ctx, 'InstructionMissing');
    const idlIx = (this.idl.instructions || []).find((ix) => Buffer.from(ix.discriminator).equals(data.subarray(0, 8)));
    if (!idlIx) this.anchorFail(ctx, 'InstructionFallbackNotFound');
    ctx.log(`Instruction: ${pascal(idlIx.name)}`);
    let args;
    try {
      const decoded = this.coder.instruction.decode(data);
      if (!decoded) throw new Error('no match');
      args = decoded.data;
    } catch (_) {
      this.anchorFail(ctx, 'InstructionDidNotDeserialize');
    }
    const acc = this.resolve(ctx, idlIx);
    const handler = { register_user: this.registerUser, claim_reward: this.claimReward, set_referrer: this.setReferrer }[idlIx.name];
    if (!handler) this.anchorFail(ctx, 'InstructionFallbackNotFound');
    handler.call(this, ctx, acc, args, idlIx.name);
  }

  registerUser(ctx, acc, _args, name) {
    const [expected, bump] = this.minerDataPda(acc.user);
    this.requireSeeds(ctx, 'miner_data', acc.miner_data, expected);
    this.requireSeeds(ctx, 'state', acc.state, this.statePda);
    this.loadProgramAccount(ctx, 'state', 'State', acc.state);
    ctx.consume(this.costs[name]);

    // Anchor's `init`: create the account, or for one that already holds
    // lamports top it up, allocate and assign (allocate refuses an account
    // that already has data: "already in use").
    const space = this.accountSize('MinerData');
    const rent = Number(ctx.ledger.rentExempt(space));
    const existing = ctx.getAccount(acc.miner_data);
    if (!existing || existing.lamports === 0n) {
      ctx.invoke([web3.SystemProgram.createAccount({
        fromPubkey: acc.user, newAccountPubkey: acc.miner_data, lamports: rent, space, programId: this.programId,
      })], [acc.miner_data]);
    } else {
      const ixs = [];
      const need = rent - Number(existing.lamports);
      if (need > 0) ixs.push(web3.SystemProgram.transfer({ fromPubkey: acc.user, toPubkey: acc.miner_data, lamports: need }));
      ixs.push(web3.SystemProgram.allocate({ accountPubkey: acc.miner_data, space }));
      ixs.push(web3.SystemProgram.assign({ accountPubkey: acc.miner_data, programId: this.programId }));
      for (const ix of ixs) ctx.invoke([ix], [acc.miner_data]);
    }
    const md = this.defaultStruct('MinerData');
    if ('miner' in md) md.miner = acc.user;
    if ('bump' in md) md.bump = bump;
    this.writeAccount(ctx, acc.miner_data, 'MinerData', md);
  }

  claimReward(ctx, acc, args, name) {
    this.requireSeeds(ctx, 'state', acc.state, this.statePda);
    const state = this.loadProgramAccount(ctx, 'state', 'State', acc.state);
    this.loadTokenAccount(ctx, 'miner_token', acc.miner_token, acc.miner);
    this.loadTokenAccount(ctx, 'distributor_token', acc.distributor_token, this.distributor);
    this.requireSeeds(ctx, 'distributor_authority', acc.distributor_authority, this.distributor);
    this.requireSeeds(ctx, 'miner_data', acc.miner_data, this.minerDataPda(acc.miner)[0]);
    const md = this.loadProgramAccount(ctx, 'miner_data', 'MinerData', acc.miner_data);
    const referrer = this.referrerOf(md);
    if (referrer) {
      this.loadTokenAccount(ctx, 'referrer_token', acc.referrer_token, referrer);
    } else if (!acc.referrer_token.equals(acc.miner_token)) {
      this.anchorFail(ctx, 'ConstraintRaw', 'referrer_token');
    }
    ctx.consume(this.costs[name]);

    if (state.mining_finished) this.programFail(ctx, 'MiningFinished', 6002);
    const nonce = toBigInt(args.nonce);
    const digest = Buffer.from(args.digest);
    const blockCount = toBigInt(state.block_count);
    const expected = powDigest(Buffer.from(state.challenge_number), acc.miner.toBuffer(), blockCount, nonce);
    if (!expected.equals(digest)) this.programFail(ctx, 'InvalidDigest', 6000);
    if (!meetsDifficulty(digest, toBigInt(state.difficulty_high))) this.programFail(ctx, 'InvalidDifficulty', 6001);

    const amount = toBigInt(state.reward_fp) / REWARD_FP_SCALE;
    const pays = [];
    if (amount > 0n) {
      pays.push(spl.createTransferInstruction(acc.distributor_token, acc.miner_token, acc.distributor_authority, amount));
    }
    const bonus = referrer ? amount / REFERRAL_DIVISOR : 0n;
    if (bonus > 0n) {
      pays.push(spl.createTransferInstruction(acc.distributor_token, acc.referrer_token, acc.distributor_authority, bonus));
    }
    if (pays.length) ctx.invoke(pays, [acc.distributor_authority]);

    // Next challenge: chained from the accepted digest.
    const next = { ...state };
    next.challenge_number = Array.from(sha256(Buffer.from(state.challenge_number), digest)).slice(0, state.challenge_number.length);
    next.block_count = new BN((blockCount + 1n).toString());
    this.writeAccount(ctx, acc.state, 'State', next);
    if ('claims' in md) {
      md.claims = new BN((toBigInt(md.claims) + 1n).toString());
      this.writeAccount(ctx, acc.miner_data, 'MinerData', md);
    }
    if (this.types.has('RewardClaimed')) {
      const ev = this.idl.events && this.idl.events.find((e) => e.name === 'RewardClaimed');
      if (ev) {
        const body = this.coder.types.encode('RewardClaimed', {
          miner: acc.miner, block: new BN(blockCount.toString()), amount: new BN(amount.toString()),
        });
        ctx.logData(Buffer.concat([Buffer.from(ev.discriminator), body]));
      }
    }
  }

  setReferrer(ctx, acc, args, name) {
    this.requireSeeds(ctx, 'miner_data', acc.miner_data, this.minerDataPda(acc.miner)[0]);
    const md = this.loadProgramAccount(ctx, 'miner_data', 'MinerData', acc.miner_data);
    ctx.consume(this.costs[name]);
    const referrer = new web3.PublicKey(args.referrer);
    if (this.referrerOf(md)) this.programFail(ctx, 'ReferrerAlreadySet', 6004);
    if (referrer.equals(acc.miner) || referrer.equals(web3.PublicKey.default)) this.programFail(ctx, 'InvalidReferrer', 6003);
    md.referrer = referrer;
    this.writeAccount(ctx, acc.miner_data, 'MinerData', md);
  }

  // ---------------------------------------------------------------- state for the test controls
  readState(ledger) {
    const a = ledger.getAccount(this.statePda);
    return a ? this.decodeAccount('State', a.data) : null;
  }

  writeState(ledger, state) {
    const a = ledger.getAccount(this.statePda);
    const data = this.encodeSized('State', state, a ? a.data.length : this.accountSize('State'));
    const lamports = a ? a.lamports : ledger.rentExempt(data.length);
    ledger.setAccount(this.statePda, { lamports, data, owner: this.programId });
  }

  // Applies test settings to State: challenge (hex), difficulty, block count,
  // reward, era, finished; integers as numbers or decimal strings.
  updateState(ledger, changes) {
    const s = this.readState(ledger) || this.defaultStruct('State');
    const n = (v) => new BN(BigInt(v).toString());
    if (changes.challenge !== undefined) {
      const b = Buffer.from(String(changes.challenge), 'hex');
      const len = (this.fieldType('State', 'challenge_number') || { array: ['u8', 32] }).array[1];
      if (b.length !== len) throw new Error(`challenge must be ${len} bytes of hex`);
      s.challenge_number = Array.from(b);
    }
    if (changes.difficulty !== undefined) s.difficulty_high = n(changes.difficulty);
    if (changes.blockCount !== undefined) s.block_count = n(changes.blockCount);
    if (changes.rewardFp !== undefined) s.reward_fp = n(changes.rewardFp);
    if (changes.era !== undefined) s.era = n(changes.era);
    if (changes.miningFinished !== undefined) s.mining_finished = Boolean(changes.miningFinished);
    this.writeState(ledger, s);
    return s;
  }
}

function stateToJson(s) {
  if (!s) return null;
  return {
    challenge: Buffer.from(s.challenge_number).toString('hex'),
    difficulty: toBigInt(s.difficulty_high).toString(),
    blockCount: toBigInt(s.block_count).toString(),
    rewardFp: toBigInt(s.reward_fp).toString(),
    era: toBigInt(s.era).toString(),
    miningFinished: Boolean(s.mining_finished),
  };
}

module.exports = { VelkProgram, stateToJson, DEFAULT_COSTS };
