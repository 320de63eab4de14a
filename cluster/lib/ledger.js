'use strict';
// The cluster's bank: litesvm holds the accounts and runs the real System,
// SPL Token, Associated Token Account and Compute Budget programs; this file
// adds block heights, blockhashes with an expiry, a transaction history, and
// the execution of transactions that call emulated programs (see README.md).
const crypto = require('crypto');
const { LiteSVM, Account } = require('litesvm');
const web3 = require('@solana/web3.js');
// Anchor's copy of bs58: a direct dependency, unlike the one web3.js brings.
const { bs58 } = require('@coral-xyz/anchor').utils.bytes;
const { fromLitesvmTransactionError } = require('./errors');
const { LandedLog } = require('./landed_log');

const COMPUTE_BUDGET_ID = web3.ComputeBudgetProgram.programId;
const MAX_PROCESSING_AGE = 150;
const MAX_TX_SIZE = 1232;
const LAMPORTS_PER_SIGNATURE = 5000n;
const DEFAULT_IX_CU_LIMIT = 200000;
const MAX_CU_LIMIT = 1400000;
const FINALIZED_DEPTH = 32;

class TxFailure extends Error {
  // err: the transaction error in JSON form; logs: program logs so far.
  constructor(err, logs = [], unitsConsumed = 0) {
    super(typeof err === 'string' ? err : JSON.stringify(err));
    this.err = err;
    this.logs = logs;
    this.unitsConsumed = unitsConsumed;
  }
}

// Raised for a transaction that cannot even be decoded or sanitized; the RPC
// layer answers these with -32602 like a node does.
class InvalidTransaction extends Error {}

function isFailed(r) {
  return r && typeof r.err === 'function';
}

function keyOf(pk) {
  return typeof pk === 'string' ? pk : pk.toBase58();
}

function cloneAccount(a) {
  if (!a) return null;
  return new Account(a.lamports(), Buffer.from(a.data()), a.owner(), a.executable(), a.rentEpoch());
}

class Ledger {
  constructor(opts = {}) {
    this.svm = new LiteSVM().inner;
    // Duplicates and blockhash validity are judged here, over the cluster's
    // own block heights; litesvm knows only a single blockhash.
    this.svm.setTransactionHistory(0n);
    this.svm.setBlockhashCheck(false);
    this.svm.setSigverify(true);
    // litesvm's own accounts (its faucet), made at random on every start:
    // never part of a saved ledger.
    this.ownAccounts = new Set(this.svm.getProgramAccounts(web3.SystemProgram.programId.toBytes())
      .map((x) => new web3.PublicKey(x.address).toBase58()));
    this.seed = crypto.randomBytes(16);
    this.slotMs = opts.slotMs ?? 400;
    this.baseHeight = opts.baseHeight ?? 1000;
    this.baseTime = Date.now();
    this.blockhashes = new Map(); // blockhash -> block height when issued
    this.history = new Map(); // signature -> record
    this.landed = new LandedLog(); // what landed, per fee payer, uncapped
    this.emulated = new Map(); // program id -> emulator
    this.computeCosts = new Map(); // emulated instruction name -> own compute units
    // The sponsor pays for the helper transactions the bank runs internally;
    // it never appears in what clients see.
    this.sponsor = opts.sponsor || web3.Keypair.generate();
    this.topUpSponsor();
    this.cbCost = this.measureComputeBudgetCost();
  }

  // ---------------------------------------------------------------- blocks
  blockHeight() {
    if (this.slotMs <= 0) return this.baseHeight;
    return this.baseHeight + Math.floor((Date.now() - this.baseTime) / this.slotMs);
  }

  slot() {
    return this.blockHeight();
  }

  setSlotMs(ms) {
    this.baseHeight = this.blockHeight();
    this.baseTime = Date.now();
    this.slotMs = ms;
  }

  advanceBlocks(n) {
    this.baseHeight += n;
  }

  latestBlockhash() {
    const h = this.blockHeight();
    const hash = crypto.createHash('sha256').update(this.seed).update(String(h)).digest();
    const blockhash = bs58.encode(hash);
    this.blockhashes.set(blockhash, h);
    if (this.blockhashes.size > 4 * MAX_PROCESSING_AGE) {
      for (const [k, v] of this.blockhashes) if (v + 2 * MAX_PROCESSING_AGE < h) this.blockhashes.delete(k);
    }
    return { blockhash, lastValidBlockHeight: h + MAX_PROCESSING_AGE };
  }

