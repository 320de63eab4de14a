/*
 * Converts between bytes and base58 text by treating the input as one large number and changing
 * its base. Leading zero bytes add nothing to that number, so both directions count them
 * separately and map each to a leading '1'. The work buffers fill from the right.
 */
#include "core/crypto/base58.h"

#include <array>

#include "core/util/error.h"

namespace velk {
namespace {

constexpr char kAlphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

constexpr std::array<int, 128> make_index() {
  std::array<int, 128> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 58; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}
constexpr auto kIndex = make_index();

}  // namespace

std::string base58_encode(ByteView data) {
  std::size_t zeros = 0;
  while (zeros < data.size() && data[zeros] == 0) ++zeros;
  // log(256)/log(58) < 1.37
  std::vector<std::uint8_t> digits((data.size() - zeros) * 138 / 100 + 1, 0);
  std::size_t len = 0;
  // Each byte multiplies the number so far by 256 and adds itself. For bytes 01 00 the digit 1
  // becomes 256 = 4 * 58 + 24, which is written "5R".
  for (std::size_t i = zeros; i < data.size(); ++i) {
    unsigned carry = data[i];
    std::size_t j = 0;
    for (auto it = digits.rbegin(); (carry != 0 || j < len) && it != digits.rend(); ++it, ++j) {
      carry += 256u * *it;
      *it = static_cast<std::uint8_t>(carry % 58);
      carry /= 58;
    }
    len = j;
  }
  auto it = digits.begin() + static_cast<std::ptrdiff_t>(digits.size() - len);
  while (it != digits.end() && *it == 0) ++it;
  std::string out(zeros, '1');
  for (; it != digits.end(); ++it) out.push_back(kAlphabet[*it]);
  return out;
}

Bytes base58_decode(std::string_view text) {
  std::size_t zeros = 0;
  while (zeros < text.size() && text[zeros] == '1') ++zeros;
  // log(58)/log(256) is about 0.7322, so 733/1000 plus one byte leaves enough room.
  std::vector<std::uint8_t> b256((text.size() - zeros) * 733 / 1000 + 1, 0);
  std::size_t len = 0;
  for (std::size_t i = zeros; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The table has 128 entries, so larger byte values must be caught before the lookup.
    int v = c < 128 ? kIndex[c] : -1;
    if (v < 0) {
      std::string shown = c >= 0x20 && c < 0x7f ? std::string(1, static_cast<char>(c)) : "\\x" + to_hex(ByteView(&c, 1));
      throw Error("Invalid base58 character '" + shown + "'");
    }
    unsigned carry = static_cast<unsigned>(v);
    std::size_t j = 0;
    // Runs on after the carry reaches zero until all len bytes in use have been multiplied.
    for (auto it = b256.rbegin(); (carry != 0 || j < len) && it != b256.rend(); ++it, ++j) {
      carry += 58u * *it;
      *it = static_cast<std::uint8_t>(carry % 256);
      carry /= 256;
    }
    len = j;
  }
  auto it = b256.begin() + static_cast<std::ptrdiff_t>(b256.size() - len);
  while (it != b256.end() && *it == 0) ++it;
  Bytes out(zeros, 0);
  out.insert(out.end(), it, b256.end());
  return out;
}

}  // namespace velk
