#pragma once
// Hash kernels: ways of computing a batch of proof-of-work digests, and the
// choice of the one this process mines with.
//
// Each kernel hashes a fixed number of attempts per call (its lanes). The
// SHA-NI kernels interleave independent hash chains in one thread; the AVX
// kernels give each SIMD lane its own attempt; the portable one runs
// anywhere. Kernels are pure: they read the context and the nonces and write
// the digests, so any number of threads may share one context.
//
// The choice, made once per process at first use: every kernel the CPU and
// the OS support is checked against known digests (a kernel that disagrees is
// never used), then the survivors that no other survivor outpaces by design
// are timed for a few milliseconds, each in several short interleaved slices,
// and the fastest wins (or one with fewer lanes within 2% of it). Timing rather than
// a fixed order because which is fastest depends on the core: interleaved
// SHA-NI against AVX-512 turns on how many SHA rounds and how many 512-bit
// operations the core issues per cycle, which differs between vendors and
// generations.
#include <chrono>
#include <span>
#include <vector>

#include "core/pow/pow_attempt.h"
#include "core/pow/pow_context.h"

namespace velk {

struct PowKernel {
  const char* name;  // shown in the log, e.g. "SHA-NI x4"
  unsigned lanes;    // attempts per call, 1..kMaxPowLanes
  // Whether this CPU and its OS can run the kernel at all.
  bool (*available)() noexcept;
  // Fills attempts[i].digest from attempts[i].nonce under ctx, i < lanes.
  void (*hash)(const PowContext& ctx, PowAttempt* attempts) noexcept;
  // A kernel at least as fast as this one on every CPU that runs both (the
  // same instructions in a better encoding, or more chains to hide the same
  // latency). Where it is a candidate that passed its check, this one is not
  // timed: fewer kernels in the timing give each more of the budget, and the
  // choice wavers less between kernels that are close.
  const char* outpaced_by = nullptr;
};

// The built-in kernels, whether this CPU can run them or not; the portable
// one is last and always available.
std::span<const PowKernel> pow_kernels() noexcept;
const PowKernel& portable_pow_kernel() noexcept;

// The start-up check of a kernel (the CPU must run it): digests known in
// advance, and the portable kernel's digests of fixed inputs covering every
// layout of the preimage's last blocks. The portable kernel itself is checked
// against published SHA-256 vectors first; if it fails, no kernel passes.
bool pow_kernel_agrees(const PowKernel& kernel);

struct PowKernelReport {
  const PowKernel* kernel;
  bool available;
  bool agrees;                 // false when not available
  bool outpaced;               // agrees, but the kernel that outpaces it agrees too
  double attempts_per_second;  // 0 unless agreeing and not outpaced
};

struct PowKernelChoice {
  const PowKernel* kernel = nullptr;  // none when no candidate agrees
  std::vector<PowKernelReport> reports;  // in the candidates' order
};

// The pick among timed kernels (those with a rate): the fastest, unless one
// with fewer lanes comes within `margin` of it, then the one with the fewest
// lanes of those (the faster of equals). Fewer chains hold up better when
// other threads share the core, and kernels this close change places from
// one measurement to the next. Null when none was timed.
inline constexpr double kFewerLanesMargin = 0.02;
const PowKernel* pick_timed_kernel(std::span<const PowKernelReport> reports, double margin = kFewerLanesMargin);

// Checks the candidates and times those that pass within about `budget`.
std::vector<const PowKernel*> builtin_pow_kernel_candidates();
PowKernelChoice choose_pow_kernel(std::span<const PowKernel* const> candidates,
                                  std::chrono::microseconds budget = std::chrono::microseconds(8000));

// The process's choice among the built-in kernels, made at the first call
// (thread-safe); the later calls cost nothing.
const PowKernelChoice& pow_kernel_choice();
// The chosen kernel; throws Error when none passed its check.
const PowKernel& pow_kernel();

// Whether the SHA-NI paths of PowContext::digest and digest2 may be used:
// the CPU has the extensions and the kernel passed its check.
bool sha_ni_trusted();

}  // namespace velk