  blockhashValid(blockhash) {
    const h = this.blockhashes.get(blockhash);
    return h !== undefined && this.blockHeight() <= h + MAX_PROCESSING_AGE;
  }

  // ---------------------------------------------------------------- accounts
  getAccount(pk) {
    const a = this.svm.getAccount(new web3.PublicKey(pk).toBytes());
    if (!a) return null;
    return {
      lamports: a.lamports(),
      data: Buffer.from(a.data()),
      owner: new web3.PublicKey(a.owner()),
      executable: a.executable(),
      rentEpoch: a.rentEpoch(),
    };
  }

  setAccount(pk, {
    lamports, data = Buffer.alloc(0), owner = web3.SystemProgram.programId, executable = false,
    rentEpoch = 18446744073709551615n,
  }) {
    const o = new web3.PublicKey(owner).toBytes();
    this.svm.setAccount(new web3.PublicKey(pk).toBytes(),
      new Account(BigInt(lamports), Buffer.from(data), o, executable, BigInt(rentEpoch)));
  }

  // Every live account owned by one of `owners` (litesvm's own left out),
  // in address order: what a saved ledger holds.
  exportAccounts(owners) {
    const out = [];
    for (const owner of owners) {
      const ownerKey = new web3.PublicKey(owner);
      const ownerText = ownerKey.toBase58();
      for (const x of this.svm.getProgramAccounts(ownerKey.toBytes())) {
        const pubkey = new web3.PublicKey(x.address).toBase58();
        const a = x.account();
        if (this.ownAccounts.has(pubkey) || a.lamports() === 0n) continue;
        out.push({
          pubkey, owner: ownerText, lamports: a.lamports(),
          executable: a.executable(), rentEpoch: a.rentEpoch(), data: Buffer.from(a.data()),
        });
      }
    }
    return out.sort((p, q) => (p.pubkey < q.pubkey ? -1 : p.pubkey > q.pubkey ? 1 : 0));
  }

  importAccounts(accounts) {
    for (const a of accounts) this.setAccount(a.pubkey, a);
  }

  rentExempt(len) {
    return this.svm.minimumBalanceForRentExemption(BigInt(len));
  }

  programAccounts(programId) {
    return this.svm.getProgramAccounts(new web3.PublicKey(programId).toBytes()).map((x) => {
      const a = x.account();
      return {
        pubkey: new web3.PublicKey(x.address),
        account: {
          lamports: a.lamports(), data: Buffer.from(a.data()), owner: new web3.PublicKey(a.owner()),
          executable: a.executable(), rentEpoch: a.rentEpoch(),
        },
      };
    });
  }

  topUpSponsor() {
    const r = this.svm.airdrop(this.sponsor.publicKey.toBytes(), 1_000_000_000_000n);
    if (isFailed(r)) throw new Error('cannot fund the bank sponsor');
  }

  // Airdrop through litesvm's faucet, recorded like any landed transaction.
  // litesvm signs every airdrop over its one blockhash, so the same amount to
  // the same address would come back with the same signature; a fresh
  // blockhash first gives each airdrop its own, as on a real cluster.
  airdrop(pk, lamports) {
    this.svm.expireBlockhash();
    const r = this.svm.airdrop(new web3.PublicKey(pk).toBytes(), BigInt(lamports));
    if (!r) throw new TxFailure('AccountNotFound');
    if (isFailed(r)) throw new TxFailure(fromLitesvmTransactionError(r.err()), r.meta().logs());
    const signature = bs58.encode(Buffer.from(r.signature()));
    this.history.set(signature, {
      signature, slot: this.slot(), blockTime: Math.floor(Date.now() / 1000), err: null,
      logs: r.logs(), fee: 5000n, unitsConsumed: Number(r.computeUnitsConsumed()),
      raw: null, message: null, preBalances: [], postBalances: [],
    });
    return signature;
  }

  // Compute units litesvm charges for one Compute Budget instruction.
  measureComputeBudgetCost() {
    const tx = new web3.Transaction({ feePayer: this.sponsor.publicKey, recentBlockhash: this.svm.latestBlockhash() });
    tx.add(web3.ComputeBudgetProgram.setComputeUnitLimit({ units: 10000 }));
    tx.sign(this.sponsor);
    const r = this.svm.simulateLegacyTransaction(tx.serialize());
    if (isFailed(r)) throw new Error('cannot measure the compute budget program');
    return Number(r.meta().computeUnitsConsumed());
  }

