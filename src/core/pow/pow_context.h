#pragma once
// The proof-of-work digest of one attempt:
//   SHA-256(challenge || address || block_count LE64 || SHA-256(nonce LE64)).
// PowContext holds everything that stays the same while the challenge, the
// wallet address and the block count do, so an attempt with a 32-byte
// challenge costs two SHA-256 compressions: the inner hash and the last
// block of the preimage, continued from a precomputed midstate.
#include <array>
#include <cstdint>

#include "core/crypto/sha256.h"
#include "core/pow/sha256_kernels.h"
#include "core/util/bytes.h"

namespace velk {

// The single-attempt path of digest() and digest2(); batches of attempts go
// through a PowKernel (pow_kernel.h).
enum class ShaBackend {
  Auto,      // the SHA extensions when the CPU has them and they pass the
             // start-up check, else Portable
  Portable,  // plain C++
  ShaNi,     // the CPU's SHA extensions; throws Error where they are missing
};

// Whether this CPU has the SHA extensions (checked once).
bool sha_ni_supported() noexcept;
// Whether it has AVX too, so the SHA-NI code can use the VEX encoding.
bool avx_supported() noexcept;

class PowContext {
 public:
  // `address` must be the wallet's 32 raw address bytes (throws Error
  // otherwise). Any challenge length works; 32 bytes takes the fastest path.
  PowContext(ByteView challenge, ByteView address, std::uint64_t block_count,
             ShaBackend backend = ShaBackend::Auto);

  Hash32 digest(std::uint64_t nonce) const noexcept {
    Hash32 out;
    digest_(plan_, nonce, out.data());
    return out;
  }

  // Two digests at once. On SHA-NI the two hash chains run interleaved and
  // together cost little more than one; the results equal digest(n0), digest(n1).
  void digest2(std::uint64_t n0, std::uint64_t n1, Hash32& d0, Hash32& d1) const noexcept {
    digest2_(plan_, n0, n1, d0.data(), d1.data());
  }

  // True when this context was built from exactly these inputs; the search
  // rebuilds its context when the chain state moves on.
  bool same_inputs(ByteView challenge, ByteView address, std::uint64_t block_count) const noexcept;

  // Portable or ShaNi: the backend in use.
  ShaBackend backend() const noexcept { return backend_; }

  ByteView challenge() const noexcept { return challenge_; }
  std::uint64_t block_count() const noexcept { return block_count_; }
  // Unique per construction (copies keep it): tells a rebuilt context apart
  // from the one a buffered attempt was hashed with.
  std::uint64_t id() const noexcept { return id_; }

  // The precomputed layout every kernel hashes from; prepared for all the
  // kernels this CPU can run, whatever the backend.
  const pow_detail::AttemptPlan& plan() const noexcept { return plan_; }

 private:
  using DigestFn = void (*)(const pow_detail::AttemptPlan&, std::uint64_t, std::uint8_t*) noexcept;
  using Digest2Fn = void (*)(const pow_detail::AttemptPlan&, std::uint64_t, std::uint64_t, std::uint8_t*,
                             std::uint8_t*) noexcept;

  pow_detail::AttemptPlan plan_;
  ShaBackend backend_ = ShaBackend::Portable;
  DigestFn digest_ = nullptr;
  Digest2Fn digest2_ = nullptr;
  Bytes challenge_;
  std::array<std::uint8_t, 32> address_{};
  std::uint64_t block_count_ = 0;
  std::uint64_t id_ = 0;
};

// The digest of one attempt (builds a context each call; the search keeps a
// PowContext instead).
Hash32 pow_digest(ByteView challenge, ByteView address, std::uint64_t block_count, std::uint64_t nonce);

// The outer hash's full preimage, challenge length + 72 bytes. For checks and
// diagnostics; the digest is SHA-256 of it.
Bytes pow_preimage(ByteView challenge, ByteView address, std::uint64_t block_count, std::uint64_t nonce);

}  // namespace velk
