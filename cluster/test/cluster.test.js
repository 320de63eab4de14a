'use strict';
// The cluster checked against the public libraries: what web3.js signs and
// builds must behave as on a real node, and the emulated program must keep
// the runtime's rules (signatures, fees, atomic failure).
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const web3 = require('@solana/web3.js');
const spl = require('@solana/spl-token');
const h = require('./helpers');

let env;
before(async () => { env = await h.startCluster(); });
after(() => env.stop());

test('a web3.js transfer through web3.js Connection changes balances and confirms', async () => {
  const conn = new web3.Connection(env.url, 'confirmed');
  const from = await h.fundedWallet(env);
  const to = web3.Keypair.generate().publicKey;
  const tx = new web3.Transaction().add(web3.SystemProgram.transfer({ fromPubkey: from.publicKey, toPubkey: to, lamports: 1_000_000 }));
  // sendAndConfirmTransaction would subscribe over a websocket, which the cluster does not serve.
  const sig = await conn.sendTransaction(tx, [from], { preflightCommitment: 'confirmed' });
  assert.equal((await conn.getSignatureStatus(sig)).value.err, null);
  assert.equal(await conn.getBalance(to), 1_000_000);
  assert.equal(await conn.getBalance(from.publicKey), 2_000_000_000 - 1_000_000 - 5000);
  const got = await conn.getTransaction(sig, { commitment: 'confirmed', maxSupportedTransactionVersion: 0 });
  assert.equal(got.meta.err, null);
  assert.equal(got.meta.fee, 5000);
  // Transaction.from and verifySignatures accept what the cluster stored.
  const stored = await env.result('getTransaction', [sig, { encoding: 'base64', commitment: 'confirmed' }]);
  assert.ok(web3.Transaction.from(Buffer.from(stored.transaction[0], 'base64')).verifySignatures());
});

test('getFeeForMessage prices a message as the landing charges it; an unknown blockhash gives null', async () => {
  const conn = new web3.Connection(env.url, 'confirmed');
  const from = await h.fundedWallet(env);
  const to = web3.Keypair.generate().publicKey;
  const { blockhash } = await conn.getLatestBlockhash('confirmed');
  const transfer = web3.SystemProgram.transfer({ fromPubkey: from.publicKey, toPubkey: to, lamports: 1_000_000 });
  const message = (ixs, hash = blockhash) => new web3.Transaction({ feePayer: from.publicKey, recentBlockhash: hash }).add(...ixs).compileMessage();
  assert.equal((await conn.getFeeForMessage(message([transfer]), 'confirmed')).value, 5000);
  const priced = [web3.ComputeBudgetProgram.setComputeUnitLimit({ units: 300000 }),
    web3.ComputeBudgetProgram.setComputeUnitPrice({ microLamports: 7 }), transfer];
  assert.equal((await conn.getFeeForMessage(message(priced), 'confirmed')).value, 5000 + 3); // 2.1 rounded up
  const before = await conn.getBalance(from.publicKey);
  const tx = new web3.Transaction({ feePayer: from.publicKey, recentBlockhash: blockhash }).add(...priced);
  tx.sign(from);
  const sig = await conn.sendRawTransaction(tx.serialize(), { preflightCommitment: 'confirmed' });
  assert.equal((await conn.getTransaction(sig, { commitment: 'confirmed', maxSupportedTransactionVersion: 0 })).meta.fee, 5003);
  assert.equal(before - await conn.getBalance(from.publicKey), 1_000_000 + 5003);
  const unknown = message([transfer], web3.Keypair.generate().publicKey.toBase58());
  assert.equal((await conn.getFeeForMessage(unknown, 'confirmed')).value, null);
  assert.equal((await env.call('getFeeForMessage', ['not base64!'])).error.code, -32602);
});

