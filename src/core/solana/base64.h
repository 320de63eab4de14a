#pragma once
// Standard base64 (RFC 4648, with padding), as RPC nodes use for transactions and account data.
#include <string>
#include <string_view>

#include "core/util/bytes.h"

namespace velk {

std::string base64_encode(ByteView data);
// Strict: padding required, no whitespace, only canonical text (no stray bits
// before the padding); throws Error("Invalid base64 ...") otherwise.
Bytes base64_decode(std::string_view text);

}  // namespace velk
