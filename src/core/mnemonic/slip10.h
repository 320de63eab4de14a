#pragma once
// SLIP-0010 key derivation for ed25519: hardened children only, as the curve
// allows no other kind.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/bytes.h"

namespace velk {

inline constexpr std::uint32_t HARDENED_OFFSET = 0x80000000u;

// A private extended key; wiped when it goes out of scope.
struct Slip10Node {
  std::array<std::uint8_t, 32> key{};
  std::array<std::uint8_t, 32> chain_code{};

  Slip10Node() = default;
  Slip10Node(const Slip10Node&) = default;
  Slip10Node& operator=(const Slip10Node&) = default;
  ~Slip10Node();
};

// Master node of a seed (16 to 64 bytes): HMAC-SHA512 keyed "ed25519 seed".
Slip10Node slip10_master(ByteView seed);
// Child at `index`, which must be hardened (>= HARDENED_OFFSET); Error otherwise.
Slip10Node slip10_child(const Slip10Node& parent, std::uint32_t index);

// Parses "m/44'/501'/0'" (also "H" or "h" for hardened) into indices with the
// hardened bit set. Every level must be hardened; Error otherwise.
std::vector<std::uint32_t> parse_hardened_path(std::string_view path);

// The node at the given path from the seed.
Slip10Node slip10_derive(ByteView seed, const std::vector<std::uint32_t>& path);
Slip10Node slip10_derive(ByteView seed, std::string_view path);

}  // namespace velk
