'use strict';
// The ledger's state file: every account the cluster's programs own, the
// cluster's own keys (mint authority, sponsor), its genesis hash and block
// height. Written atomically (temporary file, fsync, rename, folder fsync),
// so a reader finds either the previous state or the new one, never a part.
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const web3 = require('@solana/web3.js');
// Anchor's copy of bs58: a direct dependency, unlike the one web3.js brings.
const { bs58 } = require('@coral-xyz/anchor').utils.bytes;

const FORMAT = 'velk-local-ledger';
const VERSION = 1;

class DamagedState extends Error {}

function fail(what) {
  throw new DamagedState(what);
}

function pubkeyField(v, what) {
  if (typeof v !== 'string') fail(`${what} is not an address`);
  try {
    return new web3.PublicKey(v);
  } catch (_) {
    return fail(`${what} is not an address: ${v}`);
  }
}

function keypairField(v, what) {
  if (typeof v !== 'string') fail(`${what} is not a key`);
  const bytes = Buffer.from(v, 'base64');
  if (bytes.length !== 64) fail(`${what} is not a 64-byte key`);
  try {
    return web3.Keypair.fromSecretKey(bytes);
  } catch (_) {
    return fail(`${what} is not a valid key`);
  }
}

function u64Field(v, what) {
  if (typeof v !== 'string' || !/^[0-9]{1,20}$/.test(v)) fail(`${what} is not an unsigned integer`);
  const n = BigInt(v);
  if (n >= 1n << 64n) fail(`${what} is out of range`);
  return n;
}

function base64Field(v, what) {
  if (typeof v !== 'string' || !/^[A-Za-z0-9+/]*={0,2}$/.test(v)) fail(`${what} is not base64`);
  return Buffer.from(v, 'base64');
}

// The text of a state: `accounts` as the ledger exports them.
function encodeState({ genesisHash, blockHeight, mint, mintAuthority, sponsor, accounts }) {
  return `${JSON.stringify({
    format: FORMAT,
    version: VERSION,
    genesisHash,
    blockHeight: String(blockHeight),
    mint: mint.toBase58(),
    mintAuthority: Buffer.from(mintAuthority.secretKey).toString('base64'),
    sponsor: Buffer.from(sponsor.secretKey).toString('base64'),
    accounts: accounts.map((a) => ({
      pubkey: a.pubkey, owner: a.owner, lamports: a.lamports.toString(), executable: a.executable,
      rentEpoch: a.rentEpoch.toString(), data: a.data.toString('base64'),
    })),
  }, null, 1)}\n`;
}

// A digest of `accounts` (as the ledger exports them), equal exactly when
// encodeState would write the same accounts: cheaper than the text itself
// for telling whether anything changed.
function accountsKey(accounts) {
  const h = crypto.createHash('sha256');
  h.update(accounts.map((a) => `${a.pubkey} ${a.owner} ${a.lamports} ${a.executable} ${a.rentEpoch} ${a.data.length}`).join('\n'));
  h.update(Buffer.concat(accounts.map((a) => a.data)));
  return h.digest('base64');
}

// Parses and checks a whole state before anything uses it; DamagedState
// names the first fault.
function decodeState(text) {
  let j;
  try {
    j = JSON.parse(text);
  } catch (e) {
    fail(`not valid JSON (${e.message})`);
  }
  if (!j || typeof j !== 'object' || Array.isArray(j)) fail('not a JSON object');
  if (j.format !== FORMAT) fail('not a ledger state file');
  if (j.version !== VERSION) fail(`unknown version ${JSON.stringify(j.version)}`);
  if (typeof j.genesisHash !== 'string') fail('no genesis hash');
  let genesis;
  try { genesis = bs58.decode(j.genesisHash); } catch (_) { genesis = null; }
  if (!genesis || genesis.length !== 32) fail('the genesis hash is not 32 bytes of base58');
  if (!Array.isArray(j.accounts)) fail('no account list');
  const accounts = j.accounts.map((a, i) => {
    if (!a || typeof a !== 'object') fail(`account ${i} is not an object`);
    return {
      pubkey: pubkeyField(a.pubkey, `account ${i}`),
      owner: pubkeyField(a.owner, `owner of account ${i}`),
      lamports: u64Field(a.lamports, `lamports of account ${i}`),
      executable: a.executable === true,
      rentEpoch: u64Field(a.rentEpoch, `rent epoch of account ${i}`),
      data: base64Field(a.data, `data of account ${i}`),
    };
  });
  return {
    genesisHash: j.genesisHash,
    blockHeight: Number(u64Field(j.blockHeight, 'block height')),
    mint: pubkeyField(j.mint, 'mint'),
    mintAuthority: keypairField(j.mintAuthority, 'mint authority'),
    sponsor: keypairField(j.sponsor, 'sponsor'),
    accounts,
  };
}

