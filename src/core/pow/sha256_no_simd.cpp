// Where the SIMD kernels are not built, their entry points still link but run
// the portable code; the CPU tests report no support, so the choice never
// lists them as available.
#include "core/pow/sha256_kernels.h"

#ifndef VELK_POW_X86

namespace velk::pow_detail {

// Leaving the ni_ fields unfilled is harmless here: digest_portable reads only mid, tail,
// tail_blocks and inner_offset from the plan.
void prepare_sha_ni(AttemptPlan&) noexcept {}

// Works for any tail shape, since digest_portable writes the inner hash at inner_offset into its
// own copy of the tail and leaves the plan unchanged.
void digest_sha_ni_sse(const AttemptPlan& plan, std::uint64_t nonce, std::uint8_t out[32]) noexcept {
  digest_portable(plan, nonce, out);
}
void digest_sha_ni_avx(const AttemptPlan& plan, std::uint64_t nonce, std::uint8_t out[32]) noexcept {
  digest_portable(plan, nonce, out);
}
// The two nonces run one after the other, so out0 is complete before n1 is hashed; the buffers
// must not overlap, or the second digest overwrites the first.
void digest2_sha_ni_sse(const AttemptPlan& plan, std::uint64_t n0, std::uint64_t n1, std::uint8_t out0[32],
                        std::uint8_t out1[32]) noexcept {
  digest_portable(plan, n0, out0);
  digest_portable(plan, n1, out1);
}
void digest2_sha_ni_avx(const AttemptPlan& plan, std::uint64_t n0, std::uint64_t n1, std::uint8_t out0[32],
                        std::uint8_t out1[32]) noexcept {
  digest2_sha_ni_sse(plan, n0, n1, out0, out1);
}

// The literal count must equal the batch size in the name: x4 fills a[0] to a[3]. A smaller count
// would leave old digests in the last attempts, a larger one would write beyond the caller's
// batch.
void hash_sha_ni_sse_x1(const AttemptPlan& p, PowAttempt* a) noexcept { hash_portable_n(p, a, 1); }
void hash_sha_ni_sse_x2(const AttemptPlan& p, PowAttempt* a) noexcept { hash_portable_n(p, a, 2); }
void hash_sha_ni_sse_x3(const AttemptPlan& p, PowAttempt* a) noexcept { hash_portable_n(p, a, 3); }
void hash_sha_ni_sse_x4(const AttemptPlan& p, PowAttempt* a) noexcept { hash_portable_n(p, a, 4); }
void hash_sha_ni_avx_x1(const AttemptPlan& p, PowAttempt* a) noexcept { hash_portable_n(p, a, 1); }
void hash_sha_ni_avx_x2(const AttemptPlan& p, PowAttempt* a) noexcept { hash_portable_n(p, a, 2); }
void hash_sha_ni_avx_x3(const AttemptPlan& p, PowAttempt* a) noexcept { hash_portable_n(p, a, 3); }
void hash_sha_ni_avx_x4(const AttemptPlan& p, PowAttempt* a) noexcept { hash_portable_n(p, a, 4); }
void hash_sha_ni_evex_x3(const AttemptPlan& p, PowAttempt* a) noexcept { hash_portable_n(p, a, 3); }
void hash_sha_ni_evex_x4(const AttemptPlan& p, PowAttempt* a) noexcept { hash_portable_n(p, a, 4); }
// 8 and 16 match kLanes in the AVX2 and AVX-512 operation structs.
void hash_avx2_x8(const AttemptPlan& p, PowAttempt* a) noexcept { hash_portable_n(p, a, 8); }
void hash_avx512_x16(const AttemptPlan& p, PowAttempt* a) noexcept { hash_portable_n(p, a, 16); }

}  // namespace velk::pow_detail

#endif  // VELK_POW_X86
