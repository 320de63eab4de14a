// The search task of a mining run.
#include "core/async/step.h"
#include "core/flows/mining.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "core/anchor/velk_program.h"
#include "core/flows/claim.h"
#include "core/flows/mining_text.h"
#include "core/flows/search_hasher.h"
#include "core/flows/search_reading.h"
#include "core/flows/threaded_search.h"
#include "core/pow/pow_kernel.h"
#include "core/util/clock.h"

namespace velk {
namespace {

using Clock = std::chrono::steady_clock;

// Attempts are counted here and published to the shared counter in batches
// (at every pass through the loop), so the hot loop touches no shared line.
class AttemptCount {
 public:
  explicit AttemptCount(std::atomic<std::uint64_t>& shared) : shared_(shared) {}
  std::uint64_t total() const noexcept { return total_; }
  void add_one() noexcept { ++total_; }
  void publish() noexcept {
    // Only the difference since the last publish is added, so repeated calls never count an
    // attempt twice: with 12 counted and 10 published it adds 2, and a second call adds nothing.
    if (total_ != published_) {
      shared_.fetch_add(total_ - published_, std::memory_order_relaxed);
      published_ = total_;
    }
  }

 private:
  std::atomic<std::uint64_t>& shared_;
  std::uint64_t total_ = 0;
  std::uint64_t published_ = 0;
};

}  // namespace

Awaitable<void> _mine_loop(FlowEnv env, std::uint64_t run_id) {
  AppState& st = *env.state;
  const FlowConfig& cfg = *env.config;
  AttemptCount count(st.counters.attempts);
  std::string where = "set-up: program load";
  bool stopped = false;  // the run ended while setting up
  const auto run = co_await run_step([&]() -> Awaitable<void> {
    const auto session = st.chain.session();
    if (!session) throw Error("Wallet not connected");
    if (!env.loop) throw Error("Worker loop not running");

    // Set-up, each step finished before the next.
    const ClaimAccounts acc = co_await prepare_claim_accounts(env, session, &where);

    where = "set-up: refresh loop start";
    // A Stop during the set-up may not have reached us yet: no refresh loop for a run that is over.
    if (st.current_run.load() != run_id) {
      stopped = true;
    } else {
      st.set_refresh_future(env.loop->spawn(_refresh_loop(env, acc.program, acc.state, run_id), "Refresh loop"));
      where = "set-up: waiting for the mining state";
      while (!st.state_ready.load()) co_await sleep_for(cfg.state_wait_poll);
    }

    if (!stopped) {
      where = "search loop";
      const Bytes address(session->pubkey.view().begin(), session->pubkey.view().end());
      const double hashing_start = monotonic_seconds();
      st.hashing_start = hashing_start;
      st.hashrate = 0.0;
      auto last_timed_yield = Clock::now();
      const auto progress_every = std::chrono::duration<double>(cfg.progress_every).count();

      const int threads = std::max(1, st.mining_threads.load());
      env.log("⛏️ Hashing with " + std::string(pow_kernel().name) + " on " + std::to_string(threads) + " thread(s)",
              "INFO");
      if (threads > 1)
        co_await threaded_search(env, session, acc, address, threads, hashing_start, &where);

      SearchHasher hasher;
      SearchPath path(env);
      YieldPoint yp;
      std::uint64_t until_progress = YIELD_EVERY;
      int until_clock = YieldPoint::kClockEvery;

      // One thread: the search hashes on the worker loop itself.
      while (threads == 1) {
        const SearchPath::Step step = path.refresh();
        if (step == SearchPath::Step::Finished) break;
        if (step == SearchPath::Step::NewJob && path.workable())
          hasher.set_inputs(path.reading().challenge, address, path.reading().block);
        if (!path.workable()) {
          count.publish();
          co_await sleep_for(cfg.no_work_poll);
          continue;
        }

        const SearchHasher::Attempt& a = hasher.next();
        count.add_one();
        if (--until_progress == 0) {
          until_progress = YIELD_EVERY;
          const double now = monotonic_seconds();
          if (now - st._last_prog_log >= progress_every) {
            const double elapsed = now - hashing_start;
            if (elapsed > 0) st.hashrate = static_cast<double>(count.total()) / elapsed;
            env.log(progress_line(count.total()), "INFO");
            st._last_prog_log = now;
          }
          count.publish();
          co_await yp.pass();
        }
        if (--until_clock == 0) {
          until_clock = YieldPoint::kClockEvery;
          const auto now = Clock::now();
          if (now - last_timed_yield >= YIELD_MIN_INTERVAL) {
            count.publish();
            co_await yp.pass();
            last_timed_yield = now;
          }
        }

        if (path.target().accepts(a.digest)) {
          if (!path.may_claim()) continue;
          const std::uint64_t nonce = a.nonce;
          const Hash32 digest = a.digest;
          count.publish();
          path.found(nonce, count.total());
          const ClaimOutcome outcome = co_await path.claim(session, acc, nonce, digest, &where);
          if (outcome == ClaimOutcome::InsufficientBalance) continue;
        }
        if (yp.due()) {
          count.publish();
          co_await yp.pass();
        }
      }
    }
  }(), OnCancel::Keep);
  count.publish();
  if (stopped || run.cancelled()) {
    env.log("🛑 Mining loop cancelled", "INFO");
    co_return;
  }
  if (run.ok()) co_return;
  env.log("❌ Miner crash: " + run.error() + "\n  at _mine_loop, " + where +
              " (attempts: " + std::to_string(st.counters.attempts.load()) + ")",
          "ERROR");
  env.report(MiningEnd{MiningEnd::Cause::Crashed});
}

}  // namespace velk
