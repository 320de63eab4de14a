'use strict';
// The busy-cluster controls: sends lost at a seeded rate, a fee market with
// its floor, further nodes over the same ledger that lag or go away.
const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const web3 = require('@solana/web3.js');
const h = require('./helpers');

let env;
before(async () => { env = await h.startCluster(); });
after(() => env.stop());
beforeEach(() => env.result('velkTest_reset'));

const status = async (sig) => (await env.result('getSignatureStatuses', [[sig]])).value[0];

async function transfer(w, lamports, price) {
  const ixs = [];
  if (price !== undefined) ixs.push(web3.ComputeBudgetProgram.setComputeUnitPrice({ microLamports: price }));
  ixs.push(web3.SystemProgram.transfer({ fromPubkey: w.publicKey, toPubkey: web3.Keypair.generate().publicKey, lamports }));
  return h.signedTx(env, ixs, [w]);
}

// Which of `n` distinct transfers were lost, as a string of 0/1.
async function dropPattern(w, n, seed) {
  await env.result('velkTest_dropSends', [{ rate: 0.5, seed }]);
  let pattern = '';
  for (let i = 0; i < n; ++i) {
    const { raw } = await transfer(w, 1_000_000 + i);
    const r = await h.send(env, raw);
    assert.equal(typeof r.result, 'string');
    pattern += (await status(r.result)) === null ? '1' : '0';
  }
  return pattern;
}

test('sends are lost at the set rate, the same ones for the same seed, and a re-send can land', async () => {
  const w = await h.fundedWallet(env);
  const first = await dropPattern(w, 40, 7);
  const again = await dropPattern(w, 40, 7);
  const other = await dropPattern(w, 40, 8);
  assert.equal(first, again);
  assert.notEqual(first, other);
  const lost = [...first].filter((c) => c === '1').length;
  assert.ok(lost >= 10 && lost <= 30, `lost ${lost} of 40`);

  // The same bytes sent again until one copy gets through: it lands once.
  const { raw } = await transfer(w, 3_000_000);
  let sig;
  let sends = 0;
  do {
    sig = (await h.send(env, raw, { skipPreflight: true, maxRetries: 0 })).result;
    sends += 1;
  } while ((await status(sig)) === null && sends < 50);
  assert.ok((await status(sig)) !== null);
  const stats = await env.result('velkTest_busyStats');
  assert.equal(stats.sends, 120 + sends);
  assert.equal(stats.skipPreflight, sends);
  const last = stats.sendLog[stats.sendLog.length - 1];
  assert.deepEqual([last.signature, last.skipPreflight, last.maxRetries, last.dropped], [sig, true, 0, null]);
});

test('the fee market answers its samples and loses sends priced below its floor', async () => {
  const idle = await env.result('getRecentPrioritizationFees', [[env.info.state]]);
  assert.equal(idle.length, 150);
  assert.ok(idle.every((e) => e.prioritizationFee === 0 && Number.isInteger(e.slot)));

  await env.result('velkTest_feeMarket', [{ samples: [9000, 10000, 12000], floor: 10000 }]);
  const fees = await env.result('getRecentPrioritizationFees', [[env.info.state]]);
  assert.deepEqual(fees.map((e) => e.prioritizationFee), [9000, 10000, 12000]);
  assert.ok(fees[0].slot < fees[2].slot);
  const stats = await env.result('velkTest_busyStats');
  assert.deepEqual(stats.feeQueries[stats.feeQueries.length - 1], [env.info.state]);

  const w = await h.fundedWallet(env);
  const cases = [[undefined, false], [9999, false], [10000, true], [20000, true]];
  for (const [price, lands] of cases) {
    const r = await h.send(env, (await transfer(w, 1_000_000, price)).raw);
    assert.equal((await status(r.result)) !== null, lands, `price ${price}`);
  }
  assert.equal((await env.result('velkTest_busyStats')).droppedBelowFloor, 2);
  const bad = await env.call('getRecentPrioritizationFees', [['not-a-key']]);
  assert.equal(bad.error.code, -32602);
});

test('a further node serves the same ledger, can lag behind and can go away', async () => {
  const node = await env.result('velkTest_addNode');
  const other = await h.clientOf(node.url, env.idl);
  const w = await h.fundedWallet(env);
  assert.equal(await h.lamports(other, w.publicKey), 2_000_000_000);
  const height = await env.result('getBlockHeight');
  await env.result('velkTest_nodeBehind', [node.port, 60]);
  const lagging = await other.result('getBlockHeight');
  assert.ok(lagging <= height - 59 && lagging >= height - 60 - 5, `${lagging} vs ${height}`);
  assert.ok((await other.result('getBalance', [w.publicKey.toBase58()])).context.slot < (await env.result('getSlot')) - 50);

  // Faults may name the node they hit.
  await env.result('velkTest_fault', [{ method: 'getHealth', kind: 'http', status: 503, port: node.port }]);
  assert.equal((await env.raw('getHealth')).status, 200);
  assert.equal((await other.raw('getHealth')).status, 503);

  await env.result('velkTest_nodeAway', [node.port]);
  await assert.rejects(other.raw('getHealth'), (e) => /fetch failed/.test(e.message) || e.cause);
  assert.equal(await env.result('getHealth'), 'ok');
  const [n] = await env.result('velkTest_nodes');
  assert.deepEqual([n.port, n.away], [node.port, true]);
  assert.ok(n.requests >= 3);
});
