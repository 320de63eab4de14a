/*
 * Converts bytes to lowercase hex and back, and erases memory that held secrets.
 */
#include "core/util/bytes.h"

#include <openssl/crypto.h>

#include "core/util/error.h"

namespace velk {

std::string to_hex(ByteView b) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(b.size() * 2);
  for (auto c : b) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts either letter case but no "0x" prefix, since 'x' isn't a digit; empty text gives empty
// bytes. "3f" becomes 3 * 16 + 15 = 63.
Bytes from_hex(std::string_view hex) {
  if (hex.size() % 2) throw Error("Invalid hex: odd length");
  Bytes out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    int hi = hex_value(hex[2 * i]), lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) throw Error("Invalid hex character");
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return out;
}

// Uses OPENSSL_cleanse because a compiler may drop a plain memset on memory that isn't read again.
void secure_wipe(void* p, std::size_t n) {
  if (p && n) OPENSSL_cleanse(p, n);
}

}  // namespace velk
