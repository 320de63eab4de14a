// The real search task on the worker loop against the local cluster, with a
// difficulty no attempt can meet, while the refresh loop (1 s), the balance
// loop (5 s) and the counts loop (20 s) run beside it on the same loop.
// Reported beside it: the bare kernel's single-core rate in the same run
// (the search's own hashing step in a plain loop on this thread: before and
// after the search window, and during it on another core), how late timers on the worker loop wake up (probes
// with the loops' periods, and a 10 ms one for many samples), and the hash
// rate the user is shown: the statistics line's smoothed rate (the GUI's
// 100 ms smoothing, run here on a thread of its own) and the rate behind the
// status line's expected solve time.
#ifdef VELK_BENCH_CLUSTER

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/anchor/velk_program.h"
#include "core/flows/report_text.h"
#include "core/flows/balances.h"
#include "core/flows/claim.h"
#include "core/flows/counts.h"
#include "core/flows/mining.h"
#include "core/flows/mining_text.h"
#include "core/flows/registration.h"
#include "core/flows/search_hasher.h"
#include "core/pow/pow_target.h"
#include "core/util/clock.h"
#include "test_cluster.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kWindow = 30s;              // one counts cycle after the first, 30 refresh cycles
constexpr auto kKernelWindow = 3s;         // each of the two bare-kernel measurements
constexpr std::uint64_t kDifficulty = 120;  // bits: never met, and the status line shows a solve time

// Keeps the status lines with their times; the rest is dropped.
class BenchReporter final : public velk::Reporter {
 public:
  void log(const std::string& message, std::string_view level) override {
    std::lock_guard l(m_);
    if (level == "ERROR" || level == "WARN") problems_ += message + "\n";
  }
  std::string problems() const {
    std::lock_guard l(m_);
    return problems_;
  }
  void report(const velk::FlowReport& r) override {
    const auto line = velk::report_line(r);
    if (!line || line->first != velk::UiLabel::Status) return;
    std::lock_guard l(m_);
    status_.push_back({Clock::now(), line->second});
  }
  void event(velk::UiEvent, const std::string&) override {}
  std::vector<std::pair<Clock::time_point, std::string>> status() const {
    std::lock_guard l(m_);
    return status_;
  }

 private:
  mutable std::mutex m_;
  std::vector<std::pair<Clock::time_point, std::string>> status_;
  std::string problems_;
};

struct Samples {
  std::vector<double> us;
  double max() const { return us.empty() ? 0 : *std::max_element(us.begin(), us.end()); }
  double median() const {
    if (us.empty()) return 0;
    auto v = us;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  }
};

// A timer of `period` on the worker loop, recording how late each wake-up comes.
velk::Awaitable<void> probe(std::chrono::milliseconds period, std::atomic<bool>& stop, Samples& late) {
  while (!stop.load()) {
    const auto due = Clock::now() + period;
    co_await velk::sleep_for(period);
    late.us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - due).count());
  }
}

velk::Awaitable<long> worker_involuntary_switches() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  co_return u.ru_nivcsw;
}

