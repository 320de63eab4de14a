'use strict';
// The cluster's world: the bank, the emulated mining program, the VELK mint
// with the cluster's mint authority, the distributor's token account holding
// the reward supply, and the program's State. Made fresh, or continued from
// a saved ledger (see state.js): whatever of it the saved accounts lack is
// made as on a fresh start.
const fs = require('fs');
const crypto = require('crypto');
const web3 = require('@solana/web3.js');
const spl = require('@solana/spl-token');
// Anchor's copy of bs58: a direct dependency, unlike the one web3.js brings.
const { bs58 } = require('@coral-xyz/anchor').utils.bytes;
const { Ledger } = require('./ledger');
const { VelkProgram } = require('./velk_program');

const VELK_DECIMALS = 6;
const DEFAULT_REWARD_FP = 50n * 10n ** BigInt(VELK_DECIMALS) * 10n ** 12n; // 50 VELK
const DISTRIBUTOR_SUPPLY = 1_000_000_000n * 10n ** BigInt(VELK_DECIMALS);
// Leading zero bits a solution needs on a fresh ledger: about 4 million
// attempts per solution, under a second on one core that hashes 10 M/s and
// a few seconds at 1 M/s, so a new user sees rewards within a minute.
const DEFAULT_DIFFICULTY = 22;
const MINT_AUTHORITY_FLOAT = 10n * 1_000_000_000n;

// Into the owner's associated token account of world `w` (made when
// missing), by real transactions of the mint authority; the account.
function mintInto(w, owner, amount) {
  const ownerKey = new web3.PublicKey(owner);
  const ata = spl.getAssociatedTokenAddressSync(w.mint, ownerKey, true);
  const ixs = [spl.createAssociatedTokenAccountIdempotentInstruction(w.mintAuthority.publicKey, ata, ownerKey, w.mint)];
  if (BigInt(amount) > 0n) ixs.push(spl.createMintToInstruction(w.mint, ata, w.mintAuthority.publicKey, BigInt(amount)));
  w.ledger.runSigned(ixs, [w.mintAuthority]);
  return ata;
}

// A difficulty given as a number or a decimal string: the u64 State holds.
function difficultyOption(v) {
  if (v === undefined) return undefined;
  const text = typeof v === 'bigint' || Number.isSafeInteger(v) ? String(v) : v;
  if (typeof text !== 'string' || !/^[0-9]{1,20}$/.test(text) || BigInt(text) >= 1n << 64n) {
    throw new Error(`the difficulty must be a whole number of leading zero bits, not ${JSON.stringify(String(v))}`);
  }
  return BigInt(text);
}

class Cluster {
  // opts: idlPath, mint, difficulty, challenge, rewardFp, slotMs. Always made
  // fresh first, so that a bad option or IDL fails here, before restore() is
  // handed a saved state that would otherwise take the blame.
  constructor(opts = {}) {
    this.opts = { ...opts, difficulty: difficultyOption(opts.difficulty) };
    this.idl = JSON.parse(fs.readFileSync(opts.idlPath, 'utf8'));
    Object.assign(this, this.world(null));
  }

  // Continues from `saved`, a state from state.js decodeState (its mint and
  // keys win over opts.mint), in place of the fresh ledger; done before an
  // RpcServer serves the cluster. A state that cannot be applied throws and
  // leaves the fresh ledger as it was.
  restore(saved) {
    Object.assign(this, this.world(saved));
  }

  // The ledger and what lives on it, fresh or from `saved`; whatever the
  // saved accounts lack is made as on a fresh start.
  world(saved) {
    const opts = this.opts;
    const w = {
      ledger: new Ledger({
        slotMs: opts.slotMs,
        baseHeight: saved ? saved.blockHeight + 1 : undefined,
        sponsor: saved ? saved.sponsor : undefined,
      }),
      genesisHash: saved ? saved.genesisHash : bs58.encode(crypto.randomBytes(32)),
      mintAuthority: saved ? saved.mintAuthority : web3.Keypair.generate(),
    };
    if (saved) w.mint = saved.mint;
    else w.mint = opts.mint ? new web3.PublicKey(opts.mint) : web3.Keypair.generate().publicKey;
    w.program = new VelkProgram({ idl: this.idl, mint: w.mint });
    w.ledger.emulated.set(w.program.programId.toBase58(), w.program);
    if (saved) w.ledger.importAccounts(saved.accounts);

    if ((w.ledger.getAccount(w.mintAuthority.publicKey)?.lamports ?? 0n) < MINT_AUTHORITY_FLOAT) {
      w.ledger.airdrop(w.mintAuthority.publicKey, 1_000n * 1_000_000_000n);
    }
    if (!w.ledger.getAccount(w.mint)) {
      const mintData = Buffer.alloc(spl.MINT_SIZE);
      spl.MintLayout.encode({
        mintAuthorityOption: 1, mintAuthority: w.mintAuthority.publicKey, supply: 0n, decimals: VELK_DECIMALS,
        isInitialized: true, freezeAuthorityOption: 0, freezeAuthority: web3.PublicKey.default,
      }, mintData);
      w.ledger.setAccount(w.mint, {
        lamports: w.ledger.rentExempt(spl.MINT_SIZE), data: mintData, owner: spl.TOKEN_PROGRAM_ID,
      });
    }
    if (!w.ledger.getAccount(w.program.distributorToken)) mintInto(w, w.program.distributor, DISTRIBUTOR_SUPPLY);

    if (!w.program.readState(w.ledger)) {
      w.program.updateState(w.ledger, {
        challenge: opts.challenge || crypto.randomBytes(32).toString('hex'),
        difficulty: opts.difficulty ?? DEFAULT_DIFFICULTY,
        blockCount: 1,
        rewardFp: opts.rewardFp ?? DEFAULT_REWARD_FP,
        era: 0,
        miningFinished: false,
      });
    } else if (opts.difficulty !== undefined) {
      w.program.updateState(w.ledger, { difficulty: opts.difficulty });
    }
    // What velkTest_reset goes back to.
    w.initialDifficulty = BigInt(w.program.readState(w.ledger).difficulty_high.toString());
    w.initialSlotMs = w.ledger.slotMs;
    return w;
  }

  // Owners of the accounts a saved ledger keeps: wallets, token accounts and
  // the mint, and the mining program's State and MinerData.
  savedOwners() {
    return [web3.SystemProgram.programId, spl.TOKEN_PROGRAM_ID, ...this.ledger.emulated.keys()];
  }

  // The ledger as state.js writes it.
  snapshot() {
    return {
      genesisHash: this.genesisHash,
      blockHeight: this.ledger.blockHeight(),
      mint: this.mint,
      mintAuthority: this.mintAuthority,
      sponsor: this.ledger.sponsor,
      accounts: this.ledger.exportAccounts(this.savedOwners()),
    };
  }

  // The owner's associated token account, created when missing, plus amount
  // freshly minted into it.
  mintTo(owner, amount) {
    return mintInto(this, owner, amount);
  }

  info() {
    return {
      programId: this.program.programId.toBase58(),
      mint: this.mint.toBase58(),
      mintAuthority: this.mintAuthority.publicKey.toBase58(),
      decimals: VELK_DECIMALS,
      state: this.program.statePda.toBase58(),
      distributor: this.program.distributor.toBase58(),
      distributorToken: this.program.distributorToken.toBase58(),
      blockHeight: this.ledger.blockHeight(),
      slotMs: this.ledger.slotMs,
      genesisHash: this.genesisHash,
    };
  }
}

module.exports = { Cluster, VELK_DECIMALS, DEFAULT_DIFFICULTY };