  // Runs a transaction signed by real keys straight through litesvm (set-up
  // and test helpers), and fails with its error.
  runSigned(instructions, signers) {
    const tx = new web3.Transaction({ feePayer: signers[0].publicKey, recentBlockhash: this.svm.latestBlockhash() });
    tx.add(...instructions);
    tx.sign(...signers);
    const r = this.svm.sendLegacyTransaction(tx.serialize());
    if (isFailed(r)) throw new TxFailure(fromLitesvmTransactionError(r.err()), r.meta().logs());
    return r;
  }

  // ---------------------------------------------------------------- transactions
  decode(raw) {
    if (raw.length > MAX_TX_SIZE) {
      throw new InvalidTransaction(`transaction too large: ${raw.length} bytes (max: ${MAX_TX_SIZE} bytes)`);
    }
    let vtx;
    try {
      vtx = web3.VersionedTransaction.deserialize(raw);
    } catch (e) {
      throw new InvalidTransaction(`failed to deserialize solana_transaction::versioned::VersionedTransaction: ${e.message}`);
    }
    if (vtx.version !== 'legacy') throw new InvalidTransaction('unsupported transaction version: only legacy transactions are served');
    const msg = vtx.message;
    const keys = msg.staticAccountKeys;
    if (vtx.signatures.length !== msg.header.numRequiredSignatures || keys.length === 0) {
      throw new InvalidTransaction('invalid transaction: Transaction failed to sanitize accounts offsets correctly');
    }
    const instructions = msg.compiledInstructions.map((ci, index) => {
      if (ci.programIdIndex >= keys.length || ci.accountKeyIndexes.some((i) => i >= keys.length)) {
        throw new InvalidTransaction('invalid transaction: Transaction failed to sanitize accounts offsets correctly');
      }
      return {
        index,
        programId: keys[ci.programIdIndex],
        keys: ci.accountKeyIndexes.map((i) => ({
          pubkey: keys[i], isSigner: msg.isAccountSigner(i), isWritable: msg.isAccountWritable(i),
        })),
        data: Buffer.from(ci.data),
      };
    });
    return {
      raw: Buffer.from(raw),
      signature: bs58.encode(Buffer.from(vtx.signatures[0])),
      signatures: vtx.signatures.map((s) => bs58.encode(Buffer.from(s))),
      message: msg,
      keys,
      feePayer: keys[0],
      instructions,
    };
  }

  // Executes a decoded transaction. commit=false leaves the bank as it was
  // (preflight, simulation). commit=true records the transaction; a failed
  // one then only pays its fee, as on a real cluster. Returns
  // { err, logs, unitsConsumed, fee, preBalances, postBalances }.
  execute(tx, { commit, sigverify = true }) {
    if (this.history.has(tx.signature)) return { err: 'AlreadyProcessed', logs: [], unitsConsumed: 0, fee: 0n };
    if (!this.blockhashValid(tx.message.recentBlockhash)) {
      return { err: 'BlockhashNotFound', logs: [], unitsConsumed: 0, fee: 0n };
    }
    const usesEmulated = tx.instructions.some((ix) => this.emulated.has(ix.programId.toBase58()));
    const preBalances = tx.keys.map((k) => Number(this.svm.getBalance(k.toBytes()) ?? 0n));
    const result = usesEmulated ? this.executeEmulated(tx, commit, sigverify) : this.executeNative(tx, commit, sigverify);
    result.preBalances = preBalances;
    result.postBalances = tx.keys.map((k) => Number(this.svm.getBalance(k.toBytes()) ?? 0n));
    if (commit && result.landed) this.record(tx, result);
    return result;
  }

  record(tx, result) {
    this.history.set(tx.signature, {
      signature: tx.signature, slot: this.slot(), blockTime: Math.floor(Date.now() / 1000),
      err: result.err, logs: result.logs, fee: result.fee, unitsConsumed: result.unitsConsumed,
      raw: tx.raw, message: tx.message, preBalances: result.preBalances, postBalances: result.postBalances,
    });
    if (this.history.size > 20000) this.history.delete(this.history.keys().next().value);
    this.landed.add(tx.feePayer.toBase58(), tx.signature, result.fee, result.err);
  }