// The search's hashing step in a plain loop on this thread: attempts per second.
double bare_kernel_rate(const velk::Bytes& challenge, const velk::Bytes& address, std::uint64_t block,
                        Clock::duration window = kKernelWindow) {
  velk::SearchHasher hasher;
  hasher.set_inputs(challenge, address, block);
  const velk::PowTarget target(kDifficulty);
  std::uint64_t n = 0, found = 0;
  const auto t0 = Clock::now();
  const auto end = t0 + window;
  for (;;) {
    for (int i = 0; i < 4096; ++i) found += target.accepts(hasher.next().digest);
    n += 4096;
    if (Clock::now() >= end) break;
  }
  benchmark::DoNotOptimize(found);
  return n / std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_SearchOnWorkerLoop(benchmark::State& state) {
  auto& cluster = velk::testing::TestCluster::instance();
  cluster.call("velkTest_reset");
  cluster.call("velkTest_setDifficulty", {kDifficulty});
  const velk::Keypair kp = velk::Keypair::generate();
  cluster.call("velkTest_airdrop", {kp.pubkey().to_base58(), 2'000'000'000});

  for (auto _ : state) {
    auto app = std::make_shared<velk::AppState>();
    auto reporter = std::make_shared<BenchReporter>();
    auto cfg = std::make_shared<velk::FlowConfig>();
    cfg->rpc_url = cluster.url();
    cfg->mint = velk::Pubkey::from_base58(cluster.info().at("mint").get<std::string>());
    cfg->idl_path = std::string(VELK_SOURCE_DIR) + "/resources/idl/velk.json";
    velk::WorkerLoop loop;
    const velk::FlowEnv env{app, reporter, cfg, &loop};

    // A connected wallet, as the connection leaves it.
    app->chain.set_wallet(std::make_shared<const velk::Keypair>(kp), kp.pubkey());
    app->chain.set_client(std::make_shared<velk::RpcClient>(loop.executor(), cfg->rpc_url, cfg->rpc));
    app->chain.set_provider(true);
    auto program = velk::load_program_for(env, *app->chain.session());
    app->wallet_connected = true;
    app->mining_threads = 1;

    const auto chain_state = cluster.call("velkTest_getState");
    const velk::Bytes challenge = velk::from_hex(chain_state.at("challenge").get<std::string>());
    const velk::Bytes address(kp.pubkey().view().begin(), kp.pubkey().view().end());
    const std::uint64_t block = std::stoull(chain_state.at("blockCount").get<std::string>());
    const double kernel_before = bare_kernel_rate(challenge, address, block);

    // What the connection has done before: registration and the token accounts.
    (void)loop.submit(velk::prepare_claim_accounts(env, app->chain.session())).get(120s);

    // The machine's own share: the 10 ms probe on the loop with nothing else to do.
    Samples idle_late;
    {
      std::atomic<bool> idle_stop{false};
      auto idle = loop.submit(probe(10ms, idle_stop, idle_late));
      std::this_thread::sleep_for(kKernelWindow);
      idle.cancel();
      idle.wait_for(30s);
    }

    // The start: balance loop (the connection starts it), counts, search.
    velk::_start_balance_loop(env);
    auto counts = loop.submit(velk::counts_loop(env, program));
    app->counters.reset();
    app->current_run = 1;
    auto search = loop.submit(velk::_mine_loop(env, 1));
    while (app->hashing_start.load() == 0.0 && !search.done()) std::this_thread::sleep_for(10ms);
    if (search.done()) {
      state.SkipWithError(("the search ended before hashing: " + reporter->problems()).c_str());
      break;
    }
    std::this_thread::sleep_for(500ms);  // past the first batch and the kernel's start-up choice

    std::atomic<bool> stop{false};
    Samples late_10ms, late_1s, late_5s, late_20s;
    auto p1 = loop.submit(probe(10ms, stop, late_10ms));
    auto p2 = loop.submit(probe(1000ms, stop, late_1s));
    auto p3 = loop.submit(probe(5000ms, stop, late_5s));
    auto p4 = loop.submit(probe(20000ms, stop, late_20s));
    const long switches0 = loop.submit(worker_involuntary_switches()).get(10s);

    // The statistics line's smoothing, as the GUI's 100 ms timer runs it.
    std::vector<double> shown;
    std::thread gui([&] {
      double ema = 0, last_time = velk::monotonic_seconds();
      std::uint64_t last_attempts = app->counters.attempts.load();
      auto next = Clock::now();
      while (!stop.load()) {
        next += std::chrono::milliseconds(velk::HASHRATE_UI_PERIOD);
        std::this_thread::sleep_until(next);
        const double now = velk::monotonic_seconds();
        const std::uint64_t a = app->counters.attempts.load();
        ema = velk::hashrate_ema_step(ema, now - last_time, a - last_attempts);
        last_time = now;
        last_attempts = a;
        shown.push_back(ema);
      }
    });

    const std::uint64_t a0 = app->counters.attempts.load();
    const auto t0 = Clock::now();
    // Meanwhile the same hashing step in a plain loop on another core: a
    // reference taken under the very same load of the machine.
    const double kernel_during = bare_kernel_rate(challenge, address, block, kWindow);
    const std::uint64_t a1 = app->counters.attempts.load();
    const auto t1 = Clock::now();
    const long switches1 = loop.submit(worker_involuntary_switches()).get(10s);
    stop = true;
    gui.join();

    // The stop: every loop of the run cancelled.
    app->current_run = 0;
    if (auto refresh = app->take_refresh_future()) refresh->cancel();
    search.cancel();
    counts.cancel();
    velk::_stop_balance_loop(env);
    for (auto* h : {&p1, &p2, &p3, &p4}) {
      h->cancel();
      h->wait_for(30s);
    }
    search.wait_for(30s);
    counts.wait_for(30s);
    loop.submit([]() -> velk::Awaitable<void> { co_return; }()).get(30s);
    loop.stop();
    loop.join();

    const double kernel_after = bare_kernel_rate(challenge, address, block);
    const double kernel = (kernel_before + kernel_after) / 2;
    const double rate = (a1 - a0) / std::chrono::duration<double>(t1 - t0).count();

    // The rate behind the last status line: 2^d / its expected solve time.
    double status_rate = 0;
    const auto lines = reporter->status();
    int refresh_cycles = 0;
    std::vector<double> gaps_ms;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].first < t0 || lines[i].first > t1) continue;
      ++refresh_cycles;
      if (i > 0) gaps_ms.push_back(std::chrono::duration<double, std::milli>(lines[i].first - lines[i - 1].first).count());
      std::smatch m;
      static const std::regex solve(R"(Expected Solve ≈ ([0-9,]+\.[0-9])s)");
      if (std::regex_search(lines[i].second, m, solve)) {
        std::string t = m[1];
        t.erase(std::remove(t.begin(), t.end(), ','), t.end());
        status_rate = std::ldexp(1.0, static_cast<int>(kDifficulty)) / std::stod(t);
      }
    }
    std::sort(shown.begin(), shown.end());
    const double shown_median = shown.empty() ? 0 : shown[shown.size() / 2];
    std::sort(gaps_ms.begin(), gaps_ms.end());

    state.counters["search_per_s"] = rate;
    state.counters["kernel_per_s"] = kernel;
    state.counters["kernel_during_per_s"] = kernel_during;
    state.counters["ratio_vs_kernel_during"] = rate / kernel_during;
    state.counters["kernel_before_per_s"] = kernel_before;
    state.counters["kernel_after_per_s"] = kernel_after;
    state.counters["ratio_vs_kernel"] = rate / kernel;
    state.counters["stats_line_rate_ratio"] = shown_median / rate;
    state.counters["status_line_rate_ratio"] = status_rate / rate;
    state.counters["wake_late_max_us"] =
        std::max({late_10ms.max(), late_1s.max(), late_5s.max(), late_20s.max()});
    state.counters["wake_late_p50_10ms_us"] = late_10ms.median();
    state.counters["wake_late_max_10ms_us"] = late_10ms.max();
    state.counters["wake_late_max_1s_us"] = late_1s.max();
    state.counters["wake_late_max_5s_us"] = late_5s.max();
    state.counters["wake_late_max_20s_us"] = late_20s.max();
    state.counters["wakes"] = static_cast<double>(late_10ms.us.size() + late_1s.us.size() + late_5s.us.size() +
                                                  late_20s.us.size());
    state.counters["idle_wake_late_p50_us"] = idle_late.median();
    state.counters["idle_wake_late_max_us"] = idle_late.max();
    state.counters["refresh_cycles"] = refresh_cycles;
    state.counters["refresh_period_p50_ms"] = gaps_ms.empty() ? 0 : gaps_ms[gaps_ms.size() / 2];
    state.counters["worker_preempted"] = static_cast<double>(switches1 - switches0);
    state.SetLabel(velk::pow_kernel().name);
  }
}

}  // namespace

BENCHMARK(BM_SearchOnWorkerLoop)->Iterations(1)->Unit(benchmark::kSecond);

#endif  // VELK_BENCH_CLUSTER
