#pragma once
// The text forms in which a secret key is accepted.
#include <string_view>

#include "core/solana/keypair.h"

namespace velk {

inline constexpr std::string_view KEY_ARRAY_LENGTH_ERROR = "Solana keypair array must be 64 bytes";
inline constexpr std::string_view KEY_ARRAY_BYTE_ERROR =
    "Solana keypair array elements must be integers from 0 to 255";
inline constexpr std::string_view UNSUPPORTED_KEY_FORMAT_ERROR =
    "Unsupported secret key format. Use 64-byte array, base58, or 64/32-byte hex.";

// Turns a secret key text into a keypair. Tried in order, after trimming
// white space:
//  1. "[...]": a JSON array of exactly 64 byte values (any failure is final);
//  2. hex (even count of 0-9a-fA-F): 64 bytes, or a 32-byte seed;
//  3. base58: 64 bytes, or a 32-byte seed;
// otherwise Error(UNSUPPORTED_KEY_FORMAT_ERROR). 64 bytes whose second half
// is not the public key of the first fail with Keypair::from_bytes's text,
// also in the hex and base58 forms when no later form fits.
// Failure texts never contain the key text. Safe on any thread.
Keypair _keypair_from_any(std::string_view text);

}  // namespace velk
