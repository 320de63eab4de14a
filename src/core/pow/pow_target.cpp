#include "core/pow/pow_target.h"

#include "core/util/error.h"

namespace velk {

namespace {
constexpr std::uint64_t kBitsLimit = 192;
}

DifficultyMode difficulty_mode(std::uint64_t d) {
  if (d == 0) throw Error("Difficulty must be at least 1");
  return d <= kBitsLimit ? DifficultyMode::Bits : DifficultyMode::RawTarget;
}

PowTarget::PowTarget(std::uint64_t d) {
  mode_ = difficulty_mode(d);
  if (mode_ == DifficultyMode::Bits) {
    // V < 2^(192 - d): the low 192 - d bits may be anything.
    const std::uint64_t free_bits = kBitsLimit - d;
    for (int limb = 0; limb < 3; ++limb) {
      const std::uint64_t lo = 64 * std::uint64_t(limb);
      if (free_bits >= lo + 64) max_[limb] = ~std::uint64_t(0);
      else if (free_bits > lo) max_[limb] = (std::uint64_t(1) << (free_bits - lo)) - 1;
      else max_[limb] = 0;
    }
  } else {
    // V < d, d > 192 so d - 1 does not wrap.
    max_[0] = d - 1;
  }
}

PowTarget PowTarget::from_le_bytes(ByteView d) {
  std::size_t len = d.size();
  while (len > 0 && d[len - 1] == 0) --len;
  if (len == 0) throw Error("Difficulty must be at least 1");
  if (len <= 8) {
    std::uint64_t v = 0;
    for (std::size_t i = len; i-- > 0;) v = (v << 8) | d[i];
    return PowTarget(v);
  }
  PowTarget t;
  t.mode_ = DifficultyMode::RawTarget;
  if (len > 24) {
    // d >= 2^192 exceeds every 192-bit value.
    t.max_[0] = t.max_[1] = t.max_[2] = ~std::uint64_t(0);
    return t;
  }
  std::uint8_t bytes[24] = {};
  for (std::size_t i = 0; i < len; ++i) bytes[i] = d[i];
  std::uint64_t limbs[3];
  for (int limb = 0; limb < 3; ++limb) limbs[limb] = load_le64(bytes + 8 * limb);
  // max = d - 1; d is nonzero so the borrow stops inside the three limbs.
  for (int limb = 0; limb < 3; ++limb) {
    if (limbs[limb]-- != 0) break;
  }
  for (int limb = 0; limb < 3; ++limb) t.max_[limb] = limbs[limb];
  return t;
}

bool meets_difficulty(const Hash32& digest, std::uint64_t d) { return PowTarget(d).accepts(digest); }

}  // namespace velk
