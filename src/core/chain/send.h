#pragma once
// The one way every transaction is sent: the latest blockhash at the
// client's commitment, a legacy message of the caller's instructions with the
// wallet as fee payer, signed by the wallet alone, sent with preflight, then
// confirmed with _confirm_sig_quick while the same bytes are sent again
// (confirm_rebroadcasting). Nothing here signs a second version of a
// transaction: only one of two versions may ever land.
#include <cstdint>
#include <string>
#include <vector>

#include "core/chain/chain_context.h"
#include "core/chain/confirm.h"
#include "core/chain/rebroadcast.h"
#include "core/rpc/rpc_client.h"
#include "core/solana/instruction.h"
#include "core/worker/worker_loop.h"

namespace velk {

struct SentTransaction {
  std::string signature;                    // base58, as sendTransaction returned it
  std::uint64_t last_valid_block_height = 0;  // of the blockhash the message carries
  Bytes wire;                               // the signed transaction as sent
};

// A signed transaction, not sent yet.
struct SignedTransaction {
  std::string signature;  // base58 of its first signature
  Bytes wire;
};

struct SendOutcome {
  std::string signature;
  std::uint64_t last_valid_block_height = 0;
  bool confirmed = false;  // _confirm_sig_quick's verdict
};

// The message over `blockhash`, signed with the wallet. Too large a
// transaction fails here.
SignedTransaction sign_instructions(const ChainContext& ctx, const std::vector<Instruction>& instructions,
                                    const LatestBlockhash& blockhash);

// Sends signed bytes once, with preflight. The history's row of ctx.note is
// written first, so a kill after the send still finds it; a refusal by the
// node is noted as such.
Awaitable<std::string> send_signed(ChainContext ctx, std::string signature, Bytes wire);

// Builds the message over `blockhash`, signs it with the wallet and sends it.
// A failed preflight fails with the node's text (RpcError). Too large a
// transaction fails before anything is sent.
Awaitable<std::string> sign_and_send(ChainContext ctx, std::vector<Instruction> instructions,
                                     LatestBlockhash blockhash);

// Confirmation of a sent transaction, re-sending its bytes meanwhile:
// _confirm_sig_quick's verdict.
Awaitable<bool> confirm_sent(ChainContext ctx, SentTransaction sent, ConfirmTiming timing = {});
// The same, with how the wait ended.
Awaitable<Landing> confirm_sent_landing(ChainContext ctx, SentTransaction sent, ConfirmTiming timing = {});

// Steps up to the send: fetches the blockhash, signs and sends with preflight.
Awaitable<SentTransaction> send_instructions(ChainContext ctx, std::vector<Instruction> instructions);

// The whole recipe. Sending failures propagate; an unconfirmed transaction is
// no failure but `confirmed` false.
Awaitable<SendOutcome> send_and_confirm(ChainContext ctx, std::vector<Instruction> instructions,
                                        ConfirmTiming timing = {});

}  // namespace velk
