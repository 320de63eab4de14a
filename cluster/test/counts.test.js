'use strict';
// Listings the counts line relies on: getProgramAccounts with memcmp (base58
// and base64), dataSize and dataSlice, over registered and seeded miners; the
// referrer's offset checked on an account register_user and set_referrer made.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const web3 = require('@solana/web3.js');
const { bs58 } = require('@coral-xyz/anchor').utils.bytes;
const h = require('./helpers');

let env;
before(async () => { env = await h.startCluster(); });
after(() => env.stop());

const REFERRER_OFFSET = 8 + 32; // discriminator, miner
const MINER_DATA_SIZE = 8 + 32 + 32 + 8 + 1; // discriminator, miner, referrer, claims, bump

const disc = () => bs58.encode(env.coder.accounts.accountDiscriminator('MinerData'));
const list = (filters, extra = {}) => env.result('getProgramAccounts', [env.info.programId,
  { encoding: 'base64', filters, ...extra }]);

test('a registered miner with a referrer holds it at the offset and size its layout gives', async () => {
  const referrer = web3.Keypair.generate().publicKey;
  const w = await h.fundedWallet(env);
  let r = await h.send(env, (await h.signedTx(env, [h.registerIx(env, w.publicKey)], [w])).raw);
  assert.equal(typeof r.result, 'string', JSON.stringify(r.error));
  r = await h.send(env, (await h.signedTx(env, [h.setReferrerIx(env, w.publicKey, referrer)], [w])).raw);
  assert.equal(typeof r.result, 'string', JSON.stringify(r.error));
  const md = h.pda(env, 'miner_data', w.publicKey.toBuffer());
  const acct = await env.result('getAccountInfo', [md.toBase58(), { encoding: 'base64' }]);
  const data = Buffer.from(acct.value.data[0], 'base64');
  assert.equal(data.length, MINER_DATA_SIZE);
  assert.ok(data.subarray(REFERRER_OFFSET, REFERRER_OFFSET + 32).equals(referrer.toBuffer()));

  const found = await list([{ dataSize: MINER_DATA_SIZE }, { memcmp: { offset: 0, bytes: disc() } },
    { memcmp: { offset: REFERRER_OFFSET, bytes: referrer.toBase58() } }], { dataSlice: { offset: 0, length: 0 } });
  assert.deepEqual(found.map((x) => x.pubkey), [md.toBase58()]);
});

test('seeded miners are listed by referrer, by size and by type, without their data', async () => {
  const referrer = web3.Keypair.generate().publicKey;
  const before = (await list([{ memcmp: { offset: 0, bytes: disc() } }], { dataSlice: { offset: 0, length: 0 } })).length;
  const seeded = await env.result('velkTest_seedMiners', [{ count: 50, referrer: referrer.toBase58(), referred: 7, seed: 3 }]);
  assert.equal(seeded.count, 50);
  assert.equal(seeded.space, MINER_DATA_SIZE);

  const slice = { dataSlice: { offset: 0, length: 0 } };
  const byReferrer = [{ memcmp: { offset: 0, bytes: disc() } }, { memcmp: { offset: REFERRER_OFFSET, bytes: referrer.toBase58() } }];
  const refs = await list([{ dataSize: MINER_DATA_SIZE }, ...byReferrer], slice);
  assert.equal(refs.length, 7);
  for (const x of refs) {
    assert.deepEqual(x.account.data, ['', 'base64']);
    assert.equal(x.account.space, MINER_DATA_SIZE);
    assert.equal(x.account.owner, env.info.programId);
  }
  // The same bytes in base64 match the same accounts; a size that no account has matches none.
  const b64 = await list([{ memcmp: { offset: 0, bytes: disc() } },
    { memcmp: { offset: REFERRER_OFFSET, bytes: referrer.toBuffer().toString('base64'), encoding: 'base64' } }], slice);
  assert.deepEqual(b64.map((x) => x.pubkey).sort(), refs.map((x) => x.pubkey).sort());
  assert.equal((await list([{ dataSize: MINER_DATA_SIZE - 1 }, ...byReferrer], slice)).length, 0);
  // The seeded data decodes as the program's and names the referrer.
  const full = await list(byReferrer);
  for (const x of full) {
    const decoded = env.coder.accounts.decode('MinerData', Buffer.from(x.account.data[0], 'base64'));
    assert.ok(new web3.PublicKey(decoded.referrer).equals(referrer));
  }
  const all = await list([{ memcmp: { offset: 0, bytes: disc() } }], slice);
  assert.equal(all.length, before + 50);
});

test('the statistics count the bytes of the answers per method', async () => {
  await env.result('velkTest_resetStats');
  const listed = await env.raw('getProgramAccounts', [env.info.programId,
    { encoding: 'base64', filters: [{ memcmp: { offset: 0, bytes: disc() } }], dataSlice: { offset: 0, length: 0 } }]);
  await env.result('getSlot');
  const stats = await env.result('velkTest_stats');
  assert.equal(stats.requests.getProgramAccounts, 1);
  assert.equal(stats.bytes.getProgramAccounts, Buffer.byteLength(listed.text));
  assert.ok(stats.bytes.getSlot > 0);
  assert.equal(stats.bytes.velkTest_stats, undefined);
});
