/*
 * Converts addresses between raw bytes and base58 text, refusing input that isn't exactly 32 bytes
 * long.
 */
#include "core/solana/pubkey.h"

#include <algorithm>

#include "core/crypto/base58.h"
#include "core/util/error.h"

namespace velk {

Pubkey Pubkey::from_bytes(ByteView b) {
  if (b.size() != kSize)
    throw Error("Invalid public key: expected 32 bytes, got " + std::to_string(b.size()));
  Pubkey k;
  std::copy(b.begin(), b.end(), k.bytes.begin());
  return k;
}

// Length is checked after decoding because base58 text for 32 bytes varies in length. Each leading
// '1' stands for one zero byte, so dropping one shortens the result and throws.
Pubkey Pubkey::from_base58(std::string_view text) {
  if (text.empty()) throw Error("Invalid public key: empty text");
  Bytes raw = base58_decode(text);
  if (raw.size() != kSize)
    throw Error("Invalid public key: expected 32 bytes, got " + std::to_string(raw.size()));
  return from_bytes(raw);
}

std::string Pubkey::to_base58() const { return base58_encode(view()); }

bool Pubkey::is_zero() const {
  return std::all_of(bytes.begin(), bytes.end(), [](auto b) { return b == 0; });
}

}  // namespace velk
