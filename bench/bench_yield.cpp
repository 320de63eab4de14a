// The search's attempt loop on the worker loop: attempts per second with no
// yield, with the cheap yield (YieldPoint) and with a literal post after
// every attempt, while a second task sleeps in a loop and records how late it
// wakes and a third thread posts a call every millisecond and records how
// long it waits to run. Each iteration is a window of kWindow of hashing.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/pow/pow_context.h"
#include "core/worker/worker_loop.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kWindow = 2s;
constexpr auto kSleepPeriod = 10ms;  // the sleeper's period (shorter than 1 s for more samples)
constexpr auto kPostEvery = 1ms;

enum class Mode { Idle, NoYield, CheapYield, PostYield };

struct Samples {
  std::vector<double> us;  // loop thread only while running
  double max() const { return us.empty() ? 0 : *std::max_element(us.begin(), us.end()); }
  double quantile(double q) const {
    if (us.empty()) return 0;
    auto v = us;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))];
  }
};

struct Run {
  std::uint64_t attempts = 0;
  std::uint64_t passes = 0;
  double seconds = 0;
  long preempted = 0;  // involuntary context switches of the worker thread while hashing
  Samples late, posted;
};

double to_us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

velk::Awaitable<void> search(const velk::PowContext& ctx, Mode mode, std::atomic<bool>& stop, Run& run) {
  velk::YieldPoint yp;
  auto ex = co_await boost::asio::this_coro::executor;
  std::uint64_t nonce = 0x1234567890ULL, n = 0;
  std::uint8_t sink = 0;
  rusage before{}, after{};
  getrusage(RUSAGE_THREAD, &before);
  const auto t0 = Clock::now();
  for (;;) {
    velk::Hash32 d = ctx.digest(nonce++);
    sink ^= d[0];
    ++n;
    if ((n & 255) == 0 && stop.load(std::memory_order_relaxed)) break;
    if (mode == Mode::CheapYield) {
      if (yp.due()) co_await yp.pass();
    } else if (mode == Mode::PostYield) {
      co_await boost::asio::post(ex, boost::asio::use_awaitable);
    }
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  getrusage(RUSAGE_THREAD, &after);
  run.preempted = after.ru_nivcsw - before.ru_nivcsw;
  run.attempts = n;
  run.passes = yp.passes();
  benchmark::DoNotOptimize(sink);
}

velk::Awaitable<void> sleeper(std::atomic<bool>& stop, Samples& late) {
  boost::asio::steady_timer t(co_await boost::asio::this_coro::executor);
  while (!stop.load()) {
    const auto due = Clock::now() + kSleepPeriod;
    t.expires_at(due);
    co_await t.async_wait(boost::asio::use_awaitable);
    late.us.push_back(to_us(Clock::now() - due));
  }
}

Run measure(Mode mode, bool with_probes, Clock::duration window = kWindow) {
  static const std::uint8_t challenge[32] = {1, 2, 3};
  static const std::uint8_t address[32] = {9, 8, 7};
  velk::PowContext ctx(velk::ByteView(challenge, 32), velk::ByteView(address, 32), 42);
  velk::WorkerLoop loop;
  Run run;
  std::atomic<bool> stop{false};
  velk::TaskHandle<void> hot;
  if (mode != Mode::Idle) hot = loop.submit(search(ctx, mode, stop, run));
  velk::TaskHandle<void> sleeping;
  std::thread poster;
  if (with_probes) {
    sleeping = loop.submit(sleeper(stop, run.late));
    poster = std::thread([&] {
      auto next = Clock::now();
      while (!stop.load()) {
        next += kPostEvery;
        std::this_thread::sleep_until(next);
        const auto sent = Clock::now();
        loop.post([&run, sent] { run.posted.us.push_back(to_us(Clock::now() - sent)); });
      }
    });
  }
  std::this_thread::sleep_for(window);
  stop = true;
  if (hot.valid()) hot.get(30s);
  if (with_probes) {
    poster.join();
    sleeping.get(30s);
  }
  // Let the last posted calls run before the samples are read.
  loop.submit([]() -> velk::Awaitable<void> { co_return; }()).get(30s);
  return run;
}

double g_no_yield_rate = 0;

void report(benchmark::State& state, const Run& r, bool probes) {
  if (r.seconds > 0) {
    const double rate = r.attempts / r.seconds;
    state.counters["attempts_per_s"] = rate;
    if (g_no_yield_rate > 0) state.counters["ratio_vs_no_yield"] = rate / g_no_yield_rate;
  }
  if (r.passes) state.counters["passes_per_s"] = r.passes / r.seconds;
  if (r.seconds > 0) state.counters["worker_preempted"] = static_cast<double>(r.preempted);
  if (probes) {
    state.counters["wake_late_max_us"] = r.late.max();
    state.counters["wake_late_p50_us"] = r.late.quantile(0.5);
    state.counters["wake_late_p99_us"] = r.late.quantile(0.99);
    state.counters["post_delay_max_us"] = r.posted.max();
    state.counters["post_delay_p50_us"] = r.posted.quantile(0.5);
    state.counters["post_delay_p99_us"] = r.posted.quantile(0.99);
    state.counters["wakes"] = static_cast<double>(r.late.us.size());
    state.counters["posts"] = static_cast<double>(r.posted.us.size());
  }
}

// The same probes on a loop with nothing else to do: what the machine itself gives.
void BM_Probes_IdleLoop(benchmark::State& state) {
  Run r;
  for (auto _ : state) r = measure(Mode::Idle, true);
  report(state, r, true);
}

void BM_AttemptLoop_NoYield(benchmark::State& state) {
  Run r;
  for (auto _ : state) r = measure(Mode::NoYield, false);
  g_no_yield_rate = r.attempts / r.seconds;
  report(state, r, false);
}

// The machine's speed drifts with its load, so the cheap yield is measured
// in windows alternating with no-yield windows and the ratio is taken per pair;
// the figures reported are those of the pair with the median ratio.
void BM_AttemptLoop_CheapYield(benchmark::State& state) {
  struct Pair {
    Run cheap;
    double base_rate;
    double ratio;
  };
  std::vector<Pair> pairs;
  for (auto _ : state) {
    for (int i = 0; i < 5; ++i) {
      Run base = measure(Mode::NoYield, false, 1s);
      Run cheap = measure(Mode::CheapYield, true, 1s);
      const double base_rate = base.attempts / base.seconds;
      pairs.push_back({cheap, base_rate, (cheap.attempts / cheap.seconds) / base_rate});
    }
  }
  std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.ratio < b.ratio; });
  const Pair& mid = pairs[pairs.size() / 2];
  report(state, mid.cheap, true);
  state.counters["ratio_vs_no_yield"] = mid.ratio;
  state.counters["ratio_min"] = pairs.front().ratio;
  state.counters["paired_no_yield_per_s"] = mid.base_rate;
  double worst_late = 0, worst_post = 0;
  for (const auto& p : pairs) {
    worst_late = std::max(worst_late, p.cheap.late.max());
    worst_post = std::max(worst_post, p.cheap.posted.max());
  }
  state.counters["wake_late_max_all_us"] = worst_late;
  state.counters["post_delay_max_all_us"] = worst_post;
}

void BM_AttemptLoop_PostEveryAttempt(benchmark::State& state) {
  Run r;
  for (auto _ : state) r = measure(Mode::PostYield, true);
  report(state, r, true);
}

}  // namespace

BENCHMARK(BM_Probes_IdleLoop)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttemptLoop_NoYield)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttemptLoop_CheapYield)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttemptLoop_PostEveryAttempt)->Iterations(1)->Unit(benchmark::kMillisecond);