test('preflight failures have the node shapes', async () => {
  const from = await h.fundedWallet(env);
  const to = web3.Keypair.generate().publicKey;
  const good = await h.signedTx(env, [web3.SystemProgram.transfer({ fromPubkey: from.publicKey, toPubkey: to, lamports: 1_000_000 })], [from]);
  const tampered = Buffer.from(good.raw);
  tampered[10] ^= 0xff;
  let r = await h.send(env, tampered);
  assert.deepEqual(r.error, { code: -32003, message: 'Transaction signature verification failure' });

  const nobody = web3.Keypair.generate();
  const unfunded = await h.signedTx(env, [web3.SystemProgram.transfer({ fromPubkey: nobody.publicKey, toPubkey: to, lamports: 1 })], [nobody]);
  r = await h.send(env, unfunded.raw);
  assert.equal(r.error.code, -32002);
  assert.equal(r.error.message, 'Transaction simulation failed: Attempt to debit an account but found no record of a prior credit.');
  assert.equal(r.error.data.err, 'AccountNotFound');
  assert.deepEqual(r.error.data.logs, []);

  const broke = await h.signedTx(env, [web3.SystemProgram.transfer({ fromPubkey: from.publicKey, toPubkey: to, lamports: 5_000_000_000 })], [from]);
  r = await h.send(env, broke.raw);
  assert.equal(r.error.message, 'Transaction simulation failed: Error processing Instruction 0: custom program error: 0x1');
  assert.deepEqual(r.error.data.err, { InstructionError: [0, { Custom: 1 }] });
  assert.ok(r.error.data.logs.some((l) => l.includes('insufficient lamports')));

  const dust = await h.signedTx(env, [web3.SystemProgram.transfer({ fromPubkey: from.publicKey, toPubkey: to, lamports: 1 })], [from]);
  r = await h.send(env, dust.raw);
  assert.deepEqual(r.error.data.err, { InsufficientFundsForRent: { account_index: 1 } });

  r = await h.send(env, good.raw);
  assert.ok(typeof r.result === 'string');
  r = await h.send(env, good.raw);
  assert.equal(r.error.data.err, 'AlreadyProcessed');
});

test('an expired blockhash is refused', async () => {
  const from = await h.fundedWallet(env);
  const t = await h.signedTx(env, [web3.SystemProgram.transfer({ fromPubkey: from.publicKey, toPubkey: from.publicKey, lamports: 1 })], [from]);
  await env.result('velkTest_advanceBlocks', [151]);
  assert.ok(await env.result('getBlockHeight') > t.lastValidBlockHeight);
  const r = await h.send(env, t.raw);
  assert.equal(r.error.message, 'Transaction simulation failed: Blockhash not found');
});

test('the associated token account program runs for real', async () => {
  const payer = await h.fundedWallet(env);
  const owner = web3.Keypair.generate().publicKey;
  const ata = spl.getAssociatedTokenAddressSync(env.mint, owner);
  const create = () => spl.createAssociatedTokenAccountInstruction(payer.publicKey, ata, owner, env.mint);
  let r = await h.send(env, (await h.signedTx(env, [create()], [payer])).raw);
  assert.ok(r.result, JSON.stringify(r.error));
  assert.equal(await h.tokenAmount(env, ata), 0n);
  r = await h.send(env, (await h.signedTx(env, [web3.ComputeBudgetProgram.setComputeUnitPrice({ microLamports: 1 }), create()], [payer])).raw);
  assert.deepEqual(r.error.data.err, { InstructionError: [1, 'IllegalOwner'] });
  const bal = await env.result('getTokenAccountBalance', [ata.toBase58()]);
  assert.deepEqual(bal.value, { amount: '0', decimals: 6, uiAmount: 0, uiAmountString: '0' });
  const text = (await env.raw('getTokenAccountBalance', [ata.toBase58()])).text;
  assert.match(text, /"uiAmount":0\.0/);
});

