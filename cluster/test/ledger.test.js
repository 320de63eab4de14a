'use strict';
// The saved ledger: server.js started with --state keeps wallets, token
// balances, the program's State and MinerData across restarts (clean ends
// and kills), and a damaged state file is set aside for a fresh ledger.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const web3 = require('@solana/web3.js');
const h = require('./helpers');

const MAINNET_GENESIS = '5eykt4UsFv8P8NJdTREpY1vzqKqZKvdpKuc147dw2N9d';

function tempStatePath() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velk-ledger-'));
  return { dir, file: path.join(dir, 'VELKMiner', 'local-ledger.json') };
}

const start = (file, extra = []) => h.spawnCluster(['--state', file, '--difficulty', '4', ...extra]);

// Everything a wallet's owner cares about, read over RPC.
async function walletView(env, w, minerToken) {
  const md = h.pda(env, 'miner_data', w.publicKey.toBuffer());
  const mdInfo = await env.result('getAccountInfo', [md.toBase58(), { encoding: 'base64', commitment: 'confirmed' }]);
  return {
    lamports: await h.lamports(env, w.publicKey),
    velk: await h.tokenAmount(env, minerToken),
    minerData: mdInfo.value && mdInfo.value.data[0],
    state: await env.result('velkTest_getState'),
    mint: env.info.mint,
    genesis: await env.result('getGenesisHash'),
  };
}

