// Eight attempts at once in the lanes of AVX2 registers. Only the functions
// of this file carry the AVX2 target, so the program still runs on CPUs
// without it; the caller checks cpu_has_avx2() first.
#include "core/pow/sha256_kernels.h"

#ifdef VELK_POW_X86
#include <immintrin.h>

#define VELK_LANES_TARGET __attribute__((target("avx2")))
#define VELK_AVX2 __attribute__((target("avx2"), always_inline)) static inline

namespace velk::pow_detail {
namespace {

struct Avx2Ops {
  using V = __m256i;
  static constexpr int kLanes = 8;
  VELK_AVX2 V add(V a, V b) { return _mm256_add_epi32(a, b); }
  VELK_AVX2 V or_(V a, V b) { return _mm256_or_si256(a, b); }
  VELK_AVX2 V set1(std::uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }
  VELK_AVX2 V zero() { return _mm256_setzero_si256(); }
  VELK_AVX2 V load(const std::uint32_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
  VELK_AVX2 void store(std::uint32_t* p, V x) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), x); }
  template <int N>
  VELK_AVX2 V rotr(V x) { return _mm256_or_si256(_mm256_srli_epi32(x, N), _mm256_slli_epi32(x, 32 - N)); }
  template <int N>
  VELK_AVX2 V shr(V x) { return _mm256_srli_epi32(x, N); }
  VELK_AVX2 V shl_n(V x, int n) { return _mm256_sll_epi32(x, _mm_cvtsi32_si128(n)); }
  VELK_AVX2 V shr_n(V x, int n) { return _mm256_srl_epi32(x, _mm_cvtsi32_si128(n)); }
  VELK_AVX2 V bswap(V x) {
    const V m = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10,
                                 9, 8, 15, 14, 13, 12);
    return _mm256_shuffle_epi8(x, m);
  }
  VELK_AVX2 V xor3(V a, V b, V c) { return _mm256_xor_si256(_mm256_xor_si256(a, b), c); }
  // g ^ (e & (f ^ g)) and (a & b) | (c & (a | b)): one operation fewer each
  // than the textbook forms.
  VELK_AVX2 V ch(V e, V f, V g) { return _mm256_xor_si256(g, _mm256_and_si256(e, _mm256_xor_si256(f, g))); }
  VELK_AVX2 V maj(V a, V b, V c) {
    return _mm256_or_si256(_mm256_and_si256(a, b), _mm256_and_si256(c, _mm256_or_si256(a, b)));
  }
};

}  // namespace
}  // namespace velk::pow_detail

#include "core/pow/sha256_lanes.h"

namespace velk::pow_detail {

__attribute__((target("avx2"))) void hash_avx2_x8(const AttemptPlan& plan, PowAttempt* attempts) noexcept {
  Sha256Lanes<Avx2Ops>::hash(plan, attempts);
}

}  // namespace velk::pow_detail

#endif  // VELK_POW_X86
