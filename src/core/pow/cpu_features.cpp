// CPU feature tests for the choice of a hash kernel. No target attributes
// here: this runs on every CPU before any kernel does.
#include "core/pow/sha256_kernels.h"

#ifdef VELK_POW_X86
#include <cpuid.h>
#endif

namespace velk::pow_detail {

#ifdef VELK_POW_X86

namespace {

struct Leaves {
  unsigned ecx1 = 0;  // leaf 1
  unsigned ebx7 = 0;  // leaf 7, sub-leaf 0
};

Leaves leaves() noexcept {
  Leaves l;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d)) l.ecx1 = c;
  if (__get_cpuid_max(0, nullptr) >= 7 && __get_cpuid_count(7, 0, &a, &b, &c, &d)) l.ebx7 = b;
  return l;
}

// The register state the OS saves and restores (XCR0); 0 when it does not
// manage extended state at all, so no AVX register may be used.
unsigned long long os_saved_state(const Leaves& l) noexcept {
  if (!(l.ecx1 & (1u << 27))) return 0;  // OSXSAVE: XGETBV is allowed
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<unsigned long long>(hi) << 32) | lo;
}

constexpr unsigned long long kXmmYmm = 0x6;            // SSE and AVX state
constexpr unsigned long long kXmmYmmZmm = 0x6 | 0xE0;  // plus opmask and both ZMM halves

}  // namespace

bool cpu_has_sha_ni() noexcept {
  const Leaves l = leaves();
  const bool ssse3 = l.ecx1 & (1u << 9);
  const bool sse41 = l.ecx1 & (1u << 19);
  const bool sha = l.ebx7 & (1u << 29);
  return ssse3 && sse41 && sha;
}

bool cpu_has_avx() noexcept {
  const Leaves l = leaves();
  const bool avx = l.ecx1 & (1u << 28);
  return avx && (os_saved_state(l) & kXmmYmm) == kXmmYmm;
}

bool cpu_has_avx2() noexcept {
  const Leaves l = leaves();
  const bool avx2 = l.ebx7 & (1u << 5);
  return avx2 && cpu_has_avx();
}

bool cpu_has_avx512() noexcept {
  const Leaves l = leaves();
  const bool avx512f = l.ebx7 & (1u << 16);
  return avx512f && (os_saved_state(l) & kXmmYmmZmm) == kXmmYmmZmm;
}

bool cpu_has_avx512vl() noexcept {
  const Leaves l = leaves();
  const bool avx512vl = l.ebx7 & (1u << 31);
  return avx512vl && cpu_has_avx512();
}

#else

bool cpu_has_sha_ni() noexcept { return false; }
bool cpu_has_avx() noexcept { return false; }
bool cpu_has_avx2() noexcept { return false; }
bool cpu_has_avx512() noexcept { return false; }
bool cpu_has_avx512vl() noexcept { return false; }

#endif

}  // namespace velk::pow_detail
