// SHA-256 on the CPU's SHA extensions in the legacy SSE encoding, for CPUs
// that have them without AVX (several low-power cores). Every function here
// carries the target attribute, so the program still runs on CPUs without
// the extensions; callers check cpu_has_sha_ni() first.
#include "core/pow/sha256_kernels.h"

#ifdef VELK_POW_X86

#define VELK_SHANI __attribute__((target("sha,sse4.1,ssse3")))
#define VELK_SHANI_INLINE __attribute__((target("sha,sse4.1,ssse3"), always_inline)) inline
#include "core/pow/sha256_shani_impl.h"

namespace velk::pow_detail {
namespace {

VELK_SHANI void prepare_ni(AttemptPlan& p) {
  const __m128i mask = bswap_mask();
  __m128i abef, cdgh;
  pack_state(p.mid, abef, cdgh);
  const __m128i w0 = _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(p.tail)), mask);
  const __m128i w2 = _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(p.tail + 32)), mask);
  const __m128i w3 = _mm_shuffle_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(p.tail + 48)), mask);
  // Rounds 0 and 1 use message words 0 and 1 only: the constant block count.
  const __m128i after2 = _mm_sha256rnds2_epu32(cdgh, abef, _mm_add_epi32(w0, kq(0)));
  _mm_store_si128(reinterpret_cast<__m128i*>(p.ni_abef), abef);
  _mm_store_si128(reinterpret_cast<__m128i*>(p.ni_cdgh), cdgh);
  _mm_store_si128(reinterpret_cast<__m128i*>(p.ni_after2), after2);
  _mm_store_si128(reinterpret_cast<__m128i*>(p.ni_w0), w0);
  _mm_store_si128(reinterpret_cast<__m128i*>(p.ni_w2), w2);
  _mm_store_si128(reinterpret_cast<__m128i*>(p.ni_w3), w3);
}

}  // namespace

void prepare_sha_ni(AttemptPlan& plan) noexcept { prepare_ni(plan); }

void digest_sha_ni_sse(const AttemptPlan& plan, std::uint64_t nonce, std::uint8_t out[32]) noexcept {
  digest1_ni(plan, nonce, out);
}
void digest2_sha_ni_sse(const AttemptPlan& plan, std::uint64_t n0, std::uint64_t n1, std::uint8_t out0[32],
                        std::uint8_t out1[32]) noexcept {
  digest2_ni(plan, n0, n1, out0, out1);
}
void hash_sha_ni_sse_x1(const AttemptPlan& plan, PowAttempt* a) noexcept { hash_n_ni<1>(plan, a); }
void hash_sha_ni_sse_x2(const AttemptPlan& plan, PowAttempt* a) noexcept { hash_n_ni<2>(plan, a); }
void hash_sha_ni_sse_x3(const AttemptPlan& plan, PowAttempt* a) noexcept { hash_n_ni<3>(plan, a); }
void hash_sha_ni_sse_x4(const AttemptPlan& plan, PowAttempt* a) noexcept { hash_n_ni<4>(plan, a); }

}  // namespace velk::pow_detail

#endif  // VELK_POW_X86
