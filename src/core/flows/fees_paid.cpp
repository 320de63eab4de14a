#include "core/flows/fees_paid.h"

#include <exception>
#include <utility>

#include "core/chain/tx_fee.h"
#include "core/flows/claim.h"
#include "core/flows/fees_auto.h"

namespace velk {
namespace {

Awaitable<void> fee_report(FlowEnv env, std::shared_ptr<const ChainSession> session, std::string signature,
                           ShareCounters* counters, std::uint64_t run, FeeReadPacing pacing) {
  const std::optional<std::uint64_t> fee = co_await read_fee_paid(*session->client, signature, pacing);
  if (!fee) {
    env.log("DEBUG: fee of " + signature + " not read", "DEBUG");
    co_return;
  }
  if (counters) counters->add_fee(run, *fee);
  env.log("💸 Fee paid: " + sol_text(*fee) + " SOL", "INFO");
  if (counters) request_stats_refresh(env);
}

}  // namespace

Awaitable<std::optional<std::uint64_t>> read_fee_paid(RpcClient& client, std::string signature,
                                                      FeeReadPacing pacing) {
  for (int i = 0; i < pacing.tries; ++i) {
    if (i > 0) co_await sleep_for(pacing.interval);
    std::optional<std::uint64_t> fee;
    try {
      const auto tx = co_await client.get_transaction(signature);
      if (tx) fee = transaction_fee(*tx);
    } catch (...) {
      if (is_cancellation(std::current_exception())) throw;
    }
    if (fee) co_return fee;
  }
  co_return std::nullopt;
}

void report_fee_paid(const FlowEnv& env, std::shared_ptr<const ChainSession> session, std::string signature,
                     ShareCounters* counters, FeeReadPacing pacing) {
  if (!env.loop || !session) return;
  const std::uint64_t run = counters ? counters->run() : 0;
  (void)env.loop->spawn(fee_report(env, std::move(session), std::move(signature), counters, run, pacing),
                        "Fee read");
}

}  // namespace velk
