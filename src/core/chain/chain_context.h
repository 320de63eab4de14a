#pragma once
// What the chain operations of the core need from the wallet's connection:
// the RPC client, the wallet's keypair (fee payer and only signer) and where
// log lines go. The client and the keypair are referenced, not owned: they
// must outlive every task that uses the context (the connection clears them
// only after the worker thread has ended).
#include "core/rpc/rpc_client.h"
#include "core/solana/keypair.h"
#include "core/solana/pubkey.h"
#include "core/util/log_sink.h"

namespace velk {

class TxNote;

struct ChainContext {
  RpcClient& client;
  const Keypair& wallet;
  LogSink log;
  // The history's row of what this context sends, when it keeps one; the
  // caller's, alive while the send runs.
  TxNote* note = nullptr;

  const Pubkey& pubkey() const { return wallet.pubkey(); }
};

}  // namespace velk
