#pragma once
// Hashing threads for a search that uses more than one core. The search task
// stays the one place that reads the chain state and claims: it hands the
// pool one immutable job per reading of the state, and takes the solutions
// the threads found for that job.
//
// Rules the pool keeps:
// - every attempt uses one job, read whole; a new job is seen by every thread
//   before its next kernel call (a few attempts at most: the epoch is checked
//   before each), and a
//   solution carries the epoch of the job it was found for;
// - the threads draw from disjoint stretches of one random nonce sequence;
// - `attempts` receives every thread's attempts (in small batches, so it may
//   lag the threads by at most one batch each until they pause or stop);
// - pause() holds every thread before its next attempt (no hashing while a
//   claim runs), stop() ends and joins them all; the destructor stops.
// The threads run below normal scheduling priority.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/crypto/sha256.h"
#include "core/pow/nonce_source.h"
#include "core/pow/pow_kernel.h"
#include "core/pow/pow_context.h"
#include "core/pow/pow_target.h"
#include "core/util/bytes.h"

namespace velk {

struct PowJob {
  std::uint64_t epoch = 0;  // the reading of the state this job comes from
  PowContext context;
  PowTarget target;
};

struct PowSolution {
  std::uint64_t epoch = 0;
  std::uint64_t nonce = 0;
  Hash32 digest{};
};

// Puts the calling thread below normal scheduling priority, as every
// hashing thread runs.
void lower_hashing_thread_priority();

class HashPool {
 public:
  // Starts `threads` threads (at least 1), idle until a job is set.
  HashPool(int threads, std::atomic<std::uint64_t>& attempts);
  ~HashPool();
  HashPool(const HashPool&) = delete;
  HashPool& operator=(const HashPool&) = delete;

  // The job every thread hashes from its next attempt on; null idles them.
  void set_job(std::shared_ptr<const PowJob> job);
  // Holds every thread before its next attempt and returns once all of them
  // have stopped hashing and published their counts; resume() lets them go on.
  void pause();
  void resume();
  // The oldest solution not taken yet.
  std::optional<PowSolution> take_solution();
  // Ends every thread and waits for them; idempotent.
  void stop();

  int threads() const noexcept { return static_cast<int>(threads_.size()); }
  // Attempts each thread has made (published at its batch ends).
  std::vector<std::uint64_t> per_thread_attempts() const;

 private:
  // A line of its own per thread: counts written by one thread never evict
  // another thread's.
  struct alignas(64) Worker {
    std::atomic<std::uint64_t> done{0};
  };
  void run(int index, NonceSource nonces, const PowKernel* kernel);

  std::atomic<std::uint64_t>& attempts_;
  // Read by every thread before every kernel call and written rarely: kept
  // off the line of the mutex and the counts, which are written often.
  alignas(64) std::atomic<std::uint64_t> epoch_{0};  // 0: no job
  std::atomic<bool> paused_{false};
  std::atomic<bool> stopping_{false};
  alignas(64) mutable std::mutex m_;  // guards job_, solutions_ and the wake-ups
  std::condition_variable wake_;
  std::condition_variable idle_;
  int active_ = 0;  // threads between taking a job and publishing their last count
  std::shared_ptr<const PowJob> job_;
  std::deque<PowSolution> solutions_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<std::thread> threads_;
};

}  // namespace velk
