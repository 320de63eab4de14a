#include "core/flows/history_feed.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/chain/tx_fee.h"
#include "core/flows/claim.h"

namespace velk {
namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// Short: the connection waits for it, once.
constexpr auto kGenesisLimit = std::chrono::seconds(3);
constexpr auto kLookupLimit = std::chrono::seconds(10);
constexpr int kRowsPerBatch = 200;

// Until the session is no longer the connection's (a disconnect or a new
// connection). A row missed by one look waits for the next whole pass, so
// its tries are spread over at least HISTORY_FEE_TRIES polls.
Awaitable<void> fee_task(FlowEnv env, std::shared_ptr<const ChainSession> session) {
  std::int64_t seen = 0;  // the newest row any pass has looked at
  auto next_whole = Clock::now();
  while (env.state->chain.client() == session->client) {
    const bool whole = Clock::now() >= next_whole;
    if (whole) next_whole = Clock::now() + env.config->history_fee_poll;
    std::exception_ptr failure;
    try {
      const FeePass pass = co_await settle_history_fees(env, session, whole ? 0 : seen);
      seen = std::max(seen, pass.last_id);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure && is_cancellation(failure)) std::rethrow_exception(failure);
    co_await sleep_for(std::min(env.config->history_fee_tail_poll, env.config->history_fee_poll));
  }
}

// One batch of rows, shared by the look-ups of a pass (all on one loop thread).
struct Batch {
  std::vector<TxEntry> rows;
  std::size_t next = 0;       // the next row to look up
  bool node_failed = false;   // a look-up failed: the pass ends
  int settled = 0;
};

// Spaces the look-ups' starts: at most `per_second`.
struct StartPacer {
  Clock::duration spacing;
  Clock::time_point next = Clock::now();
  // How long the caller waits before its start.
  Clock::duration take() {
    const auto now = Clock::now();
    const auto at = std::max(now, next);
    next = at + spacing;
    return at - now;
  }
};

void settle_row(HistoryDb& history, const TxEntry& row, const std::optional<TransactionInfo>& tx, Batch& batch) {
  const std::optional<std::uint64_t> fee = tx ? transaction_fee(*tx) : std::nullopt;
  if (!fee) {
    history.fee_missed(row.id);
    return;
  }
  TxOutcome outcome = TxOutcome::Confirmed;
  std::string text;
  if (!tx->succeeded()) {
    text = render_transaction_error(tx->err);
    outcome = row.kind == TxKind::Claim && classify_claim_failure(text) == ClaimFailure::Stale ? TxOutcome::Stale
                                                                                               : TxOutcome::Failed;
  }
  history.settle(row.id, *fee, outcome, text);
  ++batch.settled;
}

// One of the look-ups in flight: takes rows of the batch until none is left.
// `batch` and `pacer` live in the caller's frame, which awaits this one.
Awaitable<void> look_up_rows(std::shared_ptr<const ChainSession> session, std::shared_ptr<HistoryDb> history,
                             Batch& batch, StartPacer& pacer) {
  while (!batch.node_failed && batch.next < batch.rows.size()) {
    const TxEntry& row = batch.rows[batch.next++];
    if (const auto wait = pacer.take(); wait > Clock::duration::zero()) co_await sleep_for(wait);
    if (batch.node_failed) co_return;
    std::optional<TransactionInfo> tx;
    std::exception_ptr failure;
    try {
      tx = co_await with_timeout(session->client->get_transaction(row.signature), kLookupLimit, "getTransaction");
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      if (is_cancellation(failure)) std::rethrow_exception(failure);
      batch.node_failed = true;  // the node is busy or gone: the next pass tries again
      co_return;
    }
    settle_row(*history, row, tx, batch);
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

Awaitable<FeePass> settle_history_fees(FlowEnv env, std::shared_ptr<const ChainSession> session,
                                       std::int64_t after_id) {
  FeePass out;
  out.last_id = after_id;
  const auto history = env.state->history();
  if (!history) co_return out;
  const FlowConfig& cfg = *env.config;
  const std::string wallet = session->pubkey.to_base58();
  const std::string cluster = history->cluster();
  const int parallel = std::max(1, cfg.history_fee_parallel);
  StartPacer pacer{std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) /
                   std::max(1, cfg.history_fee_rate)};
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    Batch batch;
    try {
      batch.rows = history->fee_pending(wallet, cluster, HISTORY_FEE_TRIES, kRowsPerBatch, out.last_id);
    } catch (const std::exception& e) {
      env.log(std::string("History: could not read the journal (") + e.what() + ")", "WARN");
      co_return out;
    }
    if (batch.rows.empty()) co_return out;
    using Op = decltype(asio::co_spawn(ex, look_up_rows(session, history, batch, pacer), asio::deferred));
    std::vector<Op> lookups;
    const int n = std::min<int>(parallel, static_cast<int>(batch.rows.size()));
    for (int i = 0; i < n; ++i)
      lookups.push_back(asio::co_spawn(ex, look_up_rows(session, history, batch, pacer), asio::deferred));
    auto [order, errors] = co_await asio::experimental::make_parallel_group(std::move(lookups))
                               .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    (void)order;
    // Only a cancellation leaves a look-up with a failure.
    for (const auto& e : errors)
      if (e) std::rethrow_exception(e);
    out.settled += batch.settled;
    // Rows a failure left unlooked are the next whole pass's.
    out.last_id = batch.rows[std::min(batch.next, batch.rows.size()) - 1].id;
    if (batch.node_failed || static_cast<int>(batch.rows.size()) < kRowsPerBatch) co_return out;
  }
}

}  // namespace velk
