'use strict';
// Every transaction that landed, per fee payer, in a compact form and
// without the history's cap: what a long soak run holds a client's own
// journal against (velkTest_landed).
class LandedLog {
  constructor() {
    this.byPayer = new Map(); // base58 fee payer -> [{ signature, fee, ok }]
  }

  add(payer, signature, fee, err) {
    let list = this.byPayer.get(payer);
    if (!list) this.byPayer.set(payer, (list = []));
    list.push({ signature, fee: Number(fee), ok: err === null || err === undefined });
  }

  of(payer) {
    return this.byPayer.get(payer) || [];
  }
}

module.exports = { LandedLog };
