#include "core/chain/send.h"

#include <exception>
#include <span>
#include <utility>

#include "core/history/tx_note.h"
#include "core/solana/transaction.h"

namespace velk {
namespace {

// A node's refusal means nothing landed; a lost answer, or a twin that got
// there first, leaves the row for the chain's record to settle.
void note_send_failure(TxNote& note, const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const RpcError& e) {
    if (!says_already_processed(e)) note.refused(e.what());
  } catch (...) {
  }
}

}  // namespace

Awaitable<std::string> send_signed(ChainContext ctx, std::string signature, Bytes wire) {
  if (ctx.note) ctx.note->sending(signature);
  std::string sent;
  std::exception_ptr failure;
  try {
    sent = co_await ctx.client.send_transaction(std::move(wire));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (ctx.note) note_send_failure(*ctx.note, failure);
    std::rethrow_exception(failure);
  }
  co_return sent;
}

SignedTransaction sign_instructions(const ChainContext& ctx, const std::vector<Instruction>& instructions,
                                    const LatestBlockhash& blockhash) {
  const Transaction tx = build_signed_transaction(std::span<const Instruction>(instructions), ctx.wallet,
                                                  blockhash.bytes);
  return SignedTransaction{tx.signature_base58(), tx.serialize()};
}

Awaitable<std::string> sign_and_send(ChainContext ctx, std::vector<Instruction> instructions,
                                     LatestBlockhash blockhash) {
  SignedTransaction tx = sign_instructions(ctx, instructions, blockhash);
  std::string signature = co_await send_signed(ctx, std::move(tx.signature), std::move(tx.wire));
  co_return signature;
}

Awaitable<SentTransaction> send_instructions(ChainContext ctx, std::vector<Instruction> instructions) {
  LatestBlockhash blockhash = co_await ctx.client.get_latest_blockhash();
  SignedTransaction tx = sign_instructions(ctx, instructions, blockhash);
  std::string signature = co_await send_signed(ctx, tx.signature, tx.wire);
  co_return SentTransaction{std::move(signature), blockhash.last_valid_block_height, std::move(tx.wire)};
}

Awaitable<Landing> confirm_sent_landing(ChainContext ctx, SentTransaction sent, ConfirmTiming timing) {
  // Without the bytes (a caller that sent them itself) there is nothing to send again.
  if (sent.wire.empty()) {
    Landing l;
    l.confirmed = co_await _confirm_sig_quick(ctx.client, sent.signature, sent.last_valid_block_height, timing);
    l.landed = l.confirmed;
    co_return l;
  }
  Landing landing = co_await confirm_rebroadcasting(ctx, std::move(sent.wire), std::move(sent.signature),
                                                    sent.last_valid_block_height, timing);
  co_return landing;
}

Awaitable<bool> confirm_sent(ChainContext ctx, SentTransaction sent, ConfirmTiming timing) {
  const Landing landing = co_await confirm_sent_landing(std::move(ctx), std::move(sent), timing);
  co_return landing.confirmed;
}

Awaitable<SendOutcome> send_and_confirm(ChainContext ctx, std::vector<Instruction> instructions,
                                        ConfirmTiming timing) {
  SentTransaction sent = co_await send_instructions(ctx, std::move(instructions));
  SendOutcome out{sent.signature, sent.last_valid_block_height, false};
  out.confirmed = co_await confirm_sent(ctx, std::move(sent), timing);
  co_return out;
}

}  // namespace velk
