// SHA-256 on the CPU's SHA extensions in the VEX encoding, for CPUs that
// have AVX as well: three-operand forms save most of the register copies the
// legacy encoding needs. Every function here carries the target attribute;
// callers check cpu_has_sha_ni() and cpu_has_avx() first.
#include "core/pow/sha256_kernels.h"

#ifdef VELK_POW_X86

#define VELK_SHANI __attribute__((target("sha,sse4.1,ssse3,avx")))
#define VELK_SHANI_INLINE __attribute__((target("sha,sse4.1,ssse3,avx"), always_inline)) inline
#include "core/pow/sha256_shani_impl.h"

namespace velk::pow_detail {

void digest_sha_ni_avx(const AttemptPlan& plan, std::uint64_t nonce, std::uint8_t out[32]) noexcept {
  digest1_ni(plan, nonce, out);
}
void digest2_sha_ni_avx(const AttemptPlan& plan, std::uint64_t n0, std::uint64_t n1, std::uint8_t out0[32],
                        std::uint8_t out1[32]) noexcept {
  digest2_ni(plan, n0, n1, out0, out1);
}
void hash_sha_ni_avx_x1(const AttemptPlan& plan, PowAttempt* a) noexcept { hash_n_ni<1>(plan, a); }
void hash_sha_ni_avx_x2(const AttemptPlan& plan, PowAttempt* a) noexcept { hash_n_ni<2>(plan, a); }
void hash_sha_ni_avx_x3(const AttemptPlan& plan, PowAttempt* a) noexcept { hash_n_ni<3>(plan, a); }
void hash_sha_ni_avx_x4(const AttemptPlan& plan, PowAttempt* a) noexcept { hash_n_ni<4>(plan, a); }

}  // namespace velk::pow_detail

#endif  // VELK_POW_X86
