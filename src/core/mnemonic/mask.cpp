/*
 * Hides a text behind bullets, one per character, with line breaks kept. The loop advances by the
 * helper's result, which is at least 1, so it ends on malformed input too.
 */
#include "core/mnemonic/mask.h"

namespace velk {
namespace {

// Length of the UTF-8 sequence starting at s[i]; 1 for anything malformed.
std::size_t sequence_length(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the text counts as one byte, which keeps s[i + k] below in
  // range.
  if (len == 1 || i + len > s.size()) return 1;
  for (std::size_t k = 1; k < len; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  }
  return len;
}

}  // namespace

std::string mask_multiline(std::string_view utf8) {
  static constexpr std::string_view kBullet = "\xE2\x80\xA2";
  std::string out;
  out.reserve(utf8.size() * kBullet.size());
  for (std::size_t i = 0; i < utf8.size();) {
    if (utf8[i] == '\n') {
      out.push_back('\n');
      ++i;
      continue;
    }
    out.append(kBullet);
    i += sequence_length(utf8, i);
  }
  return out;
}

}  // namespace velk
