#pragma once
// The difficulty test of a proof-of-work digest. The digest's first 24 bytes,
// read little-endian, form the 192-bit value V. A difficulty d of 1 to 192
// counts leading zero bits (V < 2^(192 - d)); above 192 it is an exclusive
// upper bound for V, compared at its full width, so a d of 2^192 or more
// accepts every digest.
#include <cstdint>
#include <cstring>

#include "core/crypto/sha256.h"
#include "core/util/bytes.h"

namespace velk {

enum class DifficultyMode { Bits, RawTarget };

// Bits for 1..192, RawTarget above. Throws Error for 0, which is no difficulty.
DifficultyMode difficulty_mode(std::uint64_t d);

// A difficulty turned into the largest value V it accepts, once, so that the
// per-attempt test is three integer comparisons.
class PowTarget {
 public:
  // Throws Error for d == 0.
  explicit PowTarget(std::uint64_t d);
  // A difficulty of any width, least significant byte first (so a 2^192 bound
  // can be given). Throws Error when it is zero.
  static PowTarget from_le_bytes(ByteView d);

  bool accepts(const Hash32& digest) const noexcept {
    const std::uint64_t v2 = load_le64(digest.data() + 16);
    if (v2 != max_[2]) [[likely]] return v2 < max_[2];
    const std::uint64_t v1 = load_le64(digest.data() + 8);
    if (v1 != max_[1]) return v1 < max_[1];
    return load_le64(digest.data()) <= max_[0];
  }

  DifficultyMode mode() const noexcept { return mode_; }

 private:
  PowTarget() = default;
  // One 8-byte load: this test runs once per attempt, and the byte loop it
  // replaces cost about a tenth of an attempt's time.
  static std::uint64_t load_le64(const std::uint8_t* p) noexcept {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
  }

  std::uint64_t max_[3] = {};  // largest accepted V, least significant limb first
  DifficultyMode mode_ = DifficultyMode::Bits;
};

// One-off form of the test; the search keeps a PowTarget instead.
// Throws Error for d == 0.
bool meets_difficulty(const Hash32& digest, std::uint64_t d);

}  // namespace velk
