// Sixteen attempts at once in the lanes of AVX-512 registers. Only the
// functions of this file carry the AVX-512 target, so the program still runs
// on CPUs without it; the caller checks cpu_has_avx512() first.
#include "core/pow/sha256_kernels.h"

#ifdef VELK_POW_X86
#include <immintrin.h>

#define VELK_LANES_TARGET __attribute__((target("avx512f")))
#define VELK_AVX512 __attribute__((target("avx512f"), always_inline)) static inline

namespace velk::pow_detail {
namespace {

struct Avx512Ops {
  using V = __m512i;
  static constexpr int kLanes = 16;
  VELK_AVX512 V add(V a, V b) { return _mm512_add_epi32(a, b); }
  VELK_AVX512 V or_(V a, V b) { return _mm512_or_si512(a, b); }
  VELK_AVX512 V set1(std::uint32_t x) { return _mm512_set1_epi32(static_cast<int>(x)); }
  VELK_AVX512 V zero() { return _mm512_setzero_si512(); }
  VELK_AVX512 V load(const std::uint32_t* p) { return _mm512_load_si512(p); }
  VELK_AVX512 void store(std::uint32_t* p, V x) { _mm512_store_si512(p, x); }
  // Shifts and rotations in GCC's vector notation, which compiles to the
  // same instructions (vprord, vpsrld) without the intrinsics' undefined
  // pass-through operand that GCC 12 warns about.
  using U = std::uint32_t __attribute__((vector_size(64)));
  template <int N>
  VELK_AVX512 V rotr(V x) { return V((U(x) >> N) | (U(x) << (32 - N))); }
  template <int N>
  VELK_AVX512 V shr(V x) { return V(U(x) >> N); }
  VELK_AVX512 V shl_n(V x, int n) { return V(U(x) << n); }
  VELK_AVX512 V shr_n(V x, int n) { return V(U(x) >> n); }
  // Without AVX-512BW there is no byte shuffle of 512 bits: two rotations
  // of the byte pairs, merged by one three-input operation.
  VELK_AVX512 V bswap(V x) {
    const V hi = set1(0xff00ff00u);
    return _mm512_ternarylogic_epi32(hi, rotr<8>(x), V((U(x) << 8) | (U(x) >> 24)), 0xCA);
  }
  // Three-input logic in one instruction; the immediate is the truth table.
  // GCC turns the three-way xor into one vpternlogd and, unlike the
  // intrinsic, folds it where an input is a known constant.
  VELK_AVX512 V xor3(V a, V b, V c) { return V(U(a) ^ U(b) ^ U(c)); }
  VELK_AVX512 V ch(V e, V f, V g) { return _mm512_ternarylogic_epi32(e, f, g, 0xCA); }
  VELK_AVX512 V maj(V a, V b, V c) { return _mm512_ternarylogic_epi32(a, b, c, 0xE8); }
};

}  // namespace
}  // namespace velk::pow_detail

#include "core/pow/sha256_lanes.h"

namespace velk::pow_detail {

__attribute__((target("avx512f"))) void hash_avx512_x16(const AttemptPlan& plan, PowAttempt* attempts) noexcept {
  Sha256Lanes<Avx512Ops>::hash(plan, attempts);
}

}  // namespace velk::pow_detail

#endif  // VELK_POW_X86
