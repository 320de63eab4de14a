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