test('register_user creates MinerData; a second one fails in the System program', async () => {
  const w = await h.fundedWallet(env);
  let r = await h.send(env, (await h.signedTx(env, [h.registerIx(env, w.publicKey)], [w])).raw);
  assert.ok(r.result, JSON.stringify(r.error));
  const md = h.pda(env, 'miner_data', w.publicKey.toBuffer());
  const acct = await env.result('getAccountInfo', [md.toBase58(), { encoding: 'base64', commitment: 'confirmed' }]);
  assert.equal(acct.value.owner, env.info.programId);
  const decoded = env.coder.accounts.decode('MinerData', Buffer.from(acct.value.data[0], 'base64'));
  assert.ok(new web3.PublicKey(decoded.referrer).equals(web3.PublicKey.default));

  // A different message than the first (same blockhash would give the same signature).
  const again = [web3.ComputeBudgetProgram.setComputeUnitPrice({ microLamports: 1 }), h.registerIx(env, w.publicKey)];
  r = await h.send(env, (await h.signedTx(env, again, [w])).raw);
  assert.deepEqual(r.error.data.err, { InstructionError: [1, { Custom: 0 }] });
  assert.ok(r.error.data.logs.some((l) => l.includes('already in use')));
  assert.equal(r.error.data.logs[2], `Program ${env.info.programId} invoke [1]`);
  assert.ok(r.error.data.logs.includes('Program 11111111111111111111111111111111 invoke [2]'));

  const listed = await env.result('getProgramAccounts', [env.info.programId, {
    encoding: 'base64', filters: [{ memcmp: { offset: 0, bytes: env.coder.accounts.memcmp('MinerData').bytes } }],
  }]);
  assert.ok(listed.some((x) => x.pubkey === md.toBase58()));
  assert.ok(listed.every((x) => x.pubkey !== env.info.state));
});

const miner = () => h.minerWallet(env);

const budget = (limit, price) => [
  web3.ComputeBudgetProgram.setComputeUnitLimit({ units: limit }),
  web3.ComputeBudgetProgram.setComputeUnitPrice({ microLamports: price }),
];

test('a mined claim pays the reward, advances the state and charges the exact fee', async () => {
  const { w, minerToken } = await miner();
  const { nonce, digest, state } = await h.mine(env, w.publicKey);
  const before = await h.lamports(env, w.publicKey);
  const t = await h.signedTx(env, [...budget(200000, 50), h.claimIx(env, w.publicKey, nonce, digest)], [w]);
  const r = await h.send(env, t.raw);
  assert.ok(r.result, JSON.stringify(r.error));
  assert.equal(await h.tokenAmount(env, minerToken), BigInt(state.rewardFp) / 10n ** 12n);
  assert.equal(before - await h.lamports(env, w.publicKey), 5000 + 10); // 200000 CU at 50 micro-lamports
  const after = await env.result('velkTest_getState');
  assert.equal(BigInt(after.blockCount), BigInt(state.blockCount) + 1n);
  assert.notEqual(after.challenge, state.challenge);
  const st = await env.result('getSignatureStatuses', [[r.result]]);
  assert.equal(st.value[0].err, null);
  assert.equal(st.value[0].confirmationStatus, 'confirmed');
  const tx = await env.result('getTransaction', [r.result, { commitment: 'confirmed', maxSupportedTransactionVersion: 0 }]);
  assert.ok(tx.meta.logMessages.includes('Program ComputeBudget111111111111111111111111111111 invoke [1]'));
  assert.ok(tx.meta.logMessages.includes('Program log: Instruction: ClaimReward'));
  assert.equal(tx.meta.fee, 5010);

  // Same digest again: the challenge moved on, so the program refuses it.
  const stale = await h.send(env, (await h.signedTx(env, [...budget(200000, 51), h.claimIx(env, w.publicKey, nonce, digest)], [w])).raw);
  assert.equal(stale.error.message, 'Transaction simulation failed: Error processing Instruction 2: custom program error: 0x1770');
  assert.deepEqual(stale.error.data.err, { InstructionError: [2, { Custom: 6000 }] });
  assert.ok(stale.error.data.logs.some((l) => l.includes('Error Code: InvalidDigest. Error Number: 6000.')));
});

