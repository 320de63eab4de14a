#pragma once
// Byte buffers and small helpers shared by every part of the core.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string to_hex(ByteView b);
Bytes from_hex(std::string_view hex);  // throws Error on bad input

// Overwrites memory in a way the optimizer cannot drop; used for secrets.
void secure_wipe(void* p, std::size_t n);
inline void secure_wipe(Bytes& b) { secure_wipe(b.data(), b.size()); b.clear(); }
inline void secure_wipe(std::string& s) { secure_wipe(s.data(), s.size()); s.clear(); }

}  // namespace velk