  // Only real programs: litesvm checks signatures, the fee payer and runs
  // everything on the original bytes.
  executeNative(tx, commit, sigverify) {
    this.svm.setSigverify(sigverify);
    try {
      const r = commit ? this.svm.sendLegacyTransaction(tx.raw) : this.svm.simulateLegacyTransaction(tx.raw);
      const meta = isFailed(r) ? r.meta() : (r.meta ? r.meta() : r);
      const err = isFailed(r) ? fromLitesvmTransactionError(r.err()) : null;
      // A transaction refused before execution (signature, fee payer) never lands.
      const landed = err === null || (typeof err === 'object' && err.InstructionError) || (err && err.InsufficientFundsForRent);
      return {
        err, logs: meta.logs(), unitsConsumed: Number(meta.computeUnitsConsumed()),
        fee: this.feeOf(tx), landed: Boolean(landed),
      };
    } finally {
      this.svm.setSigverify(true);
    }
  }

  computeBudgetOf(tx) {
    let limit = null;
    let price = 0n;
    let others = 0;
    for (const ix of tx.instructions) {
      if (!ix.programId.equals(COMPUTE_BUDGET_ID)) { others += 1; continue; }
      if (ix.data[0] === 2 && ix.data.length >= 5) limit = ix.data.readUInt32LE(1);
      if (ix.data[0] === 3 && ix.data.length >= 9) price = ix.data.readBigUInt64LE(1);
    }
    if (limit === null) limit = Math.min(MAX_CU_LIMIT, DEFAULT_IX_CU_LIMIT * others);
    return { limit: Math.min(limit, MAX_CU_LIMIT), price };
  }

  // getFeeForMessage: the fee of a legacy message's bytes, null while its
  // blockhash is unknown or expired, as a node answers.
  feeForMessage(raw) {
    let msg;
    try {
      msg = web3.VersionedMessage.deserialize(raw);
    } catch (e) {
      throw new InvalidTransaction(`invalid message: ${e.message}`);
    }
    if (msg.version !== 'legacy') throw new InvalidTransaction('invalid message: only legacy messages are served');
    if (!this.blockhashValid(msg.recentBlockhash)) return null;
    const keys = msg.staticAccountKeys;
    const instructions = msg.compiledInstructions.map((ci) => {
      if (ci.programIdIndex >= keys.length) throw new InvalidTransaction('invalid message: program id index out of range');
      return { programId: keys[ci.programIdIndex], data: Buffer.from(ci.data) };
    });
    return this.feeOf({ message: msg, instructions });
  }

  feeOf(tx) {
    const { limit, price } = this.computeBudgetOf(tx);
    const prio = (price * BigInt(limit) + 999999n) / 1000000n;
    return LAMPORTS_PER_SIGNATURE * BigInt(tx.message.header.numRequiredSignatures) + prio;
  }

  // Transactions that call an emulated program. The original bytes first go
  // through litesvm, which checks sanitization, compute-budget instructions,
  // every signature and the fee payer and then stops at the missing program.
  // The instructions then run in order: runs of real instructions as helper
  // transactions through litesvm (sponsor pays, signature check off since the
  // signatures were checked above), emulated ones in JS, whose cross-program
  // calls are helper transactions too. Any failure restores every account of
  // the transaction.
  executeEmulated(tx, commit, sigverify) {
    this.svm.setSigverify(sigverify);
    let pre;
    try {
      pre = this.svm.simulateLegacyTransaction(tx.raw);
    } finally {
      this.svm.setSigverify(true);
    }
    if (!isFailed(pre)) throw new Error('an emulated program unexpectedly exists in litesvm');
    const preErr = fromLitesvmTransactionError(pre.err());
    if (preErr !== 'InvalidProgramForExecution' && preErr !== 'ProgramAccountNotFound') {
      return { err: preErr, logs: pre.meta().logs(), unitsConsumed: 0, fee: 0n, landed: false };
    }

    const { limit } = this.computeBudgetOf(tx);
    const fee = this.feeOf(tx);
    const snapshot = tx.keys.map((k) => cloneAccount(this.svm.getAccount(k.toBytes())));
    const restore = () => tx.keys.forEach((k, i) => this.restoreAccount(k, snapshot[i]));
    this.chargeFee(tx.feePayer, fee);

    const meter = { remaining: limit };
    const logs = [];
    let err = null;
    let pending = [];
    const flush = () => {
      if (pending.length === 0) return;
      const r = this.runHelper(pending, meter, 1);
      logs.push(...r.logs);
      pending = [];
      if (r.err) throw new TxFailure(r.err);
    };
    try {
      for (const ix of tx.instructions) {
        const emulator = this.emulated.get(ix.programId.toBase58());
        if (!emulator) { pending.push(ix); continue; }
        flush();
        const r = this.runEmulated(emulator, ix, tx, meter);
        logs.push(...r.logs);
        if (r.err) throw new TxFailure({ InstructionError: [ix.index, r.err] });
      }
      flush();
    } catch (e) {
      if (!(e instanceof TxFailure)) throw e;
      err = e.err;
    }
    const unitsConsumed = limit - meter.remaining;
    if (err !== null || !commit) {
      restore();
      if (err !== null && commit) this.chargeFee(tx.feePayer, fee);
    }
    return { err, logs, unitsConsumed, fee, landed: true };
  }

