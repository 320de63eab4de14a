#include "core/flows/threaded_search.h"

#include <optional>
#include <utility>

#include "core/flows/mining.h"
#include "core/flows/mining_text.h"
#include "core/flows/search_reading.h"
#include "core/pow/hash_pool.h"
#include "core/util/clock.h"

namespace velk {

Awaitable<void> threaded_search(FlowEnv env, std::shared_ptr<const ChainSession> session, ClaimAccounts accounts,
                                Bytes address, int threads, double hashing_start, std::string* where) {
  AppState& st = *env.state;
  const FlowConfig& cfg = *env.config;
  const double progress_every = std::chrono::duration<double>(cfg.progress_every).count();
  // Attempts of this run: the counter was reset by the start and only this
  // run's threads add to it.
  const std::uint64_t base = st.counters.attempts.load();
  std::uint64_t last_multiple = 0;  // of YIELD_EVERY, last looked at

  // Joined on every way out of this frame, cancellation included.
  HashPool pool(threads, st.counters.attempts);
  std::uint64_t seen_version = ~std::uint64_t{0};
  Bytes challenge;
  bool workable = false;

  for (;;) {
    const std::uint64_t version = st.state_version.load();
    if (version != seen_version) {
      seen_version = version;
      const SearchReading r = take_search_reading(env);
      if (r.finished) {
        env.log("🏁 Mining stopped: jackpot mined, no further rewards.", "INFO");
        co_return;
      }
      challenge = r.challenge;
      workable = r.workable();
      // The epoch is the reading's version: a solution names the reading it came from.
      pool.set_job(workable ? std::make_shared<const PowJob>(PowJob{version, PowContext(challenge, address, r.block),
                                                                    pow_target_for(r.difficulty)})
                            : nullptr);
    }

    // Progress: the first multiple of YIELD_EVERY at least progress_every after the last line.
    const std::uint64_t total = st.counters.attempts.load() - base;
    const std::uint64_t multiple = total / YIELD_EVERY * YIELD_EVERY;
    if (multiple > last_multiple) {
      last_multiple = multiple;
      const double now = monotonic_seconds();
      if (now - st._last_prog_log >= progress_every) {
        const double elapsed = now - hashing_start;
        if (elapsed > 0) st.hashrate = static_cast<double>(total) / elapsed;
        env.log(progress_line(multiple), "INFO");
        st._last_prog_log = now;
      }
    }

    if (auto s = pool.take_solution(); s && workable && s->epoch == seen_version) {
      if (st.in_flight.load() || st.last_submitted_challenge() == challenge) {
        request_stats_refresh(env);
        continue;
      }
      st.counters.found.fetch_add(1);
      st.in_flight = true;
      st.set_last_submitted_challenge(challenge);
      // No hashing while the claim runs; the count is exact once the threads have stopped.
      pool.pause();
      env.log("🎉 Nonce found! " + std::to_string(s->nonce) + " (Attempts: " +
                  std::to_string(st.counters.attempts.load() - base) + ")",
              "INFO");
      request_stats_refresh(env);
      if (where) *where = "claim";
      struct Resume {
        HashPool& p;
        ~Resume() { p.resume(); }
      };
      {
        Resume resume{pool};
        const ClaimOutcome outcome = co_await _claim_reward(env, session, accounts, s->nonce, s->digest);
        (void)outcome;  // both outcomes go on at once here: the threads did the hashing
      }
      if (where) *where = "search loop";
      continue;
    }
    // The task waits here; the threads hash meanwhile. A cancellation lands in this wait.
    co_await sleep_for(cfg.thread_poll);
  }
}

}  // namespace velk
