#!/usr/bin/env node
'use strict';
// Local Solana JSON-RPC cluster. Prints one JSON line with the port and the
// cluster's addresses once it listens, then serves until killed (or, with
// --exit-on-stdin-close, until its standard input closes, and with
// --exit-with-parent, until the process that started it is gone, so that a
// test or a run command that dies takes its cluster with it). With --state
// the ledger is loaded from that file at start and saved there every few
// seconds and at the end; without it the ledger lives in memory only.
//
//   node server.js [--port N] [--mint ADDRESS] [--idl PATH] [--difficulty D]
//                  [--slot-ms MS] [--state PATH] [--save-every-ms MS]
//                  [--exit-on-stdin-close] [--exit-with-parent] [--no-test-controls]
//                  [--verbose]
const path = require('path');
const { Cluster } = require('./lib/cluster');
const { RpcServer } = require('./lib/rpc');
const {
  loadState, encodeState, accountsKey, writeStateAtomic, setAside, lockLedger, LedgerInUse, removeStaleTemporaries,
} = require('./lib/state');

function parseArgs(argv) {
  const opts = {
    port: 0,
    idlPath: path.join(__dirname, '..', 'resources', 'idl', 'velk.json'),
    mint: process.env.VELK_MINT || undefined,
    difficulty: undefined,
    slotMs: 400,
    statePath: undefined,
    saveEveryMs: 2000,
    exitOnStdinClose: false,
    exitWithParent: false,
    testControls: true,
    verbose: false,
  };
  for (let i = 0; i < argv.length; ++i) {
    const a = argv[i];
    const next = () => {
      if (i + 1 >= argv.length) throw new Error(`${a} needs a value`);
      return argv[++i];
    };
    if (a === '--port') opts.port = Number(next());
    else if (a === '--mint') opts.mint = next();
    else if (a === '--idl') opts.idlPath = next();
    else if (a === '--difficulty') opts.difficulty = next();
    else if (a === '--slot-ms') opts.slotMs = Number(next());
    else if (a === '--state') opts.statePath = next();
    else if (a === '--save-every-ms') opts.saveEveryMs = Number(next());
    else if (a === '--exit-on-stdin-close') opts.exitOnStdinClose = true;
    else if (a === '--exit-with-parent') opts.exitWithParent = true;
    else if (a === '--no-test-controls') opts.testControls = false;
    else if (a === '--verbose') opts.verbose = true;
    else throw new Error(`unknown argument ${a}`);
  }
  return opts;
}

const report = (m) => process.stderr.write(`Local cluster: ${m}\n`);

// The cluster of the saved ledger, or a fresh one. The fresh one comes
// first: a bad option or IDL fails the start without touching the state
// file. A state that parses but cannot be applied is set aside like a
// damaged file.
function openCluster(opts) {
  const cluster = new Cluster(opts);
  if (!opts.statePath) return { cluster, canSave: false };
  const { state, canSave } = loadState(opts.statePath, report);
  if (!state) return { cluster, canSave };
  if (opts.mint && opts.mint !== state.mint.toBase58()) {
    report(`the saved ledger keeps its mint ${state.mint.toBase58()}; the mint ${opts.mint} asked for is not used`);
  }
  try {
    cluster.restore(state);
  } catch (e) {
    return { cluster, canSave: setAside(opts.statePath, `cannot be applied: ${e.message}`, report) };
  }
  return { cluster, canSave: true };
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  let unlock = () => {};
  if (opts.statePath) {
    try {
      unlock = lockLedger(opts.statePath);
    } catch (e) {
      if (!(e instanceof LedgerInUse)) throw e;
      report(e.message);
      process.exit(1);
    }
    removeStaleTemporaries(opts.statePath, report);
  }
  let opened;
  try {
    opened = openCluster(opts);
  } catch (e) {
    unlock();
    throw e;
  }
  const { cluster, canSave } = opened;
  const log = opts.verbose ? (m) => process.stderr.write(`[cluster] ${m}\n`) : () => {};
  const rpc = new RpcServer(cluster, { log, testControls: opts.testControls });
  // Loopback only: the cluster serves this machine.
  const port = await rpc.listen(opts.port, '127.0.0.1');

  // Written when the accounts changed since the last write (the block
  // height alone is no reason; the keys and genesis hash never change
  // while it runs) and always at the end.
  let lastSaved = null;
  let lastError = null;
  const save = (always) => {
    if (!opts.statePath || !canSave) return;
    try {
      const snap = cluster.snapshot();
      const key = accountsKey(snap.accounts);
      if (!always && key === lastSaved) return;
      writeStateAtomic(opts.statePath, encodeState(snap));
      lastSaved = key;
      lastError = null;
    } catch (e) {
      if (e.message !== lastError) report(`cannot save the ledger to ${opts.statePath}: ${e.message}`);
      lastError = e.message;
    }
  };
  save(false);
  if (opts.statePath && canSave && opts.saveEveryMs > 0) setInterval(() => save(false), opts.saveEveryMs).unref();

  process.stdout.write(`${JSON.stringify({ port, url: `http://127.0.0.1:${port}`, ...cluster.info() })}\n`);

  let stopping = false;
  const stop = () => {
    if (stopping) return;
    stopping = true;
    rpc.close();
    save(true);
    unlock();
    process.exit(0);
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  process.on('SIGHUP', stop);
  if (opts.exitOnStdinClose) {
    process.stdin.on('end', stop);
    process.stdin.on('close', stop);
    process.stdin.on('error', stop);
    process.stdin.resume();
  }
  if (opts.exitWithParent) {
    // The parent's end re-parents this process; the pipe on standard input
    // may be held open by someone else, this cannot.
    const parent = process.ppid;
    setInterval(() => { if (process.ppid !== parent) stop(); }, 200).unref();
  }
}

main().catch((e) => {
  process.stderr.write(`cluster failed to start: ${e.stack || e}\n`);
  process.exit(1);
});
