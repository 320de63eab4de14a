// The hash kernels against the portable code, the batch interface on top of
// them, and the start-up choice with kernels that disagree injected.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/pow/pow.h"

using namespace velk;

namespace {

std::vector<const PowKernel*> runnable_kernels() {
  std::vector<const PowKernel*> out;
  for (const PowKernel& k : pow_kernels()) {
    if (k.available()) out.push_back(&k);
  }
  return out;
}

Bytes random_bytes(NonceSource& rng, std::size_t n) {
  Bytes b(n);
  for (auto& c : b) c = std::uint8_t(rng.next());
  return b;
}

std::string hex(const Hash32& h) { return to_hex(ByteView(h.data(), h.size())); }

// Runs `kernel` on `calls` batches of random nonces (the first batch starts
// with 0 and 2^64 - 1) and compares every lane with the portable digest.
void expect_agrees(const PowKernel& kernel, ByteView challenge, ByteView address, std::uint64_t block,
                   NonceSource& rng, int calls) {
  const PowContext ctx(challenge, address, block);
  const PowContext reference(challenge, address, block, ShaBackend::Portable);
  PowAttempt at[kMaxPowLanes];
  for (int call = 0; call < calls; ++call) {
    for (unsigned i = 0; i < kernel.lanes; ++i) {
      at[i].nonce = call == 0 && i == 0 ? 0 : call == 0 && i == 1 ? ~0ull : rng.next();
      at[i].digest.fill(0);
    }
    kernel.hash(ctx, at);
    for (unsigned i = 0; i < kernel.lanes; ++i) {
      ASSERT_EQ(hex(at[i].digest), hex(reference.digest(at[i].nonce)))
          << kernel.name << " lane " << i << " challenge length " << challenge.size() << " block " << block
          << " nonce " << at[i].nonce;
    }
  }
}

std::uint64_t block_for(NonceSource& rng, std::size_t i) {
  switch (i % 4) {
    case 0: return 0;
    case 1: return ~0ull;
    case 2: return rng.next() & 0xffffffff;
    default: return rng.next();
  }
}

}  // namespace

// One instance per built-in kernel, named after it; a kernel this CPU or its
// OS cannot run is skipped with a message saying so.
class EveryKernel : public ::testing::TestWithParam<std::size_t> {
 protected:
  const PowKernel& kernel() const { return pow_kernels()[GetParam()]; }
  void SetUp() override {
    if (!kernel().available()) GTEST_SKIP() << kernel().name << ": not supported by this CPU or its OS";
  }
};

// Every challenge length lays out the preimage's last blocks differently: the
// inner hash at each byte alignment, one or two tail blocks, straddling the
// block boundary, and the fast 32-byte (and 96-byte) layout.
TEST_P(EveryKernel, AgreesWithPortableOnEveryChallengeLength) {
  NonceSource rng(20240917 + GetParam());
  for (std::size_t len = 0; len <= 200; ++len) {
    const Bytes challenge = random_bytes(rng, len), address = random_bytes(rng, 32);
    expect_agrees(kernel(), challenge, address, block_for(rng, len), rng, 2);
    if (HasFatalFailure()) return;
  }
}

