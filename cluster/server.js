#!/usr/bin/env node
'use strict';
// Local Solana JSON-RPC test cluster. Prints one JSON line with the port and
// the cluster's addresses once it listens, then serves until killed (or, with
// --exit-on-stdin-close, until its standard input closes, so that a test
// process that dies takes its cluster with it).
//
//   node server.js [--port N] [--mint ADDRESS] [--idl PATH] [--difficulty D]
//                  [--slot-ms MS] [--exit-on-stdin-close] [--verbose]
const path = require('path');
const { Cluster } = require('./lib/cluster');
const { RpcServer } = require('./lib/rpc');

function parseArgs(argv) {
  const opts = {
    port: 0,
    idlPath: path.join(__dirname, '..', 'resources', 'idl', 'velk.json'),
    mint: process.env.VELK_MINT || undefined,
    difficulty: 8,
    slotMs: 400,
    exitOnStdinClose: false,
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
    else if (a === '--exit-on-stdin-close') opts.exitOnStdinClose = true;
    else if (a === '--verbose') opts.verbose = true;
    else throw new Error(`unknown argument ${a}`);
  }
  return opts;
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const cluster = new Cluster(opts);
  const log = opts.verbose ? (m) => process.stderr.write(`[cluster] ${m}\n`) : () => {};
  const rpc = new RpcServer(cluster, { log });
  // Loopback only: the cluster is for tests on this machine.
  const port = await rpc.listen(opts.port, '127.0.0.1');
  process.stdout.write(`${JSON.stringify({ port, url: `http://127.0.0.1:${port}`, ...cluster.info() })}\n`);

  const stop = () => {
    rpc.close();
    process.exit(0);
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
  if (opts.exitOnStdinClose) {
    process.stdin.on('end', stop);
    process.stdin.on('close', stop);
    process.stdin.on('error', stop);
    process.stdin.resume();
  }
}

main().catch((e) => {
  process.stderr.write(`cluster failed to start: ${e.stack || e}\n`);
  process.exit(1);
});
