#pragma once
// Base58 with the Bitcoin alphabet, as Solana writes addresses and keys.
#include <string>
#include <string_view>

#include "core/util/bytes.h"

namespace velk {

std::string base58_encode(ByteView data);
// Throws Error("Invalid base58 character ...") on a character outside the alphabet.
Bytes base58_decode(std::string_view text);

}  // namespace velk
