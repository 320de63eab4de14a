#include "core/flows/history_feed.h"

#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "core/chain/tx_fee.h"
#include "core/flows/claim.h"

namespace velk {
namespace {

// Short: the connection waits for it, once.
constexpr auto kGenesisLimit = std::chrono::seconds(3);
constexpr auto kLookupLimit = std::chrono::seconds(10);
constexpr int kRowsPerPass = 50;

// Until the session is no longer the connection's (a disconnect or a new connection).
Awaitable<void> fee_task(FlowEnv env, std::shared_ptr<const ChainSession> session) {
  while (env.state->chain.client() == session->client) {
    std::exception_ptr failure;
    try {
      (void)co_await settle_history_fees(env, session);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure && is_cancellation(failure)) std::rethrow_exception(failure);
    co_await sleep_for(env.config->history_fee_poll);
  }
}

}  // namespace

Awaitable<void> start_history(FlowEnv env, std::shared_ptr<const ChainSession> session) {
  const auto history = env.state->history();
  if (!history) co_return;
  std::string cluster;
  std::exception_ptr failure;
  try {
    const nlohmann::json genesis =
        co_await with_timeout(session->client->call("getGenesisHash", nlohmann::json::array()), kGenesisLimit,
                              "getGenesisHash");
    if (genesis.is_string()) cluster = genesis.get<std::string>();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure && is_cancellation(failure)) std::rethrow_exception(failure);
  if (cluster.empty()) {
    cluster = session->client->url();
    env.log("History: the node did not give its genesis hash" +
                (failure ? " (" + error_text(failure) + ")" : std::string()) + "; rows are kept under " + cluster,
            "WARN");
  }
  history->set_cluster(cluster);
  if (env.loop) env.loop->spawn(fee_task(env, session), "History fees");
}

Awaitable<int> settle_history_fees(FlowEnv env, std::shared_ptr<const ChainSession> session) {
  const auto history = env.state->history();
  if (!history) co_return 0;
  std::vector<TxEntry> rows;
  try {
    rows = history->fee_pending(session->pubkey.to_base58(), history->cluster(), HISTORY_FEE_TRIES, kRowsPerPass);
  } catch (const std::exception& e) {
    env.log(std::string("History: could not read the journal (") + e.what() + ")", "WARN");
    co_return 0;
  }
  int settled = 0;
  for (const TxEntry& row : rows) {
    std::optional<TransactionInfo> tx;
    std::exception_ptr failure;
    try {
      tx = co_await with_timeout(session->client->get_transaction(row.signature), kLookupLimit, "getTransaction");
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      if (is_cancellation(failure)) std::rethrow_exception(failure);
      co_return settled;  // the node is busy or gone: the next pass tries again
    }
    const std::optional<std::uint64_t> fee = tx ? transaction_fee(*tx) : std::nullopt;
    if (!fee) {
      history->fee_missed(row.id);
      continue;
    }
    TxOutcome outcome = TxOutcome::Confirmed;
    std::string text;
    if (!tx->succeeded()) {
      text = render_transaction_error(tx->err);
      outcome = row.kind == TxKind::Claim && classify_claim_failure(text) == ClaimFailure::Stale ? TxOutcome::Stale
                                                                                                 : TxOutcome::Failed;
    }
    history->settle(row.id, *fee, outcome, text);
    ++settled;
  }
  co_return settled;
}

}  // namespace velk
