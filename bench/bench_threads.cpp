// The search's hashing threads: total attempts per second with 1, 2, 4, 8 and
// all logical cores, each run a window of hashing against a job no attempt
// can meet, while a task on the worker loop sleeps 10 ms in a loop and
// records how late it wakes (the balance, refresh and counts loops share that
// loop with the search task, which itself only polls its threads); beside it,
// the same thread counts hashing with nothing shared at all.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/config/config.h"
#include "core/pow/hash_pool.h"
#include "core/pow/pow_batch.h"
#include "core/pow/pow_kernel.h"
#include "core/worker/worker_loop.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kWindow = 2s;
// The 1-thread runs' rates (every repetition), for the scaling ratio: their
// median, since a single core's clock varies from run to run.
std::vector<double> g_one_thread_rates, g_bare_one_thread_rates;

double median_of(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Records only while `measuring` is set; the samples belong to the loop
// thread until the task has ended.
velk::Awaitable<void> sleeper(std::atomic<bool>& stop, const std::atomic<bool>& measuring,
                              std::vector<double>& late_us) {
  while (!stop.load()) {
    const auto due = Clock::now() + 10ms;
    co_await velk::sleep_for(10ms);
    if (measuring.load())
      late_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - due).count());
  }
}

// The search task's own rhythm: a look at the threads every millisecond.
velk::Awaitable<void> poller(std::atomic<bool>& stop, velk::HashPool& pool) {
  while (!stop.load()) {
    (void)pool.take_solution();
    co_await velk::sleep_for(1ms);
  }
}

void BM_ThreadedSearch(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const velk::Bytes challenge(32, 0x5A), address(32, 0x33);
  auto job = std::make_shared<const velk::PowJob>(
      velk::PowJob{1, velk::PowContext(challenge, address, 7), velk::PowTarget(250)});
  double rate = 0, late_max = 0, late_median = 0;
  for (auto _ : state) {
    std::atomic<std::uint64_t> attempts{0};
    velk::WorkerLoop loop;
    velk::HashPool pool(threads, attempts);
    std::atomic<bool> stop{false}, measuring{false};
    std::vector<double> late;
    auto s = loop.submit(sleeper(stop, measuring, late));
    auto p = loop.submit(poller(stop, pool));
    pool.set_job(job);
    std::this_thread::sleep_for(100ms);  // threads up and running
    pool.pause();
    const std::uint64_t a0 = attempts.load();
    measuring = true;
    const auto t0 = Clock::now();
    pool.resume();
    std::this_thread::sleep_for(kWindow);
    pool.pause();
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    rate = static_cast<double>(attempts.load() - a0) / secs;
    stop = true;
    s.wait();
    p.wait();
    pool.stop();
    loop.stop();
    loop.join();
    if (!late.empty()) {
      std::sort(late.begin(), late.end());
      late_max = late.back();
      late_median = late[late.size() / 2];
    }
  }
  if (threads == 1) g_one_thread_rates.push_back(rate);
  state.counters["attempts_per_s"] = rate;
  state.counters["per_thread"] = rate / threads;
  if (const double one = median_of(g_one_thread_rates); one > 0)
    state.counters["vs_threads_x_one"] = rate / (threads * one);
  state.counters["wake_late_median_us"] = late_median;
  state.counters["wake_late_max_us"] = late_max;
  state.SetLabel(velk::pow_kernel().name);
}

// What the machine itself gives: the same number of threads, each hashing
// with the chosen kernel on inputs of its own, sharing nothing, at the same
// priority as the pool's. The pool's rate over this one is its own cost.
void BM_BareKernelThreads(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  double rate = 0;
  for (auto _ : state) {
    std::atomic<bool> go{false}, stop{false};
    std::vector<std::uint64_t> counts(static_cast<std::size_t>(threads) * 8, 0);  // a line apart
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
      pool.emplace_back([&, i] {
        velk::lower_hashing_thread_priority();
        const velk::Bytes challenge(32, static_cast<std::uint8_t>(i)), address(32, 0x33);
        const velk::PowContext ctx(challenge, address, 7);
        const velk::PowTarget target(250);
        velk::NonceSource nonces;
        velk::PowBatch batch;
        std::uint64_t n = 0, found = 0;
        while (!go.load(std::memory_order_relaxed)) std::this_thread::yield();
        while (!stop.load(std::memory_order_relaxed)) {
          batch.fill(ctx, nonces);
          for (const velk::PowAttempt& a : batch) found += target.accepts(a.digest);
          n += batch.size();
        }
        benchmark::DoNotOptimize(found);
        counts[static_cast<std::size_t>(i) * 8] = n;
      });
    }
    std::this_thread::sleep_for(100ms);
    const auto t0 = Clock::now();
    go = true;
    std::this_thread::sleep_for(kWindow);
    stop = true;
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    for (auto& t : pool) t.join();
    std::uint64_t total = 0;
    for (std::uint64_t c : counts) total += c;
    rate = static_cast<double>(total) / secs;
  }
  if (threads == 1) g_bare_one_thread_rates.push_back(rate);
  state.counters["attempts_per_s"] = rate;
  state.counters["per_thread"] = rate / threads;
  if (const double one = median_of(g_bare_one_thread_rates); one > 0)
    state.counters["vs_threads_x_one"] = rate / (threads * one);
  state.SetLabel(velk::pow_kernel().name);
}

void thread_counts(benchmark::internal::Benchmark* b) {
  const int cores = velk::logical_cores();
  for (int n : {1, 2, 4, 8})
    if (n <= cores) b->Arg(n);
  if (cores != 1 && cores != 2 && cores != 4 && cores != 8) b->Arg(cores);
}

BENCHMARK(BM_ThreadedSearch)->Apply(thread_counts)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareKernelThreads)->Apply(thread_counts)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
