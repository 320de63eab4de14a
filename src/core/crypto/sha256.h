#pragma once
// One-shot SHA-256 through OpenSSL, for everything except the mining hot path
// (which has its own midstate code in pow/).
#include <array>
#include <cstdint>
#include <initializer_list>

#include "core/util/bytes.h"

namespace velk {

using Hash32 = std::array<std::uint8_t, 32>;

Hash32 sha256(ByteView data);
// Hash of the concatenation of several parts.
Hash32 sha256_parts(std::initializer_list<ByteView> parts);

}  // namespace velk
