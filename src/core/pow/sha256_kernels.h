#pragma once
// Internal SHA-256 compression kernels of the proof-of-work hash. Not part of
// the public interface: use core/pow/pow_context.h.
#include <cstddef>
#include <cstdint>

#include "core/pow/pow_attempt.h"

// The SIMD kernels are built for x86 with GCC or Clang; elsewhere their entry
// points run the portable code (sha256_no_simd.cpp) and the CPU tests say no.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define VELK_POW_X86 1
#endif

namespace velk::pow_detail {

inline constexpr std::uint32_t kSha256Iv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Round constants; aligned for the SHA-NI kernel's 16-byte loads.
alignas(16) inline constexpr std::uint32_t kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Plain C++ compression of `blocks` 64-byte blocks into `h`.
void compress_portable(std::uint32_t h[8], const std::uint8_t* data, std::size_t blocks) noexcept;

// What the CPU and the operating system offer (CPUID, and XGETBV for the
// AVX register state the OS saves on a thread switch).
bool cpu_has_sha_ni() noexcept;  // SHA extensions with SSSE3 and SSE4.1
bool cpu_has_avx() noexcept;
bool cpu_has_avx2() noexcept;
bool cpu_has_avx512() noexcept;  // AVX-512F
bool cpu_has_avx512vl() noexcept;  // AVX-512F and VL: 32 vector registers for 128-bit code

// Everything one attempt needs beyond the nonce, laid out for the kernels.
struct alignas(16) AttemptPlan {
  // State after the constant full blocks of the preimage.
  std::uint32_t mid[8];
  // The rest of the preimage: the constant bytes left over, room for the
  // inner hash at `inner_offset`, then the padding. One or two blocks.
  alignas(16) std::uint8_t tail[128];
  std::size_t tail_blocks;
  std::size_t inner_offset;
  // Set when the tail is one block whose first 8 bytes are constant and the
  // inner hash follows at byte 8 (the case of a 32-byte challenge). The SIMD
  // kernels then keep the inner hash in registers and skip the first two
  // rounds of the outer compression, which depend on constants only.
  bool word_tail;
  // SHA-NI register forms, filled by prepare_sha_ni() when word_tail: the
  // midstate as ABEF and CDGH, ABEF after the first two outer rounds (CDGH is
  // then the midstate's ABEF), and message words 0-3, 8-11 and 12-15 of the
  // tail block with zeros where the inner hash goes.
  alignas(16) std::uint32_t ni_abef[4];
  alignas(16) std::uint32_t ni_cdgh[4];
  alignas(16) std::uint32_t ni_after2[4];
  alignas(16) std::uint32_t ni_w0[4];
  alignas(16) std::uint32_t ni_w2[4];
  alignas(16) std::uint32_t ni_w3[4];
  // For the multi-lane kernels, filled by prepare_lanes(): the tail as
  // big-endian message words with zeros where the inner hash goes, and for
  // a word tail the working variables a..h after the first two outer rounds.
  std::uint32_t tail_w[32];
  std::uint32_t after2[8];
};

// Fills tail_w and after2 from the rest of the plan (any CPU).
void prepare_lanes(AttemptPlan& plan) noexcept;

// Fills the SHA-NI fields of a plan (CPU must have SHA-NI).
void prepare_sha_ni(AttemptPlan& plan) noexcept;

// Digest of one nonce, and of two nonces hashed side by side (the two chains
// are independent, so interleaving hides the latency of the SHA
// instructions), on the SHA extensions in the legacy SSE encoding and in the
// VEX encoding (needs AVX).
void digest_sha_ni_sse(const AttemptPlan& plan, std::uint64_t nonce, std::uint8_t out[32]) noexcept;
void digest2_sha_ni_sse(const AttemptPlan& plan, std::uint64_t n0, std::uint64_t n1, std::uint8_t out0[32],
                        std::uint8_t out1[32]) noexcept;
void digest_sha_ni_avx(const AttemptPlan& plan, std::uint64_t nonce, std::uint8_t out[32]) noexcept;
void digest2_sha_ni_avx(const AttemptPlan& plan, std::uint64_t n0, std::uint64_t n1, std::uint8_t out0[32],
                        std::uint8_t out1[32]) noexcept;

void digest_portable(const AttemptPlan& plan, std::uint64_t nonce, std::uint8_t out[32]) noexcept;

// Batch kernels: each fills the digests of attempts[0..lanes) from their
// nonces. The SHA-NI ones interleave independent hash chains in one thread;
// the AVX2 and AVX-512 ones give each SIMD lane its own attempt. The CPU must
// support the kernel's instructions.
void hash_sha_ni_sse_x1(const AttemptPlan& plan, PowAttempt* attempts) noexcept;
void hash_sha_ni_sse_x2(const AttemptPlan& plan, PowAttempt* attempts) noexcept;
void hash_sha_ni_sse_x3(const AttemptPlan& plan, PowAttempt* attempts) noexcept;
void hash_sha_ni_sse_x4(const AttemptPlan& plan, PowAttempt* attempts) noexcept;
void hash_sha_ni_avx_x1(const AttemptPlan& plan, PowAttempt* attempts) noexcept;
void hash_sha_ni_avx_x2(const AttemptPlan& plan, PowAttempt* attempts) noexcept;
void hash_sha_ni_avx_x3(const AttemptPlan& plan, PowAttempt* attempts) noexcept;
void hash_sha_ni_avx_x4(const AttemptPlan& plan, PowAttempt* attempts) noexcept;
// The same SHA-NI code built for AVX-512VL: the SHA instructions still take
// xmm0-15, but the other 16 registers hold the chains' words between them
// instead of the stack.
void hash_sha_ni_evex_x3(const AttemptPlan& plan, PowAttempt* attempts) noexcept;
void hash_sha_ni_evex_x4(const AttemptPlan& plan, PowAttempt* attempts) noexcept;
void hash_avx2_x8(const AttemptPlan& plan, PowAttempt* attempts) noexcept;
void hash_avx512_x16(const AttemptPlan& plan, PowAttempt* attempts) noexcept;
void hash_portable_x1(const AttemptPlan& plan, PowAttempt* attempts) noexcept;
// n attempts one after the other on the portable code.
void hash_portable_n(const AttemptPlan& plan, PowAttempt* attempts, unsigned n) noexcept;

}  // namespace velk::pow_detail
