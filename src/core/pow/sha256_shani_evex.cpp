// The VEX SHA-NI code built for AVX-512VL as well. Three or four interleaved
// chains need more than the 16 registers the SHA instructions can name; with
// AVX-512VL the compiler keeps the words it is not using in xmm16-31 instead
// of spilling them to the stack. Callers check cpu_has_avx512vl() first.
#include "core/pow/sha256_kernels.h"

#ifdef VELK_POW_X86

#define VELK_SHANI __attribute__((target("sha,sse4.1,ssse3,avx,avx2,avx512f,avx512vl")))
#define VELK_SHANI_INLINE __attribute__((target("sha,sse4.1,ssse3,avx,avx2,avx512f,avx512vl"), always_inline)) inline
#include "core/pow/sha256_shani_impl.h"

namespace velk::pow_detail {

void hash_sha_ni_evex_x3(const AttemptPlan& plan, PowAttempt* a) noexcept { hash_n_ni<3>(plan, a); }
void hash_sha_ni_evex_x4(const AttemptPlan& plan, PowAttempt* a) noexcept { hash_n_ni<4>(plan, a); }

}  // namespace velk::pow_detail

#endif  // VELK_POW_X86
