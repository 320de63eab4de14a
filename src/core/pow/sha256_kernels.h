#pragma once
// Internal SHA-256 compression kernels of the proof-of-work hash. Not part of
// the public interface: use core/pow/pow_context.h.
#include <cstddef>
#include <cstdint>

namespace velk::pow_detail {

inline constexpr std::uint32_t kSha256Iv[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Plain C++ compression of `blocks` 64-byte blocks into `h`.
void compress_portable(std::uint32_t h[8], const std::uint8_t* data, std::size_t blocks) noexcept;

// True when the CPU has the SHA extensions together with SSSE3 and SSE4.1.
bool cpu_has_sha_ni() noexcept;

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
  // inner hash follows at byte 8 (the case of a 32-byte challenge). The SHA-NI
  // kernel then keeps the inner hash in registers and skips the first two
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
};

// Fills the SHA-NI fields of a plan (CPU must have SHA-NI).
void prepare_sha_ni(AttemptPlan& plan) noexcept;

// Digest of one nonce, and of two nonces hashed side by side (the two chains
// are independent, so interleaving hides the latency of the SHA instructions).
void digest_sha_ni(const AttemptPlan& plan, std::uint64_t nonce, std::uint8_t out[32]) noexcept;
void digest2_sha_ni(const AttemptPlan& plan, std::uint64_t n0, std::uint64_t n1, std::uint8_t out0[32],
                    std::uint8_t out1[32]) noexcept;

void digest_portable(const AttemptPlan& plan, std::uint64_t nonce, std::uint8_t out[32]) noexcept;

}  // namespace velk::pow_detail
