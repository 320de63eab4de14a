'use strict';
// JSON-RPC over HTTP with a Solana node's methods, reply shapes and error
// codes, plus the velkTest_ namespace that tests use to steer the cluster and
// to inject faults.
const http = require('http');
const web3 = require('@solana/web3.js');
const spl = require('@solana/spl-token');
// Anchor's copy of bs58: a direct dependency, unlike the one web3.js brings.
const { bs58 } = require('@coral-xyz/anchor').utils.bytes;
const { InvalidTransaction, TxFailure, FINALIZED_DEPTH } = require('./ledger');
const { transactionErrorText } = require('./errors');
const { stateToJson, DEFAULT_COSTS } = require('./velk_program');
const { Busy } = require('./busy');
const { seedMiners } = require('./seed');

const API_VERSION = '2.2.20';
const MAX_BODY = 4 * 1024 * 1024;

class RpcError extends Error {
  constructor(code, message, data) {
    super(message);
    this.code = code;
    this.data = data;
  }
}

// Big integers and floats are written the way a node's serializer writes
// them: u64 beyond 2^53 as plain digits, floats always with a decimal point.
class Float {
  constructor(v) { this.v = v; }
}
function toJson(value) {
  const text = JSON.stringify(value, (_, v) => {
    if (typeof v === 'bigint') return `@@int:${v}@@`;
    if (v instanceof Float) {
      const s = Number.isInteger(v.v) ? v.v.toFixed(1) : String(v.v);
      return `@@num:${s}@@`;
    }
    return v;
  });
  return text.replace(/"@@(?:int|num):([-0-9.e+]+)@@"/g, '$1');
}

function param(params, i, what) {
  if (!Array.isArray(params) || params[i] === undefined) throw new RpcError(-32602, `Invalid params: missing ${what}`);
  return params[i];
}

function pubkeyParam(params, i) {
  const v = param(params, i, 'pubkey');
  if (typeof v !== 'string') throw new RpcError(-32602, 'Invalid params: invalid type: expected a string');
  try {
    const pk = new web3.PublicKey(v);
    if (pk.toBase58() !== v) throw new Error('not canonical');
    return pk;
  } catch (_) {
    throw new RpcError(-32602, 'Invalid param: Invalid');
  }
}

function configParam(params, i) {
  const c = Array.isArray(params) ? params[i] : undefined;
  if (c === undefined || c === null) return {};
  if (typeof c !== 'object' || Array.isArray(c)) throw new RpcError(-32602, 'Invalid params: invalid type: expected a map');
  return c;
}

function encodeData(data, encoding) {
  if (encoding === 'base64' || encoding === 'jsonParsed') return [data.toString('base64'), 'base64'];
  if (encoding === 'base58') return [bs58.encode(data), 'base58'];
  if (encoding === undefined || encoding === 'binary') return bs58.encode(data);
  throw new RpcError(-32602, `Invalid params: unknown variant \`${encoding}\``);
}

function uiAccount(a, encoding, dataSlice) {
  let data = a.data;
  if (dataSlice) data = data.subarray(dataSlice.offset || 0, (dataSlice.offset || 0) + (dataSlice.length || 0));
  return {
    data: encodeData(data, encoding),
    executable: a.executable,
    lamports: Number(a.lamports),
    owner: a.owner.toBase58(),
    rentEpoch: a.rentEpoch,
    space: a.data.length,
  };
}

class RpcServer {
  // testControls: serve the velkTest_ methods (tests); a user's cluster
  // serves only what a real node does.
  constructor(cluster, { log = () => {}, testControls = true } = {}) {
    this.cluster = cluster;
    this.testControls = testControls;
    this.ledger = cluster.ledger;
    this.faults = [];
    this.nextFaultId = 1;
    this.stats = new Map();
    this.replyBytes = new Map(); // bytes of the answers, per method
    this.options = { uiAmountNull: false, genesisHash: null };
    this.timers = new Set();
    this.hung = new Set();
    this.busy = new Busy();
    this.currentNode = null;  // the further node a request came in on, while its handler runs
    this.log = log;
    this.server = http.createServer((req, res) => this.onRequest(req, res));
    this.server.keepAliveTimeout = 30000;
  }

  listen(port, host) {
    return new Promise((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(port, host, () => resolve(this.server.address().port));
    });
  }