  restoreAccount(pk, acct) {
    if (acct) this.svm.setAccount(pk.toBytes(), cloneAccount(acct));
    else this.svm.setAccount(pk.toBytes(), new Account(0n, new Uint8Array(0), web3.SystemProgram.programId.toBytes(), false, 0n));
  }

  chargeFee(payer, fee) {
    const a = this.svm.getAccount(payer.toBytes());
    this.svm.setAccount(payer.toBytes(), new Account(a.lamports() - fee, a.data(), a.owner(), a.executable(), a.rentEpoch()));
  }

  // Runs real instructions as one helper transaction. The compute meter is the
  // outer transaction's: the helper gets exactly the units that remain. depth
  // is the invocation depth their logs show (2 for cross-program calls).
  // Errors come back with the outer instruction index given by ix.index.
  runHelper(ixs, meter, depth, extraSigners = []) {
    if (this.svm.getBalance(this.sponsor.publicKey.toBytes()) < 1_000_000_000n) this.topUpSponsor();
    const tx = new web3.Transaction({ feePayer: this.sponsor.publicKey, recentBlockhash: this.svm.latestBlockhash() });
    const limitIx = ixs.find((ix) => ix.programId.equals(COMPUTE_BUDGET_ID) && ix.data[0] === 2);
    const synthetic = !limitIx;
    if (synthetic) {
      tx.add(web3.ComputeBudgetProgram.setComputeUnitLimit({ units: Math.min(MAX_CU_LIMIT, meter.remaining + this.cbCost) }));
    }
    for (const ix of ixs) {
      let data = ix.data;
      if (ix === limitIx) {
        data = Buffer.from(ix.data);
        data.writeUInt32LE(Math.min(MAX_CU_LIMIT, meter.remaining), 1);
      }
      const keys = ix.keys.map((k) => ({
        pubkey: k.pubkey, isWritable: k.isWritable,
        isSigner: k.isSigner || extraSigners.some((s) => s.equals(k.pubkey)),
      }));
      tx.add(new web3.TransactionInstruction({ programId: ix.programId, keys, data }));
    }
    const bytes = tx.serialize({ requireAllSignatures: false, verifySignatures: false });
    this.svm.setSigverify(false);
    let r;
    try {
      r = this.svm.sendLegacyTransaction(bytes);
    } finally {
      this.svm.setSigverify(true);
    }
    const meta = isFailed(r) ? r.meta() : r;
    let logs = meta.logs();
    let used = Number(meta.computeUnitsConsumed());
    if (synthetic) {
      logs = logs.slice(2);
      used = Math.max(0, used - this.cbCost);
    }
    if (depth > 1) {
      logs = logs.map((l) => l.replace(/ invoke \[(\d+)\]$/, (_, d) => ` invoke [${Number(d) + depth - 1}]`));
    }
    meter.remaining = Math.max(0, meter.remaining - used);
    if (!isFailed(r)) return { logs, err: null, used };
    let err = fromLitesvmTransactionError(r.err());
    if (err && err.InstructionError) {
      const local = err.InstructionError[0] - (synthetic ? 1 : 0);
      const outer = ixs[Math.max(0, Math.min(ixs.length - 1, local))];
      err = { InstructionError: [outer.index, err.InstructionError[1]] };
    }
    return { logs, err, used };
  }