// The layout the chain uses: many random challenges, addresses and block counts.
TEST_P(EveryKernel, AgreesWithPortableOnThirtyTwoByteChallenges) {
  NonceSource rng(77 + GetParam());
  for (std::size_t round = 0; round < 300; ++round) {
    const Bytes challenge = random_bytes(rng, 32), address = random_bytes(rng, 32);
    expect_agrees(kernel(), challenge, address, block_for(rng, round), rng, 2);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(PowKernels, EveryKernel, ::testing::Range(std::size_t{0}, pow_kernels().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           std::string name;
                           for (const char* c = pow_kernels()[info.param].name; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

// Each kernel also through PowAttempts: the nonces come out in the order the
// source draws them, each with its own digest, and a context rebuilt midway
// through a batch never receives the rest of that batch.
TEST(PowKernels, AttemptsHandOutOwnDigestsAndDropStaleBatches) {
  const Bytes challenge(32, 7), address(32, 9);
  for (const PowKernel* k : runnable_kernels()) {
    SCOPED_TRACE(k->name);
    NonceSource seeded(5), replay(5);
    PowAttempts attempts(seeded, *k);
    EXPECT_EQ(&attempts.kernel(), k);
    const PowContext first(challenge, address, 1);
    const PowContext first_ref(challenge, address, 1, ShaBackend::Portable);
    for (unsigned i = 0; i < 2 * k->lanes + 1; ++i) {
      const PowAttempt& a = attempts.next(first);
      ASSERT_EQ(a.nonce, replay.next()) << i;
      ASSERT_EQ(a.digest, first_ref.digest(a.nonce)) << i;
    }
    // The rest of the batch was drawn already: none of it may come back.
    std::set<std::uint64_t> stale;
    for (unsigned i = 1; i < k->lanes; ++i) stale.insert(replay.next());
    const PowContext second(challenge, address, 2);
    const PowContext second_ref(challenge, address, 2, ShaBackend::Portable);
    for (unsigned i = 0; i < k->lanes; ++i) {
      const PowAttempt& b = attempts.next(second);
      EXPECT_EQ(stale.count(b.nonce), 0u) << i;
      EXPECT_EQ(b.nonce, replay.next()) << i;
      EXPECT_EQ(b.digest, second_ref.digest(b.nonce)) << i;
    }
  }
}

TEST(PowBatch, FillsFromTheSourceAndKnowsItsContext) {
  const Bytes challenge(32, 1), address(32, 2);
  const PowContext ctx(challenge, address, 3);
  const PowContext same_inputs(challenge, address, 3);
  for (const PowKernel* k : runnable_kernels()) {
    SCOPED_TRACE(k->name);
    NonceSource nonces(11), replay(11);
    PowBatch batch(*k);
    EXPECT_FALSE(batch.hashed_with(ctx));
    batch.fill(ctx, nonces);
    ASSERT_EQ(batch.size(), k->lanes);
    EXPECT_EQ(std::size_t(batch.end() - batch.begin()), batch.size());
    for (const PowAttempt& a : batch) {
      EXPECT_EQ(a.nonce, replay.next());
      EXPECT_EQ(a.digest, ctx.digest(a.nonce));
    }
    EXPECT_TRUE(batch.hashed_with(ctx));
    EXPECT_TRUE(batch.hashed_with(PowContext(ctx)));  // a copy is the same context
    EXPECT_FALSE(batch.hashed_with(same_inputs));      // a rebuilt one is not
  }
}

// What the process mines with: one of the built-in kernels, one this CPU
// runs, and one that passed its check; every kernel this CPU runs passes.
TEST(PowKernelChoice, PicksACheckedBuiltInKernel) {
  const PowKernelChoice& choice = pow_kernel_choice();
  ASSERT_NE(choice.kernel, nullptr);
  EXPECT_EQ(&pow_kernel(), choice.kernel);
  ASSERT_EQ(choice.reports.size(), pow_kernels().size());
  bool seen = false;
  for (const PowKernelReport& r : choice.reports) {
    EXPECT_EQ(r.available, r.kernel->available()) << r.kernel->name;
    EXPECT_EQ(r.agrees, r.available) << r.kernel->name;
    EXPECT_EQ(r.attempts_per_second > 0, r.agrees && !r.outpaced) << r.kernel->name;
    seen = seen || r.kernel == choice.kernel;
  }
  EXPECT_TRUE(seen);
  EXPECT_FALSE(choice.reports[std::size_t(choice.kernel - pow_kernels().data())].outpaced);
  EXPECT_TRUE(choice.kernel->available());
  EXPECT_TRUE(pow_kernel_agrees(*choice.kernel));
  // The names go into the log line; they must tell the kernels apart.
  std::set<std::string> names;
  for (const PowKernel& k : pow_kernels()) names.insert(k.name);
  EXPECT_EQ(names.size(), pow_kernels().size());
  EXPECT_STREQ(portable_pow_kernel().name, "portable");
  EXPECT_TRUE(portable_pow_kernel().available());
  // Every link names a built-in kernel, so none is left untimed for a typo.
  for (const PowKernel& k : pow_kernels()) {
    if (k.outpaced_by != nullptr) {
      EXPECT_EQ(names.count(k.outpaced_by), 1u) << k.name;
    }
  }
}

namespace {

// Kernels injected into the choice. All but the last two are faster than
// the correct one, since they cut corners or do nothing at all.
bool yes() noexcept { return true; }
bool no() noexcept { return false; }

void correct2(const PowContext& ctx, PowAttempt* a) noexcept {
  for (int i = 0; i < 2; ++i) a[i].digest = ctx.digest(a[i].nonce);
}
void correct2_slowly(const PowContext& ctx, PowAttempt* a) noexcept {
  for (int rep = 0; rep < 100; ++rep) correct2(ctx, a);
}
void flips_last_lane(const PowContext& ctx, PowAttempt* a) noexcept {
  for (int i = 0; i < 4; ++i) a[i].digest = ctx.digest(a[i].nonce);
  a[3].digest[31] ^= 1;
}
void swaps_lanes(const PowContext& ctx, PowAttempt* a) noexcept {
  a[0].digest = ctx.digest(a[1].nonce);
  a[1].digest = ctx.digest(a[0].nonce);
}
void fast_path_only(const PowContext& ctx, PowAttempt* a) noexcept {
  a[0].digest = ctx.digest(ctx.challenge().size() == 32 ? a[0].nonce : a[0].nonce + 1);
}
void small_block_counts_only(const PowContext& ctx, PowAttempt* a) noexcept {
  a[0].digest = ctx.digest(a[0].nonce);
  if (ctx.block_count() > 0xffffffffu) a[0].digest[0] ^= 0x80;
}
void writes_nothing(const PowContext&, PowAttempt*) noexcept {}
void low_nonce_bits_only(const PowContext& ctx, PowAttempt* a) noexcept {
  a[0].digest = ctx.digest(a[0].nonce & 0xffffffff);
}

const PowKernel kCorrect{"correct x2", 2, &yes, &correct2};
const PowKernel kSlow{"correct x2, slowly", 2, &yes, &correct2_slowly};
const PowKernel kFlipsLastLane{"flips last lane", 4, &yes, &flips_last_lane};
const PowKernel kSwapsLanes{"swaps lanes", 2, &yes, &swaps_lanes};
const PowKernel kFastPathOnly{"fast path only", 1, &yes, &fast_path_only};
const PowKernel kSmallBlocksOnly{"small block counts only", 1, &yes, &small_block_counts_only};
const PowKernel kWritesNothing{"writes nothing", 1, &yes, &writes_nothing};
const PowKernel kLowNonceBits{"low nonce bits only", 1, &yes, &low_nonce_bits_only};
// A kernel's better form, and the form itself, by name.
const PowKernel kBetterForm{"better form", 2, &yes, &correct2};
const PowKernel kBrokenBetterForm{"broken better form", 2, &yes, &swaps_lanes};
const PowKernel kOutpaced{"outpaced", 2, &yes, &correct2, "better form"};
const PowKernel kOutpacedByBroken{"outpaced by broken", 2, &yes, &correct2, "broken better form"};
const PowKernel kNoLanes{"no lanes", 0, &yes, &correct2};
const PowKernel kTooManyLanes{"too many lanes", kMaxPowLanes + 1, &yes, &correct2};
const PowKernel kUnavailable{"unavailable", 2, &no, &correct2};

}  // namespace

TEST(PowKernelChoice, NeverPicksAKernelThatFailsItsCheck) {
  const PowKernel* const candidates[] = {&kFlipsLastLane, &kSwapsLanes,   &kFastPathOnly, &kSmallBlocksOnly,
                                         &kWritesNothing, &kLowNonceBits, &kNoLanes,      &kTooManyLanes,
                                         &kUnavailable,   &kCorrect};
  const PowKernelChoice choice = choose_pow_kernel(candidates);
  EXPECT_EQ(choice.kernel, &kCorrect);
  ASSERT_EQ(choice.reports.size(), std::size(candidates));
  for (std::size_t i = 0; i < std::size(candidates); ++i) {
    const PowKernelReport& r = choice.reports[i];
    EXPECT_EQ(r.kernel, candidates[i]);
    const bool good = candidates[i] == &kCorrect;
    EXPECT_EQ(r.agrees, good) << r.kernel->name;
    EXPECT_EQ(r.attempts_per_second > 0, good) << r.kernel->name;
    EXPECT_EQ(r.available, candidates[i] != &kUnavailable) << r.kernel->name;
    // The check alone judges the digests; the unavailable one's are right.
    const bool right_digests = good || candidates[i] == &kUnavailable;
    EXPECT_EQ(pow_kernel_agrees(*candidates[i]), right_digests) << r.kernel->name;
  }
}

TEST(PowKernelChoice, NoneWhenNoCandidatePasses) {
  const PowKernel* const candidates[] = {&kFlipsLastLane, &kWritesNothing, &kUnavailable};
  const PowKernelChoice choice = choose_pow_kernel(candidates);
  EXPECT_EQ(choice.kernel, nullptr);
  for (const PowKernelReport& r : choice.reports) EXPECT_FALSE(r.agrees) << r.kernel->name;
}

// Among kernels that pass, the timing decides; a hundredfold difference in
// work is far beyond any noise of a loaded machine.
TEST(PowKernelChoice, PrefersTheFasterOfTwoCorrectKernels) {
  for (const auto& order : {std::vector<const PowKernel*>{&kSlow, &kCorrect},
                            std::vector<const PowKernel*>{&kCorrect, &kSlow}}) {
    const PowKernelChoice choice = choose_pow_kernel(order, std::chrono::milliseconds(40));
    EXPECT_EQ(choice.kernel, &kCorrect);
  }
}

// A kernel outpaced by design by one that passed is left out of the timing
// and never chosen; where its better form failed, it is timed in its place.
TEST(PowKernelChoice, TimesAnOutpacedKernelOnlyWhereItsBetterFormFailed) {
  struct Case {
    std::vector<const PowKernel*> candidates;
    const PowKernel* chosen;
    std::vector<bool> outpaced;
  } const cases[] = {
      {{&kOutpaced, &kBetterForm}, &kBetterForm, {true, false}},
      {{&kBetterForm, &kOutpaced}, &kBetterForm, {false, true}},
      {{&kOutpacedByBroken, &kBrokenBetterForm}, &kOutpacedByBroken, {false, false}},
      {{&kOutpaced}, &kOutpaced, {false}},  // the better form is no candidate
  };
  for (const Case& c : cases) {
    const PowKernelChoice choice = choose_pow_kernel(c.candidates, std::chrono::milliseconds(2));
    EXPECT_EQ(choice.kernel, c.chosen) << c.candidates.front()->name;
    ASSERT_EQ(choice.reports.size(), c.candidates.size());
    for (std::size_t i = 0; i < c.candidates.size(); ++i) {
      const PowKernelReport& r = choice.reports[i];
      EXPECT_EQ(r.outpaced, c.outpaced[i]) << r.kernel->name;
      EXPECT_EQ(r.attempts_per_second > 0, r.agrees && !r.outpaced) << r.kernel->name;
    }
  }
}

// The pick among timed kernels: fewer lanes win when they come within the
// margin of the fastest, and only then.
TEST(PowKernelChoice, PicksFewerLanesOnlyWithinTheMargin) {
  const PowKernel two{"two", 2, &yes, &correct2}, three{"three", 3, &yes, &correct2},
      four{"four", 4, &yes, &correct2}, other_two{"other two", 2, &yes, &correct2};
  auto timed = [](const PowKernel& k, double rate) { return PowKernelReport{&k, true, true, false, rate}; };
  struct Case {
    std::vector<PowKernelReport> reports;
    const PowKernel* pick;
  } const cases[] = {
      {{timed(four, 100), timed(three, 99), timed(two, 98.5)}, &two},    // all within 2%
      {{timed(four, 100), timed(three, 99), timed(two, 97.9)}, &three},  // two just outside
      {{timed(four, 100), timed(three, 97), timed(two, 96)}, &four},     // clearly ahead
      {{timed(two, 98.5), timed(four, 100)}, &two},                      // order does not matter
      {{timed(two, 99), timed(other_two, 100)}, &other_two},             // equal lanes: the faster
      {{timed(four, 100), PowKernelReport{&two, true, true, true, 0}}, &four},  // untimed: never
      {{}, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pick_timed_kernel(c.reports), c.pick) << (c.pick ? c.pick->name : "none");
  }
  // No margin: the fastest, whatever its lanes.
  EXPECT_EQ(pick_timed_kernel(cases[0].reports, 0.0), &four);
}