  close() {
    this.busy.reset();
    for (const t of this.timers) clearTimeout(t);
    for (const s of this.hung) s.destroy();
    this.server.closeAllConnections && this.server.closeAllConnections();
    this.server.close();
  }

  later(ms, fn) {
    const t = setTimeout(() => { this.timers.delete(t); fn(); }, ms);
    this.timers.add(t);
  }

  // ---------------------------------------------------------------- HTTP
  onRequest(req, res, node = null) {
    if (req.method === 'GET' && req.url === '/health') {
      res.writeHead(200, { 'Content-Type': 'text/plain' });
      res.end('ok');
      return;
    }
    if (req.method !== 'POST') {
      res.writeHead(405, { 'Content-Type': 'text/plain' });
      res.end('Used HTTP Method is not allowed. POST or OPTIONS is required');
      return;
    }
    const ctype = String(req.headers['content-type'] || '');
    if (!ctype.toLowerCase().startsWith('application/json')) {
      res.writeHead(415, { 'Content-Type': 'text/plain' });
      res.end('Supported Content-Types are application/json');
      return;
    }
    const chunks = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size > MAX_BODY) {
        res.writeHead(413, { 'Content-Type': 'text/plain' });
        res.end('Payload Too Large');
        req.destroy();
        return;
      }
      chunks.push(c);
    });
    req.on('end', () => {
      if (size > MAX_BODY) return;
      this.onBody(req, res, Buffer.concat(chunks).toString('utf8'), node);
    });
    req.on('error', () => {});
  }

  onBody(req, res, body, node = null) {
    let msg;
    try {
      msg = JSON.parse(body);
    } catch (_) {
      this.reply(res, { jsonrpc: '2.0', error: { code: -32700, message: 'Parse error' }, id: null });
      return;
    }
    if (Array.isArray(msg)) {
      Promise.all(msg.map((m) => this.call(m, null))).then((out) => this.reply(res, out.filter((x) => x !== undefined)));
      return;
    }
    const method = msg && typeof msg.method === 'string' ? msg.method : '';
    const control = method.startsWith('velkTest_');
    if (!control) this.stats.set(method, (this.stats.get(method) || 0) + 1);
    const fault = control ? null : this.takeFault(method, node);
    if (fault) this.log(`fault ${fault.kind} on ${method}`);
    const go = () => {
      // Handlers run synchronously up to their answer: the node is theirs meanwhile.
      this.currentNode = node;
      try {
        return this.call(msg, fault).then((out) => this.reply(res, out, control ? null : method));
      } finally {
        this.currentNode = null;
      }
    };
    if (!fault) return go();
    switch (fault.kind) {
      case 'http': {
        const headers = { 'Content-Type': 'text/plain' };
        if (fault.retryAfter !== undefined) headers['Retry-After'] = String(fault.retryAfter);
        res.writeHead(fault.status || 500, headers);
        res.end(fault.body ?? (fault.status === 429 ? 'Too many requests for a specific RPC call' : 'Internal Server Error'));
        return undefined;
      }
      case 'drop':
        req.socket.destroy();
        return undefined;
      case 'processThenDrop':
        // The request takes effect (a transaction lands), the answer is lost.
        this.call(msg, null).then(() => req.socket.destroy());
        return undefined;
      case 'hang':
        this.hung.add(req.socket);
        req.socket.on('close', () => this.hung.delete(req.socket));
        return undefined;
      case 'delay':
        this.later(fault.ms || 1000, go);
        return undefined;
      case 'garbage':
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(fault.body ?? '{"jsonrpc":"2.0","result":{"value":');
        return undefined;
      case 'rpcError':
        this.reply(res, {
          jsonrpc: '2.0', id: msg.id ?? null,
          error: { code: fault.code ?? -32005, message: fault.message ?? 'Node is behind' },
        });
        return undefined;
      default:
        return go(); // faults that shape sendTransaction
    }
  }

  reply(res, obj, method = null) {
    if (res.destroyed) return;
    const text = toJson(obj);
    if (method) this.replyBytes.set(method, (this.replyBytes.get(method) || 0) + Buffer.byteLength(text));
    res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) });
    res.end(text);
  }

  takeFault(method, node) {
    for (const f of this.faults) {
      if (f.method !== '*' && f.method !== method) continue;
      if (f.port !== undefined && (!node || node.port !== Number(f.port))) continue;
      if (f.remaining === 0) continue;
      if (f.remaining > 0) f.remaining -= 1;
      return f;
    }
    return null;
  }

  async call(msg, fault) {
    if (!msg || typeof msg !== 'object' || msg.jsonrpc !== '2.0' || typeof msg.method !== 'string') {
      return { jsonrpc: '2.0', error: { code: -32600, message: 'Invalid request' }, id: (msg && msg.id) ?? null };
    }
    const handler = this.methods()[msg.method];
    if (!handler) return { jsonrpc: '2.0', error: { code: -32601, message: 'Method not found' }, id: msg.id ?? null };
    try {
      const result = await handler(msg.params === undefined ? [] : msg.params, fault);
      return { jsonrpc: '2.0', result, id: msg.id ?? null };
    } catch (e) {
      if (e instanceof RpcError) {
        const error = { code: e.code, message: e.message };
        if (e.data !== undefined) error.data = e.data;
        return { jsonrpc: '2.0', error, id: msg.id ?? null };
      }
      this.log(`internal error in ${msg.method}: ${e.stack || e}`);
      return { jsonrpc: '2.0', error: { code: -32603, message: `Internal error: ${e.message}` }, id: msg.id ?? null };
    }
  }

  // A further node set behind answers slots and heights that many blocks back.
  behind() {
    return this.currentNode ? this.currentNode.behind : 0;
  }

  context() {
    return { apiVersion: API_VERSION, slot: Math.max(0, this.ledger.slot() - this.behind()) };
  }

  // ---------------------------------------------------------------- methods
  methods() {
    if (this._methods) return this._methods;
    const L = this.ledger;
    const m = {
      getHealth: () => 'ok',
      getVersion: () => ({ 'feature-set': 3294202862, 'solana-core': API_VERSION }),
      getSlot: () => Math.max(0, L.slot() - this.behind()),
      getBlockHeight: () => Math.max(0, L.blockHeight() - this.behind()),
      getGenesisHash: () => this.options.genesisHash || this.cluster.genesisHash,
      getMinimumBalanceForRentExemption: (p) => Number(L.rentExempt(Number(param(p, 0, 'data length')))),
      getBalance: (p) => {
        const pk = pubkeyParam(p, 0);
        const a = L.getAccount(pk);
        return { context: this.context(), value: a ? Number(a.lamports) : 0 };
      },
      getAccountInfo: (p) => {
        const pk = pubkeyParam(p, 0);
        const cfg = configParam(p, 1);
        const a = L.getAccount(pk);
        return { context: this.context(), value: a ? uiAccount(a, cfg.encoding, cfg.dataSlice) : null };
      },
      getMultipleAccounts: (p) => {
        const keys = param(p, 0, 'pubkeys');
        if (!Array.isArray(keys)) throw new RpcError(-32602, 'Invalid params: invalid type: expected a sequence');
        const cfg = configParam(p, 1);
        return {
          context: this.context(),
          value: keys.map((_, i) => {
            const a = L.getAccount(pubkeyParam(keys, i));
            return a ? uiAccount(a, cfg.encoding, cfg.dataSlice) : null;
          }),
        };
      },
      getFeeForMessage: (p) => {
        const encoded = param(p, 0, 'message');
        if (typeof encoded !== 'string' || !/^[A-Za-z0-9+/]*={0,2}$/.test(encoded)) {
          throw new RpcError(-32602, 'Invalid params: invalid base64 encoding');
        }
        let fee;
        try {
          fee = L.feeForMessage(Buffer.from(encoded, 'base64'));
        } catch (e) {
          if (e instanceof InvalidTransaction) throw new RpcError(-32602, e.message);
          throw e;
        }
        return { context: this.context(), value: fee === null ? null : Number(fee) };
      },
      getLatestBlockhash: () => ({ context: this.context(), value: L.latestBlockhash() }),
      isBlockhashValid: (p) => ({ context: this.context(), value: L.blockhashValid(String(param(p, 0, 'blockhash'))) }),
      sendTransaction: (p, fault) => this.sendTransaction(p, fault),
      simulateTransaction: (p) => this.simulateTransaction(p),
      getSignatureStatuses: (p) => this.signatureStatuses(p),
      getTransaction: (p) => this.getTransaction(p),
      getTokenAccountBalance: (p) => this.tokenAccountBalance(p),
      getProgramAccounts: (p) => this.programAccounts(p),
      getRecentPrioritizationFees: (p) => {
        const keys = Array.isArray(p) && p[0] !== undefined ? p[0] : [];
        if (!Array.isArray(keys)) throw new RpcError(-32602, 'Invalid params: invalid type: expected a sequence');
        if (keys.length > 128) throw new RpcError(-32602, 'Too many inputs provided; max 128');
        return this.busy.recentFees(keys.map((_, i) => pubkeyParam(keys, i).toBase58()), L.slot() - this.behind());
      },
      requestAirdrop: (p) => {
        const pk = pubkeyParam(p, 0);
        const lamports = Number(param(p, 1, 'lamports'));
        if (!Number.isSafeInteger(lamports) || lamports < 0) throw new RpcError(-32602, 'Invalid params: invalid lamports');
        try {
          return L.airdrop(pk, lamports);
        } catch (e) {
          throw new RpcError(-32600, `airdrop request failed: ${e.message}`);
        }
      },
    };
    if (this.testControls) Object.assign(m, this.controls());
    this._methods = m;
    return m;
  }

  decodeTransaction(p) {
    const encoded = param(p, 0, 'transaction');
    const cfg = configParam(p, 1);
    if (typeof encoded !== 'string') throw new RpcError(-32602, 'Invalid params: invalid type: expected a string');
    const encoding = cfg.encoding || 'base58';
    let raw;
    if (encoding === 'base64') {
      if (!/^[A-Za-z0-9+/]*={0,2}$/.test(encoded)) throw new RpcError(-32602, 'invalid transaction: invalid base64 encoding: InvalidByte');
      raw = Buffer.from(encoded, 'base64');
    } else if (encoding === 'base58') {
      try {
        raw = Buffer.from(bs58.decode(encoded));
      } catch (_) {
        throw new RpcError(-32602, 'invalid transaction: invalid base58 encoding: InvalidCharacter');
      }
    } else {
      throw new RpcError(-32602, `unsupported encoding: ${encoding}. Supported encodings: base58, base64`);
    }
    try {
      return { tx: this.ledger.decode(raw), cfg };
    } catch (e) {
      if (e instanceof InvalidTransaction) throw new RpcError(-32602, e.message);
      throw e;
    }
  }

  simulationFailure(r) {
    return new RpcError(-32002, `Transaction simulation failed: ${transactionErrorText(r.err)}`, {
      accounts: null, err: r.err, innerInstructions: null, loadedAccountsDataSize: 0, logs: r.logs,
      replacementBlockhash: null, returnData: null, unitsConsumed: r.unitsConsumed,
    });
  }

  sendTransaction(p, fault) {
    const { tx, cfg } = this.decodeTransaction(p);
    const kind = fault ? fault.kind : null;
    const preflight = !cfg.skipPreflight && kind !== 'landWithoutPreflight';
    if (preflight) {
      const r = this.ledger.execute(tx, { commit: false });
      if (r.err === 'SignatureFailure') throw new RpcError(-32003, 'Transaction signature verification failure');
      if (r.err !== null) throw this.simulationFailure(r);
    }
    // A busy leader loses it: the signature comes back all the same.
    if (this.busy.dropsSend(tx, cfg, this.ledger.computeBudgetOf(tx).price)) return tx.signature;
    if (kind === 'neverLand') return tx.signature;
    const land = () => {
      try {
        this.ledger.execute(tx, { commit: true });
      } catch (e) {
        this.log(`landing ${tx.signature} failed: ${e.stack || e}`);
      }
    };
    if (kind === 'landAfter') this.later(fault.ms || 1000, land);
    else land();
    return tx.signature;
  }

  simulateTransaction(p) {
    const { tx, cfg } = this.decodeTransaction(p);
    if (cfg.replaceRecentBlockhash) {
      const { blockhash } = this.ledger.latestBlockhash();
      tx.message.recentBlockhash = blockhash;
      // The message changed, so its signatures cannot be checked any more.
      cfg.sigVerify = false;
      const signed = tx.raw.subarray(0, 1 + 64 * tx.signatures.length);
      tx.raw = Buffer.concat([signed, Buffer.from(tx.message.serialize())]);
    }
    const r = this.ledger.execute(tx, { commit: false, sigverify: Boolean(cfg.sigVerify) });
    if (r.err === 'SignatureFailure' && cfg.sigVerify) throw new RpcError(-32003, 'Transaction signature verification failure');
    return {
      context: this.context(),
      value: {
        accounts: null, err: r.err, innerInstructions: null, loadedAccountsDataSize: 0, logs: r.logs,
        replacementBlockhash: cfg.replaceRecentBlockhash ? { blockhash: tx.message.recentBlockhash, lastValidBlockHeight: this.ledger.blockHeight() + 150 } : null,
        returnData: null, unitsConsumed: r.unitsConsumed,
      },
    };
  }

  isFinalized(rec) {
    return this.ledger.slot() >= rec.slot + FINALIZED_DEPTH;
  }

  signatureStatuses(p) {
    const sigs = param(p, 0, 'signatures');
    if (!Array.isArray(sigs)) throw new RpcError(-32602, 'Invalid params: invalid type: expected a sequence');
    if (sigs.length > 256) throw new RpcError(-32602, 'Too many inputs provided; max 256');
    const value = sigs.map((s) => {
      if (typeof s !== 'string') throw new RpcError(-32602, 'Invalid params: invalid type: expected a string');
      let bytes;
      try { bytes = bs58.decode(s); } catch (_) { bytes = null; }
      if (!bytes || bytes.length !== 64) throw new RpcError(-32602, 'Invalid param: Invalid');
      const rec = this.ledger.history.get(s);
      if (!rec) return null;
      const fin = this.isFinalized(rec);
      return {
        confirmationStatus: fin ? 'finalized' : 'confirmed',
        confirmations: fin ? null : this.ledger.slot() - rec.slot,
        err: rec.err,
        slot: rec.slot,
        status: rec.err === null ? { Ok: null } : { Err: rec.err },
      };
    });
    return { context: this.context(), value };
  }

  getTransaction(p) {
    const sig = param(p, 0, 'signature');
    const cfg = typeof p[1] === 'string' ? { encoding: p[1] } : configParam(p, 1);
    const commitment = cfg.commitment || 'finalized';
    if (commitment === 'processed') throw new RpcError(-32602, 'Method does not support commitment below `confirmed`');
    let bytes;
    try { bytes = bs58.decode(String(sig)); } catch (_) { bytes = null; }
    if (!bytes || bytes.length !== 64) throw new RpcError(-32602, 'Invalid param: Invalid');
    const rec = this.ledger.history.get(sig);
    if (!rec || !rec.raw) return null;
    if (commitment === 'finalized' && !this.isFinalized(rec)) return null;
    const msg = rec.message;
    const encoding = cfg.encoding || 'json';
    let transaction;
    if (encoding === 'base64') transaction = [rec.raw.toString('base64'), 'base64'];
    else if (encoding === 'base58') transaction = [bs58.encode(rec.raw), 'base58'];
    else {
      transaction = {
        message: {
          accountKeys: msg.staticAccountKeys.map((k) => k.toBase58()),
          header: msg.header,
          instructions: msg.compiledInstructions.map((ci) => ({
            accounts: ci.accountKeyIndexes, data: bs58.encode(Buffer.from(ci.data)),
            programIdIndex: ci.programIdIndex, stackHeight: null,
          })),
          recentBlockhash: msg.recentBlockhash,
        },
        signatures: this.ledger.decode(rec.raw).signatures,
      };
    }
    return {
      blockTime: rec.blockTime,
      meta: {
        computeUnitsConsumed: rec.unitsConsumed,
        err: rec.err,
        fee: Number(rec.fee),
        innerInstructions: [],
        loadedAddresses: { readonly: [], writable: [] },
        logMessages: rec.logs,
        postBalances: rec.postBalances,
        postTokenBalances: [],
        preBalances: rec.preBalances,
        preTokenBalances: [],
        rewards: [],
        status: rec.err === null ? { Ok: null } : { Err: rec.err },
      },
      slot: rec.slot,
      transaction,
      version: 'legacy',
    };
  }

  tokenAccountBalance(p) {
    const pk = pubkeyParam(p, 0);
    const a = this.ledger.getAccount(pk);
    if (!a) throw new RpcError(-32602, 'Invalid param: could not find account');
    if (!a.owner.equals(spl.TOKEN_PROGRAM_ID) || a.data.length !== spl.ACCOUNT_SIZE) {
      throw new RpcError(-32602, 'Invalid param: not a Token account');
    }
    const t = spl.AccountLayout.decode(a.data);
    const mintAcct = this.ledger.getAccount(t.mint);
    if (!mintAcct) throw new RpcError(-32602, 'Invalid param: could not find mint');
    const decimals = spl.MintLayout.decode(mintAcct.data).decimals;
    const amount = t.amount;
    const whole = amount / 10n ** BigInt(decimals);
    const frac = (amount % 10n ** BigInt(decimals)).toString().padStart(decimals, '0').replace(/0+$/, '');
    const uiAmountString = frac ? `${whole}.${frac}` : `${whole}`;
    return {
      context: this.context(),
      value: {
        amount: amount.toString(),
        decimals,
        uiAmount: this.options.uiAmountNull ? null : new Float(Number(uiAmountString)),
        uiAmountString,
      },
    };
  }

  programAccounts(p) {
    const programId = pubkeyParam(p, 0);
    const cfg = configParam(p, 1);
    const filters = cfg.filters || [];
    if (!Array.isArray(filters) || filters.length > 4) throw new RpcError(-32602, 'Too many filters provided; max 4');
    const tests = filters.map((f) => {
      if (f && f.dataSize !== undefined) return (d) => d.length === Number(f.dataSize);
      if (f && f.memcmp) {
        const { offset = 0, bytes, encoding = 'base58' } = f.memcmp;
        let want;
        try {
          want = encoding === 'base64' ? Buffer.from(bytes, 'base64') : Buffer.from(bs58.decode(bytes));
        } catch (_) {
          throw new RpcError(-32602, `Invalid param: invalid ${encoding} data`);
        }
        if (want.length > 128) throw new RpcError(-32602, 'Invalid param: filter bytes too long');
        return (d) => d.length >= offset + want.length && d.subarray(offset, offset + want.length).equals(want);
      }
      throw new RpcError(-32602, 'Invalid params: unknown filter');
    });
    const list = this.ledger.programAccounts(programId)
      .filter((x) => tests.every((t) => t(x.account.data)))
      .map((x) => ({ account: uiAccount(x.account, cfg.encoding, cfg.dataSlice), pubkey: x.pubkey.toBase58() }));
    return cfg.withContext ? { context: this.context(), value: list } : list;
  }

  // ---------------------------------------------------------------- test controls
  controls() {
    const C = this.cluster;
    const L = this.ledger;
    const P = C.program;
    const wrap = (fn) => (p) => {
      try {
        return fn(Array.isArray(p) ? p : [p]);
      } catch (e) {
        if (e instanceof RpcError) throw e;
        if (e instanceof TxFailure) throw new RpcError(-32000, `control failed: ${transactionErrorText(e.err)}`, { err: e.err, logs: e.logs });
        throw new RpcError(-32602, `control failed: ${e.message}`);
      }
    };
    return {
      velkTest_info: wrap(() => C.info()),
      velkTest_airdrop: wrap((p) => L.airdrop(pubkeyParam(p, 0), BigInt(param(p, 1, 'lamports')))),
      velkTest_mintTo: wrap((p) => C.mintTo(pubkeyParam(p, 0), BigInt(param(p, 1, 'amount'))).toBase58()),
      velkTest_getState: wrap(() => stateToJson(P.readState(L))),
      velkTest_setState: wrap((p) => stateToJson(P.updateState(L, param(p, 0, 'changes')))),
      velkTest_setDifficulty: wrap((p) => stateToJson(P.updateState(L, { difficulty: param(p, 0, 'difficulty') }))),
      velkTest_setChallenge: wrap((p) => stateToJson(P.updateState(L, { challenge: param(p, 0, 'challenge hex') }))),
      velkTest_finishMining: wrap((p) => stateToJson(P.updateState(L, { miningFinished: p[0] === undefined ? true : Boolean(p[0]) }))),
      velkTest_setComputeCost: wrap((p) => {
        const name = String(param(p, 0, 'instruction'));
        if (!(name in P.costs)) throw new Error(`unknown instruction ${name}`);
        P.costs[name] = Number(param(p, 1, 'units'));
        return { ...P.costs };
      }),
      velkTest_advanceBlocks: wrap((p) => { L.advanceBlocks(Number(param(p, 0, 'blocks'))); return L.blockHeight(); }),
      velkTest_setSlotTime: wrap((p) => { L.setSlotMs(Number(param(p, 0, 'ms'))); return L.slotMs; }),
      // { method ('*' for all), kind, count (default 1, -1 for ever), ms, status, body, retryAfter, code, message }
      velkTest_fault: wrap((p) => {
        const f = param(p, 0, 'fault');
        const kinds = ['http', 'drop', 'processThenDrop', 'hang', 'delay', 'garbage', 'rpcError', 'neverLand', 'landAfter', 'landWithoutPreflight'];
        if (!f || !kinds.includes(f.kind)) throw new Error(`fault kind must be one of ${kinds.join(', ')}`);
        const rule = { ...f, id: this.nextFaultId++, method: f.method || '*', remaining: f.count === undefined ? 1 : Number(f.count) };
        this.faults.push(rule);
        return rule.id;
      }),
      // { rate, seed }: each send (re-sends too) lost with that probability.
      velkTest_dropSends: wrap((p) => {
        const o = param(p, 0, 'options');
        this.busy.setDropRate(o.rate, o.seed);
        return true;
      }),
      // { samples: [fee...], floor }: getRecentPrioritizationFees answers the
      // samples; a send priced below the floor is lost.
      velkTest_feeMarket: wrap((p) => {
        const o = param(p, 0, 'options');
        this.busy.setFeeMarket(o.samples, o.floor);
        return true;
      }),
      velkTest_busyStats: wrap(() => this.busy.stats()),
      velkTest_landed: wrap((p) => L.landed.of(pubkeyParam(p, 0).toBase58())),
      velkTest_addNode: wrap(async () => {
        const n = await this.busy.addNode((req, res, node) => this.onRequest(req, res, node));
        return { port: n.port, url: `http://127.0.0.1:${n.port}` };
      }),
      velkTest_nodeAway: wrap((p) => { this.busy.closeNode(this.busy.node(param(p, 0, 'port'))); return true; }),
      velkTest_nodeBehind: wrap((p) => {
        this.busy.node(param(p, 0, 'port')).behind = Number(param(p, 1, 'slots'));
        return true;
      }),
      velkTest_nodes: wrap(() => this.busy.describeNodes()),
      velkTest_clearFaults: wrap(() => { const n = this.faults.length; this.faults = []; return n; }),
      velkTest_stats: wrap(() => ({ requests: Object.fromEntries(this.stats), bytes: Object.fromEntries(this.replyBytes) })),
      velkTest_resetStats: wrap(() => { this.stats.clear(); this.replyBytes.clear(); return true; }),
      velkTest_seedMiners: wrap((p) => seedMiners(C, param(p, 0, 'options'))),
      velkTest_options: wrap((p) => { Object.assign(this.options, param(p, 0, 'options')); return { ...this.options }; }),
      velkTest_setAccount: wrap((p) => {
        const pk = pubkeyParam(p, 0);
        const a = param(p, 1, 'account');
        L.setAccount(pk, {
          lamports: BigInt(a.lamports), data: Buffer.from(a.data || '', 'base64'),
          owner: a.owner ? new web3.PublicKey(a.owner) : web3.SystemProgram.programId, executable: Boolean(a.executable),
        });
        return true;
      }),
      velkTest_deleteAccount: wrap((p) => { L.setAccount(pubkeyParam(p, 0), { lamports: 0n }); return true; }),
      // Back to the settings of the start (accounts and the challenge stay).
      velkTest_reset: wrap(() => {
        this.faults = [];
        this.busy.reset();
        this.stats.clear();
        this.replyBytes.clear();
        this.options = { uiAmountNull: false, genesisHash: null };
        Object.assign(P.costs, DEFAULT_COSTS);
        L.setSlotMs(C.initialSlotMs);
        return stateToJson(P.updateState(L, { difficulty: C.initialDifficulty, miningFinished: false }));
      }),
      velkTest_shutdown: wrap(() => { setImmediate(() => process.emit('SIGTERM')); return true; }),
    };
  }
}

module.exports = { RpcServer, RpcError, toJson };
