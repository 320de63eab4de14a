#include "core/flows/fees_paid.h"

#include <exception>
#include <utility>

#include "core/flows/claim.h"
#include "core/flows/fees_auto.h"

namespace velk {
namespace {

std::optional<std::uint64_t> fee_of(const TransactionInfo& tx) {
  const auto meta = tx.raw.find("meta");
  if (meta == tx.raw.end() || !meta->is_object()) return std::nullopt;
  const auto fee = meta->find("fee");
  if (fee == meta->end() || !fee->is_number_unsigned()) return std::nullopt;
  return fee->get<std::uint64_t>();
}

Awaitable<void> fee_report(FlowEnv env, std::shared_ptr<const ChainSession> session, std::string signature,
                           std::atomic<std::uint64_t>* total, FeeReadPacing pacing) {
  const std::optional<std::uint64_t> fee = co_await read_fee_paid(*session->client, signature, pacing);
  if (!fee) {
    env.log("DEBUG: fee of " + signature + " not read", "DEBUG");
    co_return;
  }
  if (total) total->fetch_add(*fee);
  env.log("💸 Fee paid: " + sol_text(*fee) + " SOL", "INFO");
  if (total) request_stats_refresh(env);
}

}  // namespace

Awaitable<std::optional<std::uint64_t>> read_fee_paid(RpcClient& client, std::string signature,
                                                      FeeReadPacing pacing) {
  for (int i = 0; i < pacing.tries; ++i) {
    if (i > 0) co_await sleep_for(pacing.interval);
    std::optional<std::uint64_t> fee;
    try {
      const auto tx = co_await client.get_transaction(signature);
      if (tx) fee = fee_of(*tx);
    } catch (...) {
      if (is_cancellation(std::current_exception())) throw;
    }
    if (fee) co_return fee;
  }
  co_return std::nullopt;
}

void report_fee_paid(const FlowEnv& env, std::shared_ptr<const ChainSession> session, std::string signature,
                     std::atomic<std::uint64_t>* total, FeeReadPacing pacing) {
  if (!env.loop || !session) return;
  (void)env.loop->spawn(fee_report(env, std::move(session), std::move(signature), total, pacing), "Fee read");
}

}  // namespace velk