test('the emulated path still checks signatures, the fee payer and the difficulty', async () => {
  const { w } = await miner();
  const { nonce, digest } = await h.mine(env, w.publicKey);
  const t = await h.signedTx(env, [...budget(200000, 50), h.claimIx(env, w.publicKey, nonce, digest)], [w]);
  const tampered = Buffer.from(t.raw);
  tampered[20] ^= 1;
  assert.equal((await h.send(env, tampered)).error.code, -32003);

  const nobody = web3.Keypair.generate();
  const unfunded = await h.signedTx(env, [...budget(200000, 50), h.registerIx(env, nobody.publicKey)], [nobody]);
  assert.equal((await h.send(env, unfunded.raw)).error.data.err, 'AccountNotFound');

  await env.result('velkTest_setDifficulty', [40]);
  try {
    const r = await h.send(env, t.raw);
    assert.deepEqual(r.error.data.err, { InstructionError: [2, { Custom: 6001 }] });
    assert.ok(r.error.data.logs.some((l) => l.includes('Error Code: InvalidDifficulty. Error Number: 6001.')));
  } finally {
    await env.result('velkTest_setDifficulty', [4]);
  }
});

test('an exhausted compute budget fails with exceeded CUs and a larger limit passes', async () => {
  const { w } = await miner();
  await env.result('velkTest_setComputeCost', ['claim_reward', 250000]);
  try {
    const { nonce, digest } = await h.mine(env, w.publicKey);
    let r = await h.send(env, (await h.signedTx(env, [...budget(200000, 50), h.claimIx(env, w.publicKey, nonce, digest)], [w])).raw);
    assert.deepEqual(r.error.data.err, { InstructionError: [2, 'ComputationalBudgetExceeded'] });
    assert.equal(r.error.message, 'Transaction simulation failed: Error processing Instruction 2: Computational budget exceeded');
    assert.ok(r.error.data.logs.some((l) => l.includes('exceeded CUs')));
    r = await h.send(env, (await h.signedTx(env, [...budget(400000, 50), h.claimIx(env, w.publicKey, nonce, digest)], [w])).raw);
    assert.ok(r.result, JSON.stringify(r.error));
  } finally {
    await env.result('velkTest_setComputeCost', ['claim_reward', 30000]);
  }
});

test('a failed landing is atomic and pays only its fee', async () => {
  const { w } = await miner();
  const to = web3.Keypair.generate().publicKey;
  const before = await h.lamports(env, w.publicKey);
  const bad = h.claimIx(env, w.publicKey, 1n, Buffer.alloc(32));
  const t = await h.signedTx(env, [web3.SystemProgram.transfer({ fromPubkey: w.publicKey, toPubkey: to, lamports: 1_000_000 }), bad], [w]);
  await env.result('velkTest_fault', [{ method: 'sendTransaction', kind: 'landWithoutPreflight' }]);
  const r = await h.send(env, t.raw);
  assert.ok(r.result);
  const st = await env.result('getSignatureStatuses', [[r.result]]);
  assert.deepEqual(st.value[0].err, { InstructionError: [1, { Custom: 6000 }] });
  const tx = await env.result('getTransaction', [r.result, { commitment: 'confirmed' }]);
  assert.deepEqual(tx.meta.err, { InstructionError: [1, { Custom: 6000 }] });
  assert.equal(await h.lamports(env, to), 0);
  assert.equal(before - await h.lamports(env, w.publicKey), 5000);
});

test('set_referrer locks once; a referred claim pays the referrer', async () => {
  const { w, minerToken } = await miner();
  const ref = await miner();
  let r = await h.send(env, (await h.signedTx(env, [h.setReferrerIx(env, w.publicKey, ref.w.publicKey)], [w])).raw);
  assert.ok(r.result, JSON.stringify(r.error));
  r = await h.send(env, (await h.signedTx(env, [...budget(200000, 1), h.setReferrerIx(env, w.publicKey, ref.w.publicKey)], [w])).raw);
  assert.deepEqual(r.error.data.err, { InstructionError: [2, { Custom: 6004 }] });
  assert.ok(r.error.data.logs.some((l) => l.includes('ReferrerAlreadySet')));

  const { nonce, digest, state } = await h.mine(env, w.publicKey);
  r = await h.send(env, (await h.signedTx(env, [h.claimIx(env, w.publicKey, nonce, digest)], [w])).raw);
  assert.deepEqual(r.error.data.err, { InstructionError: [0, { Custom: 2015 }] }, 'referrer token account required');
  r = await h.send(env, (await h.signedTx(env, [h.claimIx(env, w.publicKey, nonce, digest, ref.minerToken)], [w])).raw);
  assert.ok(r.result, JSON.stringify(r.error));
  const reward = BigInt(state.rewardFp) / 10n ** 12n;
  assert.equal(await h.tokenAmount(env, minerToken), reward);
  assert.equal(await h.tokenAmount(env, ref.minerToken), reward / 10n);
});

