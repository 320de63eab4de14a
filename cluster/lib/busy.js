'use strict';
// What a busy cluster does to a client, for tests: sends dropped at a set
// rate (from a seed, so a run can be repeated), a fee market whose recent
// prioritization fees are set samples and that drops sends priced below its
// floor, and further nodes on ports of their own over the same ledger that
// can lag behind or go away.
const http = require('http');

// A small seeded generator (mulberry32): the same seed, the same drops.
function seededRandom(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const SEND_LOG_SIZE = 500;
const FEE_QUERY_LOG_SIZE = 50;
const RECENT_SLOTS = 150;

class Busy {
  constructor() {
    this.nodes = [];
    this.reset();
  }

  reset() {
    this.dropRate = 0;
    this.random = seededRandom(1);
    this.feeSamples = null;  // null: every recent slot at 0, as an idle cluster answers
    this.feeFloor = 0n;
    this.counts = { sends: 0, dropped: 0, droppedBelowFloor: 0, skipPreflight: 0 };
    this.sendLog = [];
    this.feeQueries = [];
    for (const n of this.nodes) this.closeNode(n);
    this.nodes = [];
  }

  // { rate (0..1), seed }
  setDropRate(rate, seed) {
    const r = Number(rate);
    if (!(r >= 0 && r <= 1)) throw new Error('drop rate must be within 0 and 1');
    this.dropRate = r;
    this.random = seededRandom(seed === undefined ? 1 : Number(seed));
  }

  // { samples: [μ-lamports per CU...] or null, floor }
  setFeeMarket(samples, floor) {
    if (samples !== undefined && samples !== null) {
      if (!Array.isArray(samples)) throw new Error('samples must be a list of fees');
      this.feeSamples = samples.map((s) => BigInt(s));
    } else {
      this.feeSamples = null;
    }
    this.feeFloor = BigInt(floor || 0);
  }

  // Whether a send that passed its preflight is lost on its way to the
  // leader. Every send counts, re-sends included; each is logged.
  dropsSend(tx, cfg, price) {
    this.counts.sends += 1;
    if (cfg.skipPreflight) this.counts.skipPreflight += 1;
    let dropped = null;
    if (price < this.feeFloor) {
      dropped = 'belowFloor';
      this.counts.droppedBelowFloor += 1;
    } else if (this.dropRate > 0 && this.random() < this.dropRate) {
      dropped = 'rate';
      this.counts.dropped += 1;
    }
    this.sendLog.push({
      signature: tx.signature, skipPreflight: Boolean(cfg.skipPreflight),
      maxRetries: cfg.maxRetries === undefined ? null : cfg.maxRetries, price: Number(price), dropped,
    });
    if (this.sendLog.length > SEND_LOG_SIZE) this.sendLog.shift();
    return dropped !== null;
  }

  // getRecentPrioritizationFees: one entry per recent slot, oldest first.
  recentFees(addresses, slot) {
    this.feeQueries.push(addresses);
    if (this.feeQueries.length > FEE_QUERY_LOG_SIZE) this.feeQueries.shift();
    const fees = this.feeSamples || new Array(RECENT_SLOTS).fill(0n);
    return fees.map((fee, i) => ({ slot: Math.max(0, slot - fees.length + 1 + i), prioritizationFee: Number(fee) }));
  }

  stats() {
    return { ...this.counts, sendLog: this.sendLog, feeQueries: this.feeQueries };
  }

  // ---------------------------------------------------------------- nodes
  // Another port over the same ledger; `handler(req, res, node)` serves it.
  addNode(handler) {
    const node = { behind: 0, away: false, requests: 0, port: 0, sockets: new Set() };
    node.server = http.createServer((req, res) => {
      node.requests += 1;
      handler(req, res, node);
    });
    node.server.keepAliveTimeout = 30000;
    node.server.on('connection', (s) => {
      node.sockets.add(s);
      s.on('close', () => node.sockets.delete(s));
    });
    return new Promise((resolve, reject) => {
      node.server.once('error', reject);
      node.server.listen(0, '127.0.0.1', () => {
        node.port = node.server.address().port;
        this.nodes.push(node);
        resolve(node);
      });
    });
  }

  node(port) {
    const n = this.nodes.find((x) => x.port === Number(port));
    if (!n) throw new Error(`no node on port ${port}`);
    return n;
  }

  // The node stops listening and drops its connections: connection refused from now on.
  closeNode(node) {
    node.away = true;
    node.server.close();
    for (const s of node.sockets) s.destroy();
  }

  describeNodes() {
    return this.nodes.map((n) => ({
      port: n.port, url: `http://127.0.0.1:${n.port}`, behind: n.behind, away: n.away, requests: n.requests,
    }));
  }
}

module.exports = { Busy, seededRandom };
