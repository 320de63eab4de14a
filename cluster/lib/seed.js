'use strict';
// Many registered miners at once, for measuring what counting them costs:
// MinerData accounts written straight into the ledger, as register_user
// would leave them (the same space, rent and owner), without a transaction
// each. Registering 100,000 miners through transactions would take hours.
const crypto = require('crypto');
const web3 = require('@solana/web3.js');

// Deterministic 32 bytes per (seed, index, role), so a seeded run is the same.
function keyBytes(seed, i, role) {
  return crypto.createHash('sha256').update(`${seed}:${i}:${role}`).digest();
}

// `count` MinerData accounts; the first `referred` of them name `referrer`.
// Their addresses are not the miners' derived addresses (nothing looks them
// up by address); a listing cannot tell the difference.
function seedMiners(cluster, { count, referrer = null, referred = 0, seed = 1 }) {
  const n = Number(count);
  const r = Math.min(Number(referred) || 0, n);
  if (!Number.isSafeInteger(n) || n < 0 || n > 1_000_000) throw new Error('count must be 0 to 1000000');
  if (r > 0 && !referrer) throw new Error('referred miners need a referrer');
  const P = cluster.program;
  const L = cluster.ledger;
  const space = P.accountSize('MinerData');
  const lamports = L.rentExempt(space);
  const referrerKey = referrer ? new web3.PublicKey(referrer) : null;
  const first = L.blockHeight();
  for (let i = 0; i < n; ++i) {
    const md = P.defaultStruct('MinerData');
    if ('miner' in md) md.miner = new web3.PublicKey(keyBytes(seed, i, 'miner'));
    if (i < r) md.referrer = referrerKey;
    L.setAccount(new web3.PublicKey(keyBytes(seed, i, 'address')), {
      lamports, data: P.encodeSized('MinerData', md, space), owner: P.programId,
    });
  }
  return { count: n, referred: r, space, blockHeight: first };
}

module.exports = { seedMiners };