// Renames a damaged `file` to "<file>.damaged-<time>", so nothing is lost,
// and tells `report` why and where it went. False when even the rename
// failed: a fresh ledger must then never replace that file.
function setAside(file, problem, report) {
  const aside = `${file}.damaged-${new Date().toISOString().replace(/[:.]/g, '-')}`;
  try {
    fs.renameSync(file, aside);
  } catch (re) {
    report(`the ledger state file ${file} is damaged (${problem}) and could not be set aside (${re.message}); `
      + 'a fresh ledger was started and will not be saved');
    return false;
  }
  report(`the ledger state file ${file} is damaged (${problem}); it was set aside as ${aside} and a fresh ledger was started`);
  return true;
}

// Reads the state at `file`: { state, canSave }. No file gives a null state;
// a file that cannot be read or parsed is set aside and gives a null state.
function loadState(file, report) {
  let problem;
  try {
    return { state: decodeState(fs.readFileSync(file, 'utf8')), canSave: true };
  } catch (e) {
    if (e.code === 'ENOENT') return { state: null, canSave: true };
    if (!(e instanceof DamagedState) && !e.code) throw e;
    problem = e instanceof DamagedState ? e.message : `cannot be read: ${e.message}`;
  }
  return { state: null, canSave: setAside(file, problem, report) };
}

function fsyncDir(dir) {
  let fd;
  try {
    fd = fs.openSync(dir, 'r');
    fs.fsyncSync(fd);
  } catch (_) {
    // Not every file system lets a folder be synced; the rename is done.
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
}

// Temporary files that killed servers left beside `file` (each holds a copy
// of the ledger, mint authority's key included). Called with the ledger's
// lock held, so no other live server writes them; this process's own name
// is kept. Gives the names removed.
function removeStaleTemporaries(file, report = () => {}) {
  const dir = path.dirname(path.resolve(file));
  const prefix = `.${path.basename(file)}.tmp-`;
  let names;
  try {
    names = fs.readdirSync(dir);
  } catch (_) {
    return [];
  }
  const removed = [];
  for (const name of names) {
    if (!name.startsWith(prefix)) continue;
    const pid = name.slice(prefix.length);
    if (!/^[0-9]+$/.test(pid) || Number(pid) === process.pid) continue;
    try {
      fs.unlinkSync(path.join(dir, name));
      removed.push(name);
    } catch (e) {
      report(`cannot remove the stale temporary file ${path.join(dir, name)}: ${e.message}`);
    }
  }
  return removed;
}

// Replaces `file` with `text`: temporary file in the same folder, written
// and synced, renamed over the target, folder synced. The folder is made
// (0700) when missing; the file is 0600, as it holds the cluster's keys.
function writeStateAtomic(file, text) {
  const dir = path.dirname(path.resolve(file));
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  const tmp = path.join(dir, `.${path.basename(file)}.tmp-${process.pid}`);
  let fd;
  try {
    fd = fs.openSync(tmp, 'w', 0o600);
    fs.writeSync(fd, text);
    fs.fsyncSync(fd);
    fs.closeSync(fd);
    fd = undefined;
    fs.renameSync(tmp, file);
  } catch (e) {
    if (fd !== undefined) fs.closeSync(fd);
    try { fs.unlinkSync(tmp); } catch (_) { /* already gone */ }
    throw e;
  }
  fsyncDir(dir);
}

// One cluster per ledger: two at once would each overwrite what the other
// saved. The lock is "<file>.lock" holding the owner's pid, made exclusively;
// one whose owner is gone (killed before it could remove it) is taken over.
// Gives the release function; throws LedgerInUse naming the owner.
class LedgerInUse extends Error {}

function pidAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (e) {
    return e.code === 'EPERM';
  }
}

function lockLedger(file) {
  const lock = `${file}.lock`;
  fs.mkdirSync(path.dirname(path.resolve(file)), { recursive: true, mode: 0o700 });
  for (let attempt = 0; attempt < 3; ++attempt) {
    try {
      const fd = fs.openSync(lock, 'wx', 0o600);
      fs.writeSync(fd, `${process.pid}\n`);
      fs.closeSync(fd);
      return () => {
        try {
          if (fs.readFileSync(lock, 'utf8').trim() === String(process.pid)) fs.unlinkSync(lock);
        } catch (_) { /* gone already */ }
      };
    } catch (e) {
      if (e.code !== 'EEXIST') throw e;
    }
    let owner = NaN;
    try { owner = Number.parseInt(fs.readFileSync(lock, 'utf8'), 10); } catch (_) { /* vanished: try again */ }
    if (Number.isInteger(owner) && owner > 0 && owner !== process.pid && pidAlive(owner)) {
      throw new LedgerInUse(`the ledger ${file} is in use by another local cluster (process ${owner})`);
    }
    try { fs.unlinkSync(lock); } catch (_) { /* someone else took it over */ }
  }
  throw new LedgerInUse(`cannot take the lock ${lock}`);
}

module.exports = {
  encodeState, accountsKey, decodeState, loadState, setAside, writeStateAtomic, lockLedger, DamagedState, LedgerInUse,
  removeStaleTemporaries,
};
