#include "core/pow/pow_kernel.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/pow/nonce_source.h"
#include "core/util/error.h"

namespace velk {

namespace {

using Clock = std::chrono::steady_clock;

template <void (*F)(const pow_detail::AttemptPlan&, PowAttempt*) noexcept>
void via_plan(const PowContext& ctx, PowAttempt* attempts) noexcept {
  F(ctx.plan(), attempts);
}

bool always() noexcept { return true; }
bool has_sha_ni() noexcept { return sha_ni_supported(); }
bool has_avx2() noexcept {
  static const bool yes = pow_detail::cpu_has_avx2();
  return yes;
}
bool has_avx512() noexcept {
  static const bool yes = pow_detail::cpu_has_avx512();
  return yes;
}

bool has_sha_ni_avx() noexcept { return sha_ni_supported() && avx_supported(); }
bool has_sha_ni_evex() noexcept {
  static const bool yes = pow_detail::cpu_has_avx512vl();
  return yes && has_sha_ni_avx();
}

// The order of the benchmark and of the choice's report; the choice itself
// is by timing. "SHA-NI" kernels use the VEX encoding, "SHA-NI/SSE" the
// legacy one, for cores with the SHA extensions but no AVX; "SHA-NI/EVEX"
// is the VEX code with AVX-512VL's extra registers in place of the stack.
// The outpaced_by links are what holds on every core: VEX over the legacy
// encoding, EVEX over VEX where it has the registers to spare, two chains
// over one, and the SHA extensions over eight AVX2 lanes.
constexpr PowKernel kKernels[] = {
    {"SHA-NI/EVEX x4", 4, &has_sha_ni_evex, &via_plan<pow_detail::hash_sha_ni_evex_x4>},
    {"SHA-NI/EVEX x3", 3, &has_sha_ni_evex, &via_plan<pow_detail::hash_sha_ni_evex_x3>},
    {"SHA-NI x4", 4, &has_sha_ni_avx, &via_plan<pow_detail::hash_sha_ni_avx_x4>, "SHA-NI/EVEX x4"},
    {"SHA-NI x3", 3, &has_sha_ni_avx, &via_plan<pow_detail::hash_sha_ni_avx_x3>, "SHA-NI/EVEX x3"},
    {"SHA-NI x2", 2, &has_sha_ni_avx, &via_plan<pow_detail::hash_sha_ni_avx_x2>},
    {"SHA-NI x1", 1, &has_sha_ni_avx, &via_plan<pow_detail::hash_sha_ni_avx_x1>, "SHA-NI x2"},
    {"SHA-NI/SSE x4", 4, &has_sha_ni, &via_plan<pow_detail::hash_sha_ni_sse_x4>, "SHA-NI x4"},
    {"SHA-NI/SSE x3", 3, &has_sha_ni, &via_plan<pow_detail::hash_sha_ni_sse_x3>, "SHA-NI x3"},
    {"SHA-NI/SSE x2", 2, &has_sha_ni, &via_plan<pow_detail::hash_sha_ni_sse_x2>, "SHA-NI x2"},
    {"SHA-NI/SSE x1", 1, &has_sha_ni, &via_plan<pow_detail::hash_sha_ni_sse_x1>, "SHA-NI/SSE x2"},
    {"AVX-512 x16", 16, &has_avx512, &via_plan<pow_detail::hash_avx512_x16>},
    {"AVX2 x8", 8, &has_avx2, &via_plan<pow_detail::hash_avx2_x8>, "SHA-NI/SSE x2"},
    {"portable", 1, &always, &via_plan<pow_detail::hash_portable_x1>, "AVX2 x8"},
};

const PowKernel& kernel_named(std::string_view name) {
  for (const PowKernel& k : kKernels) {
    if (name == k.name) return k;
  }
  throw Error("No hash kernel named " + std::string(name));
}

// ---------------------------------------------------------------- the check

// SHA-256 of a short message through the portable compression.
Hash32 portable_sha256(std::string_view msg) {
  std::uint8_t block[128] = {};
  std::memcpy(block, msg.data(), msg.size());
  block[msg.size()] = 0x80;
  const std::size_t blocks = msg.size() + 9 <= 64 ? 1 : 2;
  const std::uint64_t bits = 8 * std::uint64_t(msg.size());
  for (int i = 0; i < 8; ++i) block[64 * blocks - 1 - i] = std::uint8_t(bits >> (8 * i));
  std::uint32_t h[8];
  std::memcpy(h, pow_detail::kSha256Iv, sizeof h);
  pow_detail::compress_portable(h, block, blocks);
  Hash32 out;
  for (int i = 0; i < 8; ++i) {
    for (int b = 0; b < 4; ++b) out[4 * i + b] = std::uint8_t(h[i] >> (24 - 8 * b));
  }
  return out;
}

Hash32 hash_from_hex(std::string_view hex) {
  const Bytes b = from_hex(std::string(hex));
  Hash32 out{};
  std::copy(b.begin(), b.end(), out.begin());
  return out;
}

// FIPS 180-4 examples: one block, an empty message, two blocks.
bool portable_matches_published_vectors() {
  struct Vector {
    std::string_view msg, digest;
  } const vectors[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  return std::all_of(std::begin(vectors), std::end(vectors),
                     [](const Vector& v) { return portable_sha256(v.msg) == hash_from_hex(v.digest); });
}

// A context and attempts with the digests it must give.
struct CheckCase {
  PowContext ctx;
  std::vector<PowAttempt> want;
};

Bytes counting(std::uint8_t first, std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(first + i);
  return b;
}

// Digests known in advance (the challenge 00..1f, the address 20..3f, block
// count 1234), then fixed inputs hashed by the portable kernel: challenge
// lengths that put the inner hash at every byte alignment, in one- and
// two-block tails and on the fast 32-byte layout.
std::vector<CheckCase> build_cases() {
  std::vector<CheckCase> cases;
  if (!portable_matches_published_vectors()) return cases;

  const Bytes address = counting(0x20, 32);
  CheckCase known{PowContext(counting(0x00, 32), address, 1234, ShaBackend::Portable), {}};
  const Hash32 d42 = hash_from_hex("2bf2805d058bee58d4a861ea43329d5aab20daf989b8480d24f3ed4d3f089850");
  const Hash32 d287 = hash_from_hex("a9a8717cd862d1b9fd373dd6a2d442f30b88ba9554950e004f527061305c73a0");
  for (int i = 0; i < 16; ++i) known.want.push_back(i % 3 == 1 ? PowAttempt{287, d287} : PowAttempt{42, d42});
  for (const PowAttempt& a : known.want) {
    Hash32 d;
    pow_detail::digest_portable(known.ctx.plan(), a.nonce, d.data());
    if (d != a.digest) return {};
  }
  cases.push_back(std::move(known));

  NonceSource rng(0x5eed'c0de);
  const std::size_t lengths[] = {0, 1, 2, 3, 16, 23, 24, 25, 31, 32, 33, 47, 48, 55, 56, 57, 63, 64, 96, 100, 200};
  std::size_t n = 0;
  for (std::size_t len : lengths) {
    Bytes challenge(len), addr(32);
    for (auto& b : challenge) b = std::uint8_t(rng.next());
    for (auto& b : addr) b = std::uint8_t(rng.next());
    const std::uint64_t block = n % 3 == 0 ? 0 : n % 3 == 1 ? ~0ull : rng.next();
    CheckCase c{PowContext(challenge, addr, block, ShaBackend::Portable), {}};
    for (int i = 0; i < 16; ++i) {
      PowAttempt a{i == 0 ? 0 : i == 1 ? ~0ull : rng.next(), {}};
      pow_detail::digest_portable(c.ctx.plan(), a.nonce, a.digest.data());
      c.want.push_back(a);
    }
    cases.push_back(std::move(c));
    ++n;
  }
  return cases;
}

const std::vector<CheckCase>& check_cases() {
  static const std::vector<CheckCase> cases = build_cases();
  return cases;
}

// Runs the kernel over the case's attempts, a batch of `lanes` at a time.
bool agrees_on(const PowKernel& k, const CheckCase& c) {
  const std::size_t n = c.want.size();
  PowAttempt at[kMaxPowLanes];
  for (std::size_t start = 0; start < n; start += k.lanes) {
    for (unsigned i = 0; i < k.lanes; ++i) {
      at[i].nonce = c.want[(start + i) % n].nonce;
      at[i].digest.fill(0);
      at[i].digest[0] = static_cast<std::uint8_t>(~c.want[(start + i) % n].digest[0]);
    }
    k.hash(c.ctx, at);
    for (unsigned i = 0; i < k.lanes; ++i) {
      if (at[i].nonce != c.want[(start + i) % n].nonce || at[i].digest != c.want[(start + i) % n].digest) return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------- the timing

// Seconds of CPU time this thread has had: a slice during which the thread
// lost its core to another one is not counted against the kernel.
double thread_cpu_seconds() {
#if defined(CLOCK_THREAD_CPUTIME_ID)
  timespec ts{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) == 0) return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
#endif
  return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

struct Slice {
  double attempts = 0, seconds = 0;
};

// Attempts and CPU seconds of one slice of about `slice` of wall time.
Slice time_slice(const PowKernel& k, const PowContext& ctx, NonceSource& nonces, Clock::duration slice) {
  PowAttempt at[kMaxPowLanes];
  std::uint64_t attempts = 0;
  std::uint8_t sink = 0;
  const double cpu0 = thread_cpu_seconds();
  const Clock::time_point start = Clock::now();
  Clock::time_point now;
  do {
    for (int rep = 0; rep < 8; ++rep) {
      for (unsigned i = 0; i < k.lanes; ++i) at[i].nonce = nonces.next();
      k.hash(ctx, at);
      sink ^= at[0].digest[31];
      attempts += k.lanes;
    }
    now = Clock::now();
  } while (now - start < slice);
  const double cpu = thread_cpu_seconds() - cpu0;
  volatile std::uint8_t keep = sink;
  (void)keep;
  return {double(attempts), cpu};
}

}  // namespace

std::span<const PowKernel> pow_kernels() noexcept { return kKernels; }

const PowKernel& portable_pow_kernel() noexcept { return kKernels[std::size(kKernels) - 1]; }

bool pow_kernel_agrees(const PowKernel& kernel) {
  if (kernel.lanes == 0 || kernel.lanes > kMaxPowLanes || kernel.hash == nullptr) return false;
  const std::vector<CheckCase>& cases = check_cases();
  if (cases.empty()) return false;
  return std::all_of(cases.begin(), cases.end(), [&](const CheckCase& c) { return agrees_on(kernel, c); });
}

std::vector<const PowKernel*> builtin_pow_kernel_candidates() {
  std::vector<const PowKernel*> out;
  for (const PowKernel& k : kKernels) out.push_back(&k);
  return out;
}

PowKernelChoice choose_pow_kernel(std::span<const PowKernel* const> candidates, std::chrono::microseconds budget) {
  PowKernelChoice choice;
  std::vector<std::size_t> timed;
  for (const PowKernel* k : candidates) {
    PowKernelReport r{k, k->available != nullptr && k->available(), false, false, 0.0};
    r.agrees = r.available && pow_kernel_agrees(*k);
    choice.reports.push_back(r);
  }
  // Links are followed among the candidates only, so a chain of them (SSE x3,
  // VEX x3, EVEX x3) ends at the best one that passed; a kernel whose better
  // form failed its check is timed in its place.
  auto agreeing = [&](const char* name) {
    if (name == nullptr) return false;
    for (const PowKernelReport& r : choice.reports)
      if (r.agrees && std::string_view(r.kernel->name) == name) return true;
    return false;
  };
  for (std::size_t i = 0; i < choice.reports.size(); ++i) {
    PowKernelReport& r = choice.reports[i];
    r.outpaced = r.agrees && agreeing(r.kernel->outpaced_by);
    if (r.agrees && !r.outpaced) timed.push_back(i);
  }
  if (timed.empty()) return choice;

  // Rounds that give every kernel one short slice each, so that all of them
  // see the same conditions; a kernel's rate is its attempts over the CPU
  // time its slices had, which leaves out the time the thread lost its core
  // but keeps what a busy machine takes from a core it runs on (where three
  // or four chains lose more than two). A quarter of the budget sorts out
  // the clear losers; the rest goes to the kernels within 20% of the best,
  // in longer slices, and both phases count. Not the best slice: on a busy
  // host that is the kernel's rate in its luckiest moment, which favoured
  // four chains where two kept more of their rate the rest of the time.
  constexpr int kRounds = 8;
  const PowContext ctx(counting(0x40, 32), counting(0x60, 32), 1, ShaBackend::Portable);
  NonceSource nonces(1);
  std::vector<Slice> sums(choice.reports.size());
  auto time_rounds = [&](const std::vector<std::size_t>& kernels, Clock::duration share) {
    const Clock::duration slice = share / (kRounds * kernels.size());
    for (int round = 0; round < kRounds; ++round) {
      for (std::size_t i : kernels) {
        const Slice t = time_slice(*choice.reports[i].kernel, ctx, nonces, slice);
        sums[i].attempts += t.attempts;
        sums[i].seconds += t.seconds;
        choice.reports[i].attempts_per_second = sums[i].seconds > 0 ? sums[i].attempts / sums[i].seconds : 0;
      }
    }
  };
  const Clock::duration whole = std::chrono::duration_cast<Clock::duration>(budget);
  time_rounds(timed, whole / 4);
  double lead = 0;
  for (std::size_t i : timed) lead = std::max(lead, choice.reports[i].attempts_per_second);
  std::vector<std::size_t> finalists;
  for (std::size_t i : timed)
    if (choice.reports[i].attempts_per_second >= 0.8 * lead) finalists.push_back(i);
  if (finalists.size() > 1) time_rounds(finalists, whole - whole / 4);

  std::vector<PowKernelReport> final_reports;
  for (std::size_t i : finalists) final_reports.push_back(choice.reports[i]);
  choice.kernel = pick_timed_kernel(final_reports);
  // Slices too short for the clock to see: any finalist will do.
  if (choice.kernel == nullptr) choice.kernel = choice.reports[finalists.front()].kernel;
  return choice;
}

const PowKernel* pick_timed_kernel(std::span<const PowKernelReport> reports, double margin) {
  double top = 0;
  for (const PowKernelReport& r : reports) top = std::max(top, r.attempts_per_second);
  const PowKernelReport* pick = nullptr;
  for (const PowKernelReport& r : reports) {
    if (r.attempts_per_second <= 0 || r.attempts_per_second < (1 - margin) * top) continue;
    if (pick == nullptr || r.kernel->lanes < pick->kernel->lanes ||
        (r.kernel->lanes == pick->kernel->lanes && r.attempts_per_second > pick->attempts_per_second))
      pick = &r;
  }
  return pick != nullptr ? pick->kernel : nullptr;
}

const PowKernelChoice& pow_kernel_choice() {
  static const PowKernelChoice choice = [] {
    const std::vector<const PowKernel*> candidates = builtin_pow_kernel_candidates();
    return choose_pow_kernel(candidates);
  }();
  return choice;
}

const PowKernel& pow_kernel() {
  const PowKernelChoice& choice = pow_kernel_choice();
  if (choice.kernel == nullptr) throw Error("No SHA-256 kernel passed its self-check");
  return *choice.kernel;
}

bool sha_ni_trusted() {
  // The kernels that share their code with the single and paired paths of
  // the encoding PowContext picks.
  static const bool trusted = [] {
    if (!sha_ni_supported()) return false;
    const char* const names[2][2] = {{"SHA-NI/SSE x1", "SHA-NI/SSE x2"}, {"SHA-NI x1", "SHA-NI x2"}};
    const auto& pair = names[avx_supported() ? 1 : 0];
    return pow_kernel_agrees(kernel_named(pair[0])) && pow_kernel_agrees(kernel_named(pair[1]));
  }();
  return trusted;
}

}  // namespace velk
