#include "core/flows/threaded_search.h"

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
  SearchPath path(env);

  for (;;) {
    switch (path.refresh()) {
      case SearchPath::Step::Finished:
        co_return;
      case SearchPath::Step::NewJob: {
        // A solution names the job it came from; a reading that repeats the
        // inputs keeps the job, so the threads go on and no solution is lost.
        const SearchReading& r = path.reading();
        pool.set_job(path.workable() ? std::make_shared<const PowJob>(PowJob{
                                           path.job(), PowContext(r.challenge, address, r.block), path.target()})
                                     : nullptr);
        break;
      }
      case SearchPath::Step::Same:
        break;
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

    if (auto s = pool.take_solution(); s && path.workable() && s->epoch == path.job()) {
      if (!path.may_claim()) continue;
      // No hashing while the claim runs; the count is exact once the threads have stopped.
      pool.pause();
      path.found(s->nonce, st.counters.attempts.load() - base);
      struct Resume {
        HashPool& p;
        ~Resume() { p.resume(); }
      };
      {
        Resume resume{pool};
        const ClaimOutcome outcome = co_await path.claim(session, accounts, s->nonce, s->digest, where);
        (void)outcome;  // both outcomes go on at once here: the threads did the hashing
      }
      continue;
    }
    // The task waits here; the threads hash meanwhile. A cancellation lands in this wait.
    co_await sleep_for(cfg.thread_poll);
  }
}

}  // namespace velk
