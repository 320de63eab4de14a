#!/usr/bin/env node
// Independent answers from @solana/web3.js, @solana/spl-token and @coral-xyz/anchor for the
// C++ unit tests. Reads a JSON list of requests on stdin, prints a JSON list of answers in
// the same order: {"ok": ...} or {"error": "<text>"} per request.
'use strict';
const path = require('path');
const fs = require('fs');
const {
  PublicKey, SystemProgram, ComputeBudgetProgram, Transaction, Message,
} = require('@solana/web3.js');
const spl = require('@solana/spl-token');
const { BorshCoder, BN } = require('@coral-xyz/anchor');

const IDL_PATH = path.join(__dirname, '..', '..', 'resources', 'idl', 'velk.json');
let coder = null;
let idl = null;
function anchorCoder() {
  if (!coder) {
    idl = JSON.parse(fs.readFileSync(IDL_PATH, 'utf8'));
    coder = new BorshCoder(idl);
  }
  return coder;
}

const hex = (buf) => Buffer.from(buf).toString('hex');
const key = (s) => new PublicKey(s);

function ixJson(ix) {
  return {
    programId: ix.programId.toBase58(),
    keys: ix.keys.map((k) => ({ pubkey: k.pubkey.toBase58(), isSigner: k.isSigner, isWritable: k.isWritable })),
    data: hex(ix.data),
  };
}

// JSON values of the C++ side (decimal strings for wide integers, base58 keys, byte
// arrays) into the forms the Anchor coder takes, guided by the IDL type.
function toAnchor(type, v) {
  if (typeof type === 'string') {
    if (/^[ui](64|128)$/.test(type)) return new BN(String(v));
    if (type === 'pubkey' || type === 'publicKey') return new PublicKey(v);
    if (type === 'bytes') return Buffer.from(v);
    return v;
  }
  if (type.array) return v.map((e) => toAnchor(type.array[0], e));
  if (type.vec) return v.map((e) => toAnchor(type.vec, e));
  if (type.option) return v === null ? null : toAnchor(type.option, v);
  if (type.defined) {
    const name = typeof type.defined === 'string' ? type.defined : type.defined.name;
    const def = idl.types.find((t) => t.name === name).type;
    return toAnchorFields(def.fields, v);
  }
  return v;
}
function toAnchorFields(fields, v) {
  const out = {};
  for (const f of fields) out[f.name] = toAnchor(f.type, v[f.name]);
  return out;
}
// Anchor's decoded values back into the C++ side's JSON forms.
function fromAnchor(type, v) {
  if (typeof type === 'string') {
    if (/^[ui](64|128)$/.test(type)) return v.toString();
    if (type === 'pubkey' || type === 'publicKey') return v.toBase58();
    if (type === 'bytes') return Array.from(v);
    return v;
  }
  if (type.array) return Array.from(v).map((e) => fromAnchor(type.array[0], e));
  if (type.vec) return v.map((e) => fromAnchor(type.vec, e));
  if (type.option) return v === null ? null : fromAnchor(type.option, v);
  return v;
}
function accountFields(name) {
  anchorCoder();
  return idl.types.find((t) => t.name === name).type.fields;
}

const ops = {
  find_pda(r) {
    const [addr, bump] = PublicKey.findProgramAddressSync(r.seeds.map((s) => Buffer.from(s, 'hex')), key(r.program));
    return { address: addr.toBase58(), bump };
  },
  on_curve(r) {
    return PublicKey.isOnCurve(Buffer.from(r.bytes, 'hex'));
  },
  ata(r) {
    return spl.getAssociatedTokenAddressSync(key(r.mint), key(r.owner), true).toBase58();
  },
  ata_create_ix(r) {
    return ixJson(spl.createAssociatedTokenAccountInstruction(key(r.payer), key(r.ata), key(r.owner), key(r.mint)));
  },
  system_transfer_ix(r) {
    return ixJson(SystemProgram.transfer({ fromPubkey: key(r.from), toPubkey: key(r.to), lamports: BigInt(r.lamports) }));
  },
  cu_limit_ix(r) {
    return ixJson(ComputeBudgetProgram.setComputeUnitLimit({ units: Number(r.units) }));
  },
  cu_price_ix(r) {
    return ixJson(ComputeBudgetProgram.setComputeUnitPrice({ microLamports: BigInt(r.micro_lamports) }));
  },
  transfer_checked_ix(r) {
    return ixJson(spl.createTransferCheckedInstruction(
      key(r.source), key(r.mint), key(r.destination), key(r.owner), BigInt(r.amount), r.decimals));
  },
  anchor_ix_data(r) {
    const c = anchorCoder();
    const ix = idl.instructions.find((i) => i.name === r.name);
    if (!ix) throw new Error(`no instruction ${r.name}`);
    const args = {};
    for (const a of ix.args) args[a.name] = toAnchor(a.type, r.args[a.name]);
    return hex(c.instruction.encode(r.name, args));
  },
  async anchor_account_encode(r) {
    const c = anchorCoder();
    return hex(await c.accounts.encode(r.type, toAnchorFields(accountFields(r.type), r.value)));
  },
  anchor_account_decode(r) {
    const c = anchorCoder();
    const v = c.accounts.decode(r.type, Buffer.from(r.data, 'hex'));
    const out = {};
    for (const f of accountFields(r.type)) out[f.name] = fromAnchor(f.type, v[f.name]);
    return out;
  },
  decode_tx(r) {
    const buf = Buffer.from(r.base64, 'base64');
    const tx = Transaction.from(buf);
    const msg = Message.from(tx.serializeMessage());
    return {
      verified: tx.verifySignatures(),
      feePayer: tx.feePayer ? tx.feePayer.toBase58() : null,
      recentBlockhash: tx.recentBlockhash,
      signatures: tx.signatures.map((s) => (s.signature ? require('bs58').encode(s.signature) : null)),
      header: msg.header,
      reserialized: tx.serialize({ requireAllSignatures: false, verifySignatures: false }).equals(buf),
      instructions: tx.instructions.map(ixJson),
    };
  },
};

async function main() {
  const input = fs.readFileSync(0, 'utf8');
  const requests = JSON.parse(input);
  const answers = [];
  for (const r of requests) {
    try {
      const op = ops[r.op];
      if (!op) throw new Error(`unknown op ${r.op}`);
      answers.push({ ok: await op(r) });
    } catch (e) {
      answers.push({ error: String(e && e.message ? e.message : e) });
    }
  }
  process.stdout.write(JSON.stringify(answers));
}

main().catch((e) => {
  process.stderr.write(String(e && e.stack ? e.stack : e));
  process.exit(1);
});
