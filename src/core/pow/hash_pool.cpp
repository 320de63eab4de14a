#include "core/pow/hash_pool.h"

#include <algorithm>
#include <utility>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/pow/pow_batch.h"

namespace velk {

namespace {

// Attempts between two publications of a thread's count; about 0.1 ms of work.
constexpr std::uint64_t kPublishEvery = 2048;
// Solutions kept for the search; more would all be for one challenge anyway.
constexpr std::size_t kMaxSolutions = 64;

}  // namespace

void lower_hashing_thread_priority() {
#ifdef __linux__
  // SCHED_BATCH at nice 19: a normal thread that wakes (the GUI, the worker
  // loop, the desktop) preempts a hashing thread at once and a busy one
  // keeps about 98% of a shared core. Not SCHED_IDLE: the scheduler counts a
  // core that runs only SCHED_IDLE threads as idle when it places a waking
  // thread, so after every pause the hashing threads piled up two and three
  // to a core while others stood idle, and lost a third of their rate on a
  // busy machine until the load balancer spread them again.
  sched_param param{};
  param.sched_priority = 0;
  (void)pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
#endif
}

HashPool::HashPool(int threads, std::atomic<std::uint64_t>& attempts) : attempts_(attempts) {
  const int n = std::max(1, threads);
  // Resolved here, so that a kernel that failed its check is the caller's
  // error and not an exception inside a thread.
  const PowKernel& kernel = pow_kernel();
  for (int i = 0; i < n; ++i) workers_.push_back(std::make_unique<Worker>());
  NonceSource stream;  // one random seed, then a disjoint stretch per thread
  threads_.reserve(n);
  try {
    for (int i = 0; i < n; ++i) {
      threads_.emplace_back(&HashPool::run, this, i, stream, &kernel);
      stream.jump();
    }
  } catch (...) {
    stop();  // the threads already started must not outlive the failure
    throw;
  }
}

HashPool::~HashPool() { stop(); }

void HashPool::set_job(std::shared_ptr<const PowJob> job) {
  {
    std::lock_guard l(m_);
    epoch_.store(job ? job->epoch : 0, std::memory_order_relaxed);
    job_ = std::move(job);
  }
  wake_.notify_all();
}

void HashPool::pause() {
  std::unique_lock l(m_);
  paused_.store(true, std::memory_order_relaxed);
  idle_.wait(l, [&] { return active_ == 0; });
}

void HashPool::resume() {
  {
    std::lock_guard l(m_);
    paused_.store(false, std::memory_order_relaxed);
  }
  wake_.notify_all();
}

std::optional<PowSolution> HashPool::take_solution() {
  std::lock_guard l(m_);
  if (solutions_.empty()) return std::nullopt;
  PowSolution s = solutions_.front();
  solutions_.pop_front();
  return s;
}

void HashPool::stop() {
  {
    std::lock_guard l(m_);
    stopping_.store(true, std::memory_order_relaxed);
  }
  wake_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

std::vector<std::uint64_t> HashPool::per_thread_attempts() const {
  std::vector<std::uint64_t> out;
  for (const auto& w : workers_) out.push_back(w->done.load());
  return out;
}

void HashPool::run(int index, NonceSource nonces, const PowKernel* kernel) {
  lower_hashing_thread_priority();
  PowBatch batch(*kernel);
  Worker& me = *workers_[index];
  for (;;) {
    std::shared_ptr<const PowJob> job;
    {
      std::unique_lock l(m_);
      wake_.wait(l, [&] {
        return stopping_.load(std::memory_order_relaxed) || (!paused_.load(std::memory_order_relaxed) && job_);
      });
      if (stopping_.load(std::memory_order_relaxed)) return;
      job = job_;
      ++active_;
    }
    const std::uint64_t epoch = job->epoch;
    // Hashes under this job until it is replaced, a pause or the stop, which
    // are checked before every kernel call (a few attempts at most). The
    // mutex is taken only for a solution and when leaving.
    std::uint64_t n = 0;
    while (epoch_.load(std::memory_order_relaxed) == epoch && !paused_.load(std::memory_order_relaxed) &&
           !stopping_.load(std::memory_order_relaxed)) {
      batch.fill(job->context, nonces);
      n += batch.size();
      for (const PowAttempt& a : batch) {
        if (!job->target.accepts(a.digest)) continue;
        std::lock_guard l(m_);
        if (solutions_.size() >= kMaxSolutions) solutions_.pop_front();
        solutions_.push_back(PowSolution{epoch, a.nonce, a.digest});
      }
      if (n >= kPublishEvery) {
        me.done.fetch_add(n, std::memory_order_relaxed);
        attempts_.fetch_add(n, std::memory_order_relaxed);
        n = 0;
      }
    }
    // Published before the thread counts as idle: pause() returns with every count in.
    me.done.fetch_add(n, std::memory_order_relaxed);
    attempts_.fetch_add(n, std::memory_order_relaxed);
    {
      std::lock_guard l(m_);
      if (--active_ == 0) idle_.notify_all();
    }
  }
}

}  // namespace velk
