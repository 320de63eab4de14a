'use strict';
// The proof-of-work digest and difficulty test the mining program applies.
const crypto = require('crypto');

function u64le(v) {
  const b = Buffer.alloc(8);
  b.writeBigUInt64LE(BigInt.asUintN(64, BigInt(v)));
  return b;
}

function sha256(...parts) {
  const h = crypto.createHash('sha256');
  for (const p of parts) h.update(p);
  return h.digest();
}

// SHA-256(challenge || miner || block_count as u64 LE || SHA-256(nonce as u64 LE)).
function powDigest(challenge, minerBytes, blockCount, nonce) {
  return sha256(Buffer.from(challenge), Buffer.from(minerBytes), u64le(blockCount), sha256(u64le(nonce)));
}

// The first 24 digest bytes as a little-endian 192-bit integer.
function digestValue(digest) {
  let v = 0n;
  for (let i = 23; i >= 0; --i) v = (v << 8n) | BigInt(digest[i]);
  return v;
}

// 1..192: that many leading zero bits of the value; above 192: the value must be
// below d. A difficulty of 0 sets no requirement.
function meetsDifficulty(digest, d) {
  d = BigInt(d);
  if (d <= 0n) return true;
  const v = digestValue(digest);
  if (d <= 192n) return (v >> (192n - d)) === 0n;
  return v < d;
}

module.exports = { powDigest, digestValue, meetsDifficulty, sha256, u64le };