  // One instruction of an emulated program, with the program's own log
  // frame around what the emulator reports.
  runEmulated(emulator, ix, tx, meter) {
    const pid = ix.programId.toBase58();
    const start = meter.remaining;
    const inner = [];
    const ctx = new EmulatedContext(this, emulator, ix, tx, meter, inner);
    let err = null;
    try {
      emulator.execute(ctx);
    } catch (e) {
      if (e instanceof ProgramError) err = e.ixErr;
      else throw e;
    }
    const logs = [`Program ${pid} invoke [1]`, ...inner];
    if (err === 'ComputationalBudgetExceeded' && ctx.exceededHere) {
      logs.push(`Program ${pid} consumed ${start} of ${start} compute units`);
      logs.push(`Program ${pid} failed: exceeded CUs meter at BPF instruction #${ctx.instructionCounter()}`);
      meter.remaining = 0;
      return { logs, err };
    }
    logs.push(`Program ${pid} consumed ${start - meter.remaining} of ${start} compute units`);
    if (err === null) logs.push(`Program ${pid} success`);
    else {
      const { instructionErrorText } = require('./errors');
      logs.push(`Program ${pid} failed: ${instructionErrorText(err)}`);
    }
    return { logs, err };
  }
}

// Thrown by emulators to fail the instruction with an instruction error in
// JSON form ({Custom: 6000}, 'ComputationalBudgetExceeded', ...).
class ProgramError extends Error {
  constructor(ixErr) {
    super(typeof ixErr === 'string' ? ixErr : JSON.stringify(ixErr));
    this.ixErr = ixErr;
  }
}

// What an emulated program may do: read its accounts, spend compute units,
// write the data of accounts it owns, log, and call other programs with the
// privileges the runtime would grant (signers of the outer instruction plus
// the program's own derived addresses).
class EmulatedContext {
  constructor(ledger, emulator, ix, tx, meter, logs) {
    this.ledger = ledger;
    this.programId = ix.programId;
    this.accounts = ix.keys;
    this.data = ix.data;
    this.index = ix.index;
    this.tx = tx;
    this.meter = meter;
    this.logs = logs;
    this.used = 0;
    this.exceededHere = false;
  }

  instructionCounter() {
    return Math.max(1, Math.floor(this.used / 1.1));
  }

  consume(units) {
    if (units > this.meter.remaining) {
      this.used += this.meter.remaining;
      this.meter.remaining = 0;
      this.exceededHere = true;
      throw new ProgramError('ComputationalBudgetExceeded');
    }
    this.meter.remaining -= units;
    this.used += units;
  }

  log(text) {
    this.logs.push(`Program log: ${text}`);
  }

  logData(buf) {
    this.logs.push(`Program data: ${Buffer.from(buf).toString('base64')}`);
  }

  meta(pubkey) {
    return this.accounts.find((a) => a.pubkey.equals(pubkey));
  }

  getAccount(pubkey) {
    return this.ledger.getAccount(pubkey);
  }

  writeData(pubkey, data) {
    const m = this.meta(pubkey);
    const a = this.ledger.getAccount(pubkey);
    if (!m || !a) throw new ProgramError('MissingAccount');
    if (!a.owner.equals(this.programId)) throw new ProgramError('ExternalAccountDataModified');
    if (!m.isWritable) throw new ProgramError('ReadonlyDataModified');
    if (data.length !== a.data.length) throw new ProgramError('AccountDataSizeChanged');
    this.ledger.setAccount(pubkey, { lamports: a.lamports, data, owner: a.owner, executable: a.executable });
  }

  // Cross-program invocation of real programs. pdaSigners are addresses the
  // program derives and so may sign for (invoke_signed).
  invoke(instructions, pdaSigners = []) {
    for (const ix of instructions) {
      for (const k of ix.keys) {
        const outer = this.meta(k.pubkey);
        if (!outer) throw new ProgramError('MissingAccount');
        const mayWrite = outer.isWritable;
        const maySign = outer.isSigner || pdaSigners.some((s) => s.equals(k.pubkey));
        if ((k.isWritable && !mayWrite) || (k.isSigner && !maySign)) throw new ProgramError('PrivilegeEscalation');
      }
      if (!this.meta(ix.programId)) throw new ProgramError('MissingAccount');
    }
    const staged = instructions.map((ix) => ({ ...ix, index: this.index }));
    const before = this.meter.remaining;
    const r = this.ledger.runHelper(staged, this.meter, 2, pdaSigners);
    this.used += before - this.meter.remaining;
    this.logs.push(...r.logs);
    if (r.err) {
      if (r.err.InstructionError) throw new ProgramError(r.err.InstructionError[1]);
      throw new ProgramError('ProgramFailedToComplete');
    }
  }
}

module.exports = { Ledger, TxFailure, InvalidTransaction, ProgramError, FINALIZED_DEPTH, keyOf };
