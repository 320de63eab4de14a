'use strict';
// Shared pieces of the cluster's own tests: an in-process cluster on a free
// port, a raw JSON-RPC call, transaction building with web3.js and the
// program's instructions built with Anchor's coder from the shipped IDL.
const childProcess = require('child_process');
const fs = require('fs');
const path = require('path');
const web3 = require('@solana/web3.js');
const spl = require('@solana/spl-token');
const anchor = require('@coral-xyz/anchor');
const { Cluster } = require('../lib/cluster');
const { RpcServer } = require('../lib/rpc');
const { powDigest, meetsDifficulty } = require('../lib/pow');

const IDL_PATH = path.join(__dirname, '..', '..', 'resources', 'idl', 'velk.json');
const SERVER = path.join(__dirname, '..', 'server.js');

async function startCluster(opts = {}) {
  const cluster = new Cluster({ idlPath: IDL_PATH, difficulty: 4, ...opts });
  const rpc = new RpcServer(cluster);
  const port = await rpc.listen(0, '127.0.0.1');
  const env = await clientOf(`http://127.0.0.1:${port}`, cluster.idl);
  return { ...env, cluster, rpc, port, stop: () => rpc.close() };
}

// server.js as a process of its own, as the run command starts it: the
// first line read, standard error collected; stop(signal) waits for its end.
async function spawnCluster(args = []) {
  const child = childProcess.spawn(process.execPath, [SERVER, ...args], { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  // 'close' comes after the output streams ended, so stderr is complete by then.
  const exited = new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal })));
  const first = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(out.slice(0, out.indexOf('\n')));
    });
    exited.then(() => reject(new Error(`cluster ended before its first line: ${stderr}`)));
  });
  const info = JSON.parse(first);
  const idl = JSON.parse(fs.readFileSync(IDL_PATH, 'utf8'));
  const env = await clientOf(info.url, idl);
  return {
    ...env, child, exited, stderr: () => stderr,
    stop: (signal = 'SIGTERM') => { child.kill(signal); return exited; },
  };
}

async function clientOf(url, idl) {
  let id = 0;
  const raw = async (method, params = []) => {
    const res = await fetch(url, {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ jsonrpc: '2.0', id: ++id, method, params }),
    });
    return { status: res.status, text: await res.text() };
  };
  const call = async (method, params = []) => {
    const r = await raw(method, params);
    return JSON.parse(r.text);
  };
  const result = async (method, params = []) => {
    const r = await call(method, params);
    if (r.error) throw new Error(`${method}: ${JSON.stringify(r.error)}`);
    return r.result;
  };
  const info = await result('velkTest_info');
  return {
    url, call, raw, result, info, idl, coder: new anchor.BorshCoder(idl),
    programId: new web3.PublicKey(info.programId),
    mint: new web3.PublicKey(info.mint),
  };
}

async function fundedWallet(env, lamports = 2_000_000_000) {
  const kp = web3.Keypair.generate();
  await env.result('velkTest_airdrop', [kp.publicKey.toBase58(), lamports]);
  return kp;
}

// A funded wallet with its VELK token account, registered with the program.
async function minerWallet(env) {
  const w = await fundedWallet(env);
  const minerToken = spl.getAssociatedTokenAddressSync(env.mint, w.publicKey);
  const setup = [spl.createAssociatedTokenAccountInstruction(w.publicKey, minerToken, w.publicKey, env.mint), registerIx(env, w.publicKey)];
  const r = await send(env, (await signedTx(env, setup, [w])).raw);
  if (!r.result) throw new Error(`miner set-up failed: ${JSON.stringify(r.error)}`);
  return { w, minerToken };
}

// Mines a solution for the current challenge and claims it; the signature.
async function mineAndClaim(env, w, referrerToken) {
  const { nonce, digest } = await mine(env, w.publicKey);
  const r = await send(env, (await signedTx(env, [claimIx(env, w.publicKey, nonce, digest, referrerToken)], [w])).raw);
  if (!r.result) throw new Error(`claim failed: ${JSON.stringify(r.error)}`);
  return r.result;
}

async function signedTx(env, instructions, signers, feePayer = signers[0].publicKey) {
  const { value } = await env.result('getLatestBlockhash', [{ commitment: 'confirmed' }]);
  const tx = new web3.Transaction({ feePayer, recentBlockhash: value.blockhash });
  tx.add(...instructions);
  tx.sign(...signers);
  return { tx, raw: tx.serialize(), lastValidBlockHeight: value.lastValidBlockHeight };
}

async function send(env, raw, cfg = {}) {
  return env.call('sendTransaction', [Buffer.from(raw).toString('base64'),
    { encoding: 'base64', preflightCommitment: 'confirmed', ...cfg }]);
}

function pda(env, ...seeds) {
  return web3.PublicKey.findProgramAddressSync(seeds.map((s) => Buffer.from(s)), env.programId)[0];
}

function programIx(env, name, args, accounts) {
  const idlIx = env.idl.instructions.find((i) => i.name === name);
  const keys = idlIx.accounts.map((a) => ({
    pubkey: accounts[a.name], isSigner: Boolean(a.signer), isWritable: Boolean(a.writable),
  }));
  return new web3.TransactionInstruction({ programId: env.programId, keys, data: env.coder.instruction.encode(name, args) });
}

function registerIx(env, wallet) {
  return programIx(env, 'register_user', {}, {
    miner_data: pda(env, 'miner_data', wallet.toBuffer()), state: pda(env, 'state'),
    user: wallet, system_program: web3.SystemProgram.programId,
  });
}

function claimIx(env, wallet, nonce, digest, referrerToken) {
  const minerToken = spl.getAssociatedTokenAddressSync(env.mint, wallet);
  const distributor = pda(env, 'distributor');
  return programIx(env, 'claim_reward', { nonce: new anchor.BN(nonce.toString()), digest: Array.from(digest) }, {
    miner: wallet, state: pda(env, 'state'), miner_token: minerToken,
    distributor_token: spl.getAssociatedTokenAddressSync(env.mint, distributor, true),
    distributor_authority: distributor, miner_data: pda(env, 'miner_data', wallet.toBuffer()),
    referrer_token: referrerToken || minerToken, token_program: spl.TOKEN_PROGRAM_ID,
    system_program: web3.SystemProgram.programId,
  });
}

function setReferrerIx(env, wallet, referrer) {
  return programIx(env, 'set_referrer', { referrer }, {
    miner_data: pda(env, 'miner_data', wallet.toBuffer()), miner: wallet, system_program: web3.SystemProgram.programId,
  });
}

// A nonce meeting the current difficulty, found by counting up.
async function mine(env, wallet) {
  const s = await env.result('velkTest_getState');
  const challenge = Buffer.from(s.challenge, 'hex');
  for (let n = 0n; ; n += 1n) {
    const d = powDigest(challenge, wallet.toBuffer(), BigInt(s.blockCount), n);
    if (meetsDifficulty(d, BigInt(s.difficulty))) return { nonce: n, digest: d, state: s };
  }
}

async function tokenAmount(env, account) {
  const r = await env.call('getTokenAccountBalance', [account.toBase58(), { commitment: 'confirmed' }]);
  return r.error ? null : BigInt(r.result.value.amount);
}

async function lamports(env, pk) {
  return (await env.result('getBalance', [pk.toBase58(), { commitment: 'confirmed' }])).value;
}

module.exports = {
  startCluster, spawnCluster, fundedWallet, minerWallet, mineAndClaim, signedTx, send, pda, registerIx, claimIx, setReferrerIx, mine, tokenAmount, lamports, IDL_PATH, clientOf,
};
