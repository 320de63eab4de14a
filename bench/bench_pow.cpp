// Proof-of-work attempts per second on one core: draw a nonce, compute the
// digest, test it against the difficulty.
#include <benchmark/benchmark.h>

#include <openssl/sha.h>

#include <time.h>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "core/pow/pow.h"

namespace {

using namespace velk;

// A 32-byte challenge, as the mining program holds it, and a difficulty that
// almost never accepts, so the loop measures hashing alone.
struct Inputs {
  Bytes challenge = Bytes(32);
  Bytes address = Bytes(32);
  std::uint64_t block = 123456;
  std::uint64_t difficulty = 40;

  Inputs() {
    NonceSource rng(1);
    for (auto& b : challenge) b = std::uint8_t(rng.next());
    for (auto& b : address) b = std::uint8_t(rng.next());
  }
};

// Baseline: the same digest with two plain one-shot OpenSSL SHA256() calls,
// the second over the whole 104-byte preimage.
void BM_PowAttemptOpenSslOneShot(benchmark::State& state) {
  const Inputs in;
  const PowTarget target(in.difficulty);
  NonceSource nonces;
  unsigned char pre[104];
  std::memcpy(pre, in.challenge.data(), 32);
  std::memcpy(pre + 32, in.address.data(), 32);
  for (int i = 0; i < 8; ++i) pre[64 + i] = static_cast<unsigned char>(in.block >> (8 * i));
  std::uint64_t found = 0;
  for (auto _ : state) {
    const std::uint64_t nonce = nonces.next();
    unsigned char n[8];
    for (int i = 0; i < 8; ++i) n[i] = static_cast<unsigned char>(nonce >> (8 * i));
    SHA256(n, 8, pre + 72);
    Hash32 digest;
    SHA256(pre, sizeof pre, digest.data());
    found += target.accepts(digest);
    benchmark::DoNotOptimize(digest);
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PowAttemptOpenSslOneShot);

// One attempt at a time through the context: what the search does.
void run_attempts(benchmark::State& state, ShaBackend backend) {
  const Inputs in;
  const PowContext ctx(in.challenge, in.address, in.block, backend);
  const PowTarget target(in.difficulty);
  NonceSource nonces;
  std::uint64_t found = 0;
  for (auto _ : state) {
    const std::uint64_t nonce = nonces.next();
    const Hash32 digest = ctx.digest(nonce);
    found += target.accepts(digest);
    benchmark::DoNotOptimize(digest);
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(backend == ShaBackend::ShaNi || (backend == ShaBackend::Auto && sha_ni_supported())
                     ? "sha-ni" : "portable");
}

void BM_PowAttempt(benchmark::State& state) { run_attempts(state, ShaBackend::Auto); }
BENCHMARK(BM_PowAttempt);

void BM_PowAttemptPortable(benchmark::State& state) { run_attempts(state, ShaBackend::Portable); }
BENCHMARK(BM_PowAttemptPortable);

// One attempt per iteration, hashed a batch at a time behind the scenes by
// the chosen kernel (PowAttempts), as the search on the worker loop does.
void BM_PowAttemptBatched(benchmark::State& state) {
  const Inputs in;
  const PowContext ctx(in.challenge, in.address, in.block);
  const PowTarget target(in.difficulty);
  NonceSource nonces;
  PowAttempts attempts(nonces);
  std::uint64_t found = 0;
  for (auto _ : state) {
    const PowAttempts::Attempt& a = attempts.next(ctx);
    found += target.accepts(a.digest);
    benchmark::DoNotOptimize(a.digest);
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(attempts.kernel().name);
}
BENCHMARK(BM_PowAttemptBatched);

// Every kernel this CPU runs, a batch per iteration tested attempt by
// attempt, as a search thread does: BM_PowKernel/sha-ni-x4 and so on.
void run_kernel(benchmark::State& state, const PowKernel* kernel) {
  const Inputs in;
  const PowContext ctx(in.challenge, in.address, in.block);
  const PowTarget target(in.difficulty);
  NonceSource nonces;
  PowBatch batch(*kernel);
  std::uint64_t found = 0;
  for (auto _ : state) {
    batch.fill(ctx, nonces);
    for (const PowAttempt& a : batch) found += target.accepts(a.digest);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * std::int64_t(batch.size()));
  const bool chosen = pow_kernel_choice().kernel == kernel;
  state.SetLabel(std::string(kernel->name) + (chosen ? " (chosen)" : ""));
}

std::string slug(const char* name) {
  std::string out;
  for (const char* p = name; *p; ++p) {
    if (std::isalnum(static_cast<unsigned char>(*p))) out += char(std::tolower(static_cast<unsigned char>(*p)));
    else if (*p == ' ') out += '-';
  }
  return out;
}

// Every kernel and the single-attempt path side by side: each iteration
// gives each of them one 1 ms slice in turn, so that all see the same load
// on a shared machine, and the rates are attempts per second of the thread's
// own CPU time. Counters: one rate per kernel (M/s), `single` for
// PowContext::digest, and `best_vs_single`, the best kernel's rate over it;
// `<kernel>_cyc`, reference cycles (time-stamp counter ticks) per attempt in
// the kernel's best slice, the figure least disturbed by other load.
double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// Reference cycles: the time-stamp counter, which ticks at the CPU's base
// clock whatever the core's own clock does (steady_clock elsewhere).
std::uint64_t ticks() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

void BM_PowKernelsSideBySide(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kSlice = std::chrono::milliseconds(1);
  const Inputs in;
  const PowContext ctx(in.challenge, in.address, in.block);
  const PowTarget target(in.difficulty);
  NonceSource nonces;
  struct Entry {
    std::string name;
    const PowKernel* kernel;  // null: PowContext::digest
    double attempts = 0, seconds = 0;
    double best_ticks = 0;  // reference cycles per attempt in the best slice
  };
  std::vector<Entry> entries{{"single", nullptr}};
  for (const PowKernel& k : pow_kernels()) {
    if (k.available()) entries.push_back({slug(k.name), &k});
  }
  std::uint64_t found = 0;
  for (auto _ : state) {
    for (Entry& e : entries) {
      const double cpu0 = thread_cpu_seconds();
      const std::uint64_t t0 = ticks();
      const Clock::time_point end = Clock::now() + kSlice;
      std::uint64_t n = 0;
      if (e.kernel == nullptr) {
        do {
          for (int i = 0; i < 64; ++i) found += target.accepts(ctx.digest(nonces.next()));
          n += 64;
        } while (Clock::now() < end);
      } else {
        PowBatch batch(*e.kernel);
        do {
          for (int i = 0; i < 8; ++i) {
            batch.fill(ctx, nonces);
            for (const PowAttempt& a : batch) found += target.accepts(a.digest);
          }
          n += 8 * batch.size();
        } while (Clock::now() < end);
      }
      const double per = double(ticks() - t0) / double(n);
      if (e.best_ticks == 0 || per < e.best_ticks) e.best_ticks = per;
      e.seconds += thread_cpu_seconds() - cpu0;
      e.attempts += double(n);
    }
  }
  benchmark::DoNotOptimize(found);
  double best = 0;
  std::string best_name;
  for (const Entry& e : entries) {
    const double rate = e.seconds > 0 ? e.attempts / e.seconds : 0;
    state.counters[e.name] = rate / 1e6;
    state.counters[e.name + "_cyc"] = e.best_ticks;
    if (e.kernel != nullptr && rate > best) {
      best = rate;
      best_name = e.kernel->name;
    }
  }
  const double single = state.counters["single"] * 1e6;
  state.counters["best_vs_single"] = single > 0 ? best / single : 0;
  state.SetLabel("best: " + best_name);
}
BENCHMARK(BM_PowKernelsSideBySide)->Unit(benchmark::kMillisecond);

// The single-attempt path and every kernel in rounds of 0.5 s of wall time
// each, interleaved, three rounds, the median counting: the method of the
// outside yardstick in ../shared/yardstick, so that the two can be run one
// after the other on the same load and compared. Counters in M/s, and
// `best_vs_single`; `single` is PowContext::digest, `per_attempt` the
// search's own one-attempt-at-a-time path (PowAttempts::next, one attempt
// and its target test per call, batches of the chosen kernel behind it).
void BM_PowKernelRounds(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kRound = std::chrono::milliseconds(500);
  constexpr int kRounds = 3;
  const Inputs in;
  const PowContext ctx(in.challenge, in.address, in.block);
  const PowTarget target(20);
  NonceSource nonces;
  std::vector<const PowKernel*> kernels{nullptr};  // null: PowContext::digest
  for (const PowKernel& k : pow_kernels()) {
    if (k.available() && k.lanes > 1) kernels.push_back(&k);
  }
  std::vector<std::vector<double>> rates(kernels.size());
  std::vector<double> per_attempt;
  PowAttempts attempts(nonces);
  std::uint64_t found = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      {
        const Clock::time_point start = Clock::now();
        Clock::time_point now;
        std::uint64_t n = 0;
        do {
          for (int i = 0; i < 256; ++i) found += target.accepts(attempts.next(ctx).digest);
          n += 256;
        } while ((now = Clock::now()) - start < kRound);
        per_attempt.push_back(double(n) / std::chrono::duration<double>(now - start).count());
      }
      for (std::size_t e = 0; e < kernels.size(); ++e) {
        const Clock::time_point start = Clock::now();
        Clock::time_point now;
        std::uint64_t n = 0;
        if (kernels[e] == nullptr) {
          do {
            for (int i = 0; i < 256; ++i) found += target.accepts(ctx.digest(nonces.next()));
            n += 256;
          } while ((now = Clock::now()) - start < kRound);
        } else {
          PowBatch batch(*kernels[e]);
          do {
            for (int i = 0; i < 64; ++i) {
              batch.fill(ctx, nonces);
              for (const PowAttempt& a : batch) found += target.accepts(a.digest);
            }
            n += 64 * batch.size();
          } while ((now = Clock::now()) - start < kRound);
        }
        rates[e].push_back(double(n) / std::chrono::duration<double>(now - start).count());
      }
    }
  }
  benchmark::DoNotOptimize(found);
  double single = 0, best = 0;
  std::string best_name;
  for (std::size_t e = 0; e < kernels.size(); ++e) {
    std::vector<double> r = rates[e];
    std::sort(r.begin(), r.end());
    const double median = r.empty() ? 0 : r[r.size() / 2];
    state.counters[kernels[e] ? slug(kernels[e]->name) : "single"] = median / 1e6;
    if (kernels[e] == nullptr) single = median;
    else if (median > best) best = median, best_name = kernels[e]->name;
  }
  state.counters["best_vs_single"] = single > 0 ? best / single : 0;
  std::sort(per_attempt.begin(), per_attempt.end());
  state.counters["per_attempt"] = per_attempt.empty() ? 0 : per_attempt[per_attempt.size() / 2] / 1e6;
  state.SetLabel("best: " + best_name + ", per attempt: " + attempts.kernel().name);
}
BENCHMARK(BM_PowKernelRounds)->Iterations(1)->Unit(benchmark::kSecond);

// The start-up choice itself, made afresh each iteration as at a start of
// the program, then checked against a side-by-side measurement taken right
// after it: the kernels it timed, 20 interleaved 1 ms slices each, per
// CPU-second of the thread. Counters: the choice's time (`ms`, check and
// timing), how many iterations chose each kernel, and in how many the chosen
// kernel was within 3% of the fastest of that measurement (`within_3pct`).
void BM_PowKernelChoice(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::vector<const PowKernel*> candidates = builtin_pow_kernel_candidates();
  const Inputs in;
  const PowContext ctx(in.challenge, in.address, in.block);
  const PowTarget target(in.difficulty);
  NonceSource nonces;
  std::vector<double> picks(pow_kernels().size(), 0);
  double seconds = 0, within = 0;
  std::uint64_t found = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const PowKernelChoice choice = choose_pow_kernel(candidates);
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    if (choice.kernel == nullptr) continue;
    picks[std::size_t(choice.kernel - pow_kernels().data())] += 1;
    std::vector<const PowKernel*> timed;
    for (const PowKernelReport& r : choice.reports)
      if (r.attempts_per_second > 0) timed.push_back(r.kernel);
    std::vector<double> attempts(timed.size(), 0), cpu(timed.size(), 0);
    for (int round = 0; round < 20; ++round) {
      for (std::size_t i = 0; i < timed.size(); ++i) {
        PowBatch batch(*timed[i]);
        const double c0 = thread_cpu_seconds();
        const Clock::time_point end = Clock::now() + std::chrono::milliseconds(1);
        do {
          for (int rep = 0; rep < 8; ++rep) {
            batch.fill(ctx, nonces);
            for (const PowAttempt& a : batch) found += target.accepts(a.digest);
          }
          attempts[i] += 8.0 * batch.size();
        } while (Clock::now() < end);
        cpu[i] += thread_cpu_seconds() - c0;
      }
    }
    double best = 0, chosen = 0;
    for (std::size_t i = 0; i < timed.size(); ++i) {
      const double rate = cpu[i] > 0 ? attempts[i] / cpu[i] : 0;
      best = std::max(best, rate);
      if (timed[i] == choice.kernel) chosen = rate;
    }
    within += chosen >= 0.97 * best ? 1 : 0;
  }
  benchmark::DoNotOptimize(found);
  state.counters["ms"] = 1e3 * seconds / double(state.iterations());
  state.counters["within_3pct"] = within;
  for (std::size_t i = 0; i < picks.size(); ++i) {
    if (picks[i] > 0) state.counters["chose_" + slug(pow_kernels()[i].name)] = picks[i];
  }
}
BENCHMARK(BM_PowKernelChoice)->Iterations(10)->Unit(benchmark::kMillisecond);

// What an attempt costs outside the compressions: the nonce draw, the
// batch bookkeeping, storing and reading the digest and the target test,
// through PowBatch with a kernel that hashes nothing. In reference cycles
// per attempt (`cyc`), for 1, 2, 4 and 16 lanes.
void no_hash(const PowContext&, PowAttempt*) noexcept {}
void BM_PowAttemptOverhead(benchmark::State& state) {
  const PowKernel none{"nothing", static_cast<unsigned>(state.range(0)), nullptr, &no_hash};
  const Inputs in;
  const PowContext ctx(in.challenge, in.address, in.block);
  const PowTarget target(in.difficulty);
  NonceSource nonces;
  PowBatch batch(none);
  std::uint64_t found = 0, n = 0;
  const std::uint64_t t0 = ticks();
  for (auto _ : state) {
    batch.fill(ctx, nonces);
    for (const PowAttempt& a : batch) found += target.accepts(a.digest);
    benchmark::ClobberMemory();
    n += batch.size();
  }
  state.counters["cyc"] = double(ticks() - t0) / double(n ? n : 1);
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(std::int64_t(n));
}
BENCHMARK(BM_PowAttemptOverhead)->Arg(1)->Arg(2)->Arg(4)->Arg(16);

const bool kernels_registered = [] {
  for (const PowKernel& k : pow_kernels()) {
    if (k.available()) benchmark::RegisterBenchmark(("BM_PowKernel/" + slug(k.name)).c_str(), run_kernel, &k);
  }
  return true;
}();

}  // namespace
