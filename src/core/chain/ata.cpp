#include "core/chain/ata.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/chain/send.h"
#include "core/history/tx_note.h"
#include "core/rpc/rpc_client.h"
#include "core/solana/programs.h"

namespace velk {
namespace {

// Creation, steps after the existence check; failures go to _ensure_ata.
Awaitable<void> create_ata(ChainContext ctx, Pubkey owner, Pubkey mint, Pubkey ata, AtaLimits limits) {
  std::vector<Instruction> ixs{create_associated_token_account(ctx.pubkey(), owner, mint)};
  TxNote note = ctx.note ? ctx.note->another(TxKind::TokenAccount) : TxNote();
  note.draft().recipient = owner.to_base58();
  ChainContext noted = ctx;
  noted.note = note.active() ? &note : nullptr;
  LatestBlockhash blockhash =
      co_await with_timeout(ctx.client.get_latest_blockhash(), limits.blockhash, "Blockhash for the ATA");
  SignedTransaction tx = sign_instructions(ctx, ixs, blockhash);
  const std::string signature =
      co_await with_timeout(send_signed(noted, tx.signature, tx.wire), limits.send, "ATA send");
  log_to(ctx.log, "DEBUG: ATA tx submitted: " + signature, "DEBUG");
  // Only its time limit matters here: whether the account exists decides.
  // Named, not a temporary: GCC 12 destroys aggregate temporaries of a co_await twice.
  SentTransaction sent;
  sent.signature = signature;
  sent.last_valid_block_height = blockhash.last_valid_block_height;
  sent.wire = std::move(tx.wire);
  const bool confirmed = co_await with_timeout(confirm_sent(ctx, std::move(sent), limits.confirm_timing),
                                               limits.confirm, "ATA confirmation");
  note.outcome(confirmed ? TxOutcome::Confirmed : TxOutcome::NotConfirmed);
  const bool seen = co_await with_timeout(_wait_for_account(ctx.client, ata, limits.appear, limits.appear_interval),
                                          limits.appear_step, "ATA wait");
  if (!seen) throw Error("ATA not confirmed in time");
}

// Logs a failed creation; a cancellation is no failure and is not logged.
void log_creation_failure(const LogSink& log, const std::exception_ptr& failure) {
  if (is_cancellation(failure)) return;
  try {
    std::rethrow_exception(failure);
  } catch (const TimeoutError&) {
    log_to(log, "❌ ATA creation timed out", "ERROR");
  } catch (...) {
    log_to(log, "❌ ATA creation failed: " + error_text(failure), "ERROR");
  }
}

// The node refused the creation because the very same transaction got there
// first.
bool made_by_a_twin(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const RpcError& e) {
    return says_already_processed(e);
  } catch (...) {
    return false;
  }
}

}  // namespace

Awaitable<Pubkey> _ensure_ata(ChainContext ctx, Pubkey owner, Pubkey mint, AtaLimits limits) {
  const Pubkey ata = get_associated_token_address(owner, mint);

  try {
    const auto existing = co_await with_timeout(ctx.client.get_account_info(ata), limits.check, "ATA check");
    if (existing) co_return ata;
  } catch (const TimeoutError&) {
    log_to(ctx.log, "⚠️ ATA check timed out", "WARN");
  }

  std::exception_ptr failure;
  try {
    co_await create_ata(ctx, owner, mint, ata, limits);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    log_to(ctx.log, "🔧 ATA created: " + ata.to_base58(), "INFO");
    co_return ata;
  }
  // Another task of this wallet (the balance loop, the search's set-up) can
  // create the same account at the same moment, with the very same
  // transaction: the node then refuses this one as already processed. The
  // account that transaction makes is this one's result.
  if (!is_cancellation(failure) && made_by_a_twin(failure)) {
    bool seen = false;
    try {
      seen = co_await with_timeout(_wait_for_account(ctx.client, ata, limits.appear, limits.appear_interval),
                                   limits.appear_step, "ATA wait");
    } catch (...) {
      if (is_cancellation(std::current_exception())) throw;
    }
    if (seen) {
      log_to(ctx.log, "DEBUG: ATA created by a concurrent request: " + ata.to_base58(), "DEBUG");
      co_return ata;
    }
  }
  log_creation_failure(ctx.log, failure);
  std::rethrow_exception(failure);
}

}  // namespace velk
