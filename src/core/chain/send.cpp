/*
 * Sends instructions as one signed transaction, in layers: send_and_confirm calls
 * send_instructions, which fetches a blockhash and hands it to sign_and_send. The blockhash's last
 * valid block height travels along with the signature, because confirmation needs it to tell when
 * the transaction can no longer land.
 */
#include "core/chain/send.h"

#include <span>
#include <utility>

#include "core/solana/transaction.h"

namespace velk {

Awaitable<std::string> sign_and_send(ChainContext ctx, std::vector<Instruction> instructions,
                                     LatestBlockhash blockhash) {
  const Transaction tx = build_signed_transaction(std::span<const Instruction>(instructions), ctx.wallet,
                                                  blockhash.bytes);
  Bytes wire = tx.serialize();
  std::string signature = co_await ctx.client.send_transaction(std::move(wire));
  co_return signature;
}

Awaitable<SentTransaction> send_instructions(ChainContext ctx, std::vector<Instruction> instructions) {
  LatestBlockhash blockhash = co_await ctx.client.get_latest_blockhash();
  // Read out first, since the blockhash is moved away in the next statement.
  const std::uint64_t last_valid = blockhash.last_valid_block_height;
  std::string signature = co_await sign_and_send(ctx, std::move(instructions), std::move(blockhash));
  co_return SentTransaction{std::move(signature), last_valid};
}

Awaitable<SendOutcome> send_and_confirm(ChainContext ctx, std::vector<Instruction> instructions,
                                        ConfirmTiming timing) {
  SentTransaction sent = co_await send_instructions(ctx, std::move(instructions));
  // The signature is copied into the call, not moved, because the outcome below still needs it.
  const bool confirmed = co_await _confirm_sig_quick(ctx.client, sent.signature, sent.last_valid_block_height, timing);
  co_return SendOutcome{std::move(sent.signature), sent.last_valid_block_height, confirmed};
}

}  // namespace velk
