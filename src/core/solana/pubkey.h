#pragma once
// A Solana address: 32 bytes, written as base58.
#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/util/bytes.h"

namespace velk {

struct Pubkey {
  std::array<std::uint8_t, 32> bytes{};

  static constexpr std::size_t kSize = 32;

  // Throws Error for text that is not base58 or does not decode to 32 bytes.
  static Pubkey from_base58(std::string_view text);
  // Throws Error unless exactly 32 bytes are given.
  static Pubkey from_bytes(ByteView b);

  std::string to_base58() const;
  bool is_zero() const;
  ByteView view() const { return {bytes.data(), bytes.size()}; }

  auto operator<=>(const Pubkey&) const = default;
};

// "11111111111111111111111111111111": the all-zero key, also the System program's id.
inline constexpr std::string_view ZERO_PUBKEY_STR = "11111111111111111111111111111111";

}  // namespace velk

template <>
struct std::hash<velk::Pubkey> {
  std::size_t operator()(const velk::Pubkey& k) const noexcept {
    std::size_t h = 0;
    for (int i = 0; i < 8; ++i) h = (h << 8) | k.bytes[i];
    return h;
  }
};