test('faults: HTTP status, dropped connection, lost and late transactions', async () => {
  await env.result('velkTest_fault', [{ method: 'getBalance', kind: 'http', status: 429, retryAfter: 1 }]);
  const r429 = await env.raw('getBalance', [env.info.mint]);
  assert.equal(r429.status, 429);
  assert.equal((await env.raw('getBalance', [env.info.mint])).status, 200);

  await env.result('velkTest_fault', [{ method: 'getHealth', kind: 'drop' }]);
  await assert.rejects(env.raw('getHealth'));

  const w = await h.fundedWallet(env);
  const to = web3.Keypair.generate().publicKey;
  await env.result('velkTest_fault', [{ method: 'sendTransaction', kind: 'neverLand' }]);
  const lost = await h.send(env, (await h.signedTx(env, [web3.SystemProgram.transfer({ fromPubkey: w.publicKey, toPubkey: to, lamports: 1_000_000 })], [w])).raw);
  assert.equal((await env.result('getSignatureStatuses', [[lost.result]])).value[0], null);
  assert.equal(await h.lamports(env, to), 0);

  await env.result('velkTest_fault', [{ method: 'sendTransaction', kind: 'landAfter', ms: 300 }]);
  const late = await h.send(env, (await h.signedTx(env, [web3.SystemProgram.transfer({ fromPubkey: w.publicKey, toPubkey: to, lamports: 2_000_000 })], [w])).raw);
  assert.equal((await env.result('getSignatureStatuses', [[late.result]])).value[0], null);
  for (let i = 0; i < 100 && (await env.result('getSignatureStatuses', [[late.result]])).value[0] === null; ++i) {
    await new Promise((res) => setTimeout(res, 50));
  }
  assert.equal(await h.lamports(env, to), 2_000_000);
});

test('requests without a JSON content type are refused like a node does', async () => {
  const res = await fetch(env.url, { method: 'POST', body: '{"jsonrpc":"2.0","id":1,"method":"getHealth"}' });
  assert.equal(res.status, 415);
  const bad = await env.call('getBalance', ['not-a-key']);
  assert.equal(bad.error.code, -32602);
  const unknown = await env.call('getNothing');
  assert.equal(unknown.error.code, -32601);
});

test('every airdrop is a transaction of its own, even of the same amount to the same address', async () => {
  const to = web3.Keypair.generate().publicKey.toBase58();
  const first = await env.result('requestAirdrop', [to, 1_000_000_000]);
  const second = await env.result('requestAirdrop', [to, 1_000_000_000]);
  assert.notEqual(first, second);
  const st = await env.result('getSignatureStatuses', [[first, second]]);
  assert.ok(st.value.every((s) => s && s.err === null));
  assert.equal(await h.lamports(env, new web3.PublicKey(to)), 2_000_000_000);
});

test('the genesis hash is the cluster\'s own; tests may make it report another', async () => {
  const own = await env.result('getGenesisHash');
  assert.equal(own, env.info.genesisHash);
  const mainnet = '5eykt4UsFv8P8NJdTREpY1vzqKqZKvdpKuc147dw2N9d';
  assert.equal(new web3.PublicKey(own).toBytes().length, 32);
  assert.notEqual(own, mainnet);
  // Every fresh ledger has a genesis of its own.
  const other = await h.startCluster();
  try {
    assert.notEqual(await other.result('getGenesisHash'), own);
  } finally {
    other.stop();
  }
  await env.result('velkTest_options', [{ genesisHash: mainnet }]);
  assert.equal(await env.result('getGenesisHash'), mainnet);
  await env.result('velkTest_reset');
  assert.equal(await env.result('getGenesisHash'), own);
});