async function waitFor(what, fn, limitMs = 30000) {
  const end = Date.now() + limitMs;
  for (;;) {
    if (await fn()) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

test('a registered, rewarded wallet is still registered and rewarded after a restart', async () => {
  const { file } = tempStatePath();
  let env = await start(file);
  const { w, minerToken } = await h.minerWallet(env);
  const referrer = await h.fundedWallet(env);
  let r = await h.send(env, (await h.signedTx(env, [h.setReferrerIx(env, w.publicKey, referrer.publicKey)], [w])).raw);
  assert.ok(r.result, JSON.stringify(r.error));
  const refToken = new web3.PublicKey(await env.result('velkTest_mintTo', [referrer.publicKey.toBase58(), 0]));
  await h.mineAndClaim(env, w, refToken);
  const before = await walletView(env, w, minerToken);
  assert.ok(before.velk > 0n);
  assert.notEqual(before.genesis, MAINNET_GENESIS);
  const heightBefore = await env.result('getBlockHeight');
  assert.deepEqual(await env.stop(), { code: 0, signal: null });

  const saved = JSON.parse(fs.readFileSync(file, 'utf8'));
  assert.ok(saved.accounts.some((a) => a.pubkey === w.publicKey.toBase58()));
  assert.equal((fs.statSync(file).mode & 0o777), 0o600);

  env = await start(file);
  try {
    assert.deepEqual(await walletView(env, w, minerToken), before);
    assert.ok(await env.result('getBlockHeight') >= heightBefore);
    assert.equal(await h.tokenAmount(env, refToken), before.velk / 10n);
    // The restored mint, mint authority, distributor, State and referrer still work together.
    await h.mineAndClaim(env, w, refToken);
    assert.equal(await h.tokenAmount(env, minerToken), before.velk * 2n);
    const minted = await env.result('velkTest_mintTo', [w.publicKey.toBase58(), 7]);
    assert.equal(minted, minerToken.toBase58());
    assert.equal(await h.tokenAmount(env, minerToken), before.velk * 2n + 7n);
    assert.equal(env.stderr(), '');
  } finally {
    await env.stop();
  }
});

test('the ledger is written while the cluster runs, so a kill loses at most a few seconds', async () => {
  const { file } = tempStatePath();
  let env = await start(file, ['--save-every-ms', '200']);
  const w = await h.fundedWallet(env, 3_000_000_000);
  const key = w.publicKey.toBase58();
  await waitFor('the airdrop in the state file', () => {
    try {
      return JSON.parse(fs.readFileSync(file, 'utf8')).accounts.some((a) => a.pubkey === key);
    } catch (_) {
      return false;
    }
  });
  assert.deepEqual(await env.stop('SIGKILL'), { code: null, signal: 'SIGKILL' });
  env = await start(file);
  try {
    assert.equal(await h.lamports(env, w.publicKey), 3_000_000_000);
  } finally {
    await env.stop();
  }
});

test('a damaged state file is set aside with a message and a fresh ledger starts', async () => {
  const { dir, file } = tempStatePath();
  let env = await start(file);
  const w = await h.fundedWallet(env);
  const oldGenesis = await env.result('getGenesisHash');
  await env.stop();
  const whole = fs.readFileSync(file);
  const cases = [
    ['truncated', whole.subarray(0, Math.floor(whole.length / 2))],
    ['not a ledger', Buffer.from('{"format":"something else"}')],
    ['bad account', Buffer.from(whole.toString().replace(/"lamports": "\d+"/, '"lamports": "-5"'))],
  ];
  for (const [name, bytes] of cases) {
    fs.writeFileSync(file, bytes);
    env = await start(file);
    try {
      assert.match(env.stderr(), /Local cluster: the ledger state file .* is damaged \(.+\); it was set aside as .*\.damaged-.* and a fresh ledger was started/, name);
      const aside = fs.readdirSync(path.dirname(file)).filter((f) => f.includes('.damaged-'));
      assert.equal(aside.length, 1, name);
      assert.deepEqual(fs.readFileSync(path.join(path.dirname(file), aside[0])), bytes, name);
      fs.unlinkSync(path.join(path.dirname(file), aside[0]));
      assert.equal(await h.lamports(env, w.publicKey), 0, name);
      assert.notEqual(await env.result('getGenesisHash'), oldGenesis, name);
      // The fresh ledger is itself saved at once.
      assert.equal(JSON.parse(fs.readFileSync(file, 'utf8')).genesisHash, await env.result('getGenesisHash'), name);
    } finally {
      await env.stop();
    }
  }
  fs.rmSync(dir, { recursive: true, force: true });
});

test('a bad option or IDL fails the start and leaves a good state file alone', async () => {
  const { dir, file } = tempStatePath();
  let env = await start(file);
  const w = await h.fundedWallet(env);
  await env.stop();
  const good = fs.readFileSync(file);
  const brokenIdl = path.join(dir, 'broken-idl.json');
  fs.writeFileSync(brokenIdl, '{"address": ');
  const cases = [
    ['difficulty not a number', ['--difficulty', 'abc']],
    ['negative difficulty', ['--difficulty', '-1']],
    ['difficulty beyond u64', ['--difficulty', '18446744073709551616']],
    ['missing IDL', ['--idl', path.join(dir, 'no-such-idl.json')]],
    ['IDL not JSON', ['--idl', brokenIdl]],
  ];
  for (const [name, extra] of cases) {
    await assert.rejects(start(file, extra), /cluster failed to start/, name);
    assert.deepEqual(fs.readFileSync(file), good, name);
    assert.deepEqual(fs.readdirSync(path.dirname(file)).filter((f) => f !== 'local-ledger.json'), [], name);
  }
  env = await start(file);
  try {
    assert.equal(await h.lamports(env, w.publicKey), 2_000_000_000);
    assert.equal(env.stderr(), '');
  } finally {
    await env.stop();
  }
  fs.rmSync(dir, { recursive: true, force: true });
});

test('blocks alone do not rewrite the state file; a changed account does', async () => {
  const { dir, file } = tempStatePath();
  const env = await start(file, ['--save-every-ms', '100', '--slot-ms', '20']);
  try {
    const written = () => fs.statSync(file).ino;
    const first = written();
    const height = await env.result('getBlockHeight');
    await waitFor('blocks to pass over several save ticks', async () => await env.result('getBlockHeight') > height + 50);
    assert.equal(written(), first);
    const w = await h.fundedWallet(env);
    await waitFor('the airdrop in the state file', () => written() !== first);
    assert.ok(JSON.parse(fs.readFileSync(file, 'utf8')).accounts.some((a) => a.pubkey === w.publicKey.toBase58()));
  } finally {
    await env.stop();
  }
  fs.rmSync(dir, { recursive: true, force: true });
});

test('one cluster per ledger: a second is refused, a lock left by a killed one is taken over', async () => {
  const { dir, file } = tempStatePath();
  const lock = `${file}.lock`;
  const first = await start(file);
  await assert.rejects(start(file), /Local cluster: the ledger .* is in use by another local cluster \(process \d+\)/);
  await first.stop();
  assert.equal(fs.existsSync(lock), false);

  const killed = await start(file);
  await killed.stop('SIGKILL');
  assert.equal(fs.existsSync(lock), true);
  const next = await start(file);
  try {
    assert.equal(fs.readFileSync(lock, 'utf8').trim(), String(next.child.pid));
  } finally {
    await next.stop();
  }
  fs.rmSync(dir, { recursive: true, force: true });
});

test('temporary files that killed servers left beside the ledger are removed at start', async () => {
  const { dir, file } = tempStatePath();
  const first = await start(file);
  await first.stop();
  const folder = path.dirname(file);
  const stale = ['.local-ledger.json.tmp-4242', '.local-ledger.json.tmp-99999'].map((n) => path.join(folder, n));
  for (const f of stale) fs.writeFileSync(f, 'a copy of the ledger', { mode: 0o600 });
  const kept = [path.join(folder, 'notes.txt'), path.join(folder, '.other.json.tmp-4242')];
  for (const f of kept) fs.writeFileSync(f, 'not the cluster\'s');
  const next = await start(file);
  try {
    for (const f of stale) assert.equal(fs.existsSync(f), false, f);
    for (const f of kept) assert.equal(fs.existsSync(f), true, f);
    assert.ok(fs.existsSync(file));
  } finally {
    await next.stop();
  }
  fs.rmSync(dir, { recursive: true, force: true });
});
