/*
 * Decodes UTF-8 one code point at a time and builds trimming and case folding on that step. Both
 * loops hand their position to next_code_point, which moves it on by at least one byte, so
 * malformed text cannot stall them. The letter and fold lookups are binary searches over constant
 * tables, which must stay sorted by last code point without overlaps.
 */
#include "core/wallet/unicode_text.h"

#include <algorithm>

namespace velk {

bool is_letter_or_number(char32_t cp) {
  const auto* begin = detail::kLetterOrNumberRanges;
  const auto* end = begin + detail::kLetterOrNumberRangeCount;
  // First range whose last code point is >= cp.
  const auto* it = std::lower_bound(begin, end, static_cast<std::uint32_t>(cp),
                                    [](const detail::CodeRange& r, std::uint32_t v) { return r.last < v; });
  // When cp lies in a gap between ranges, the range found starts above it and the answer is false.
  return it != end && it->first <= cp;
}

bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// Needs pos < text.size(), since the lead byte is read unchecked. E2 82 AC builds 0x2, 0x82, then
// 0x20AC, and pos moves by 3.
char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  if ((lead & 0xE0) == 0xC0) { len = 2; cp = lead & 0x1F; }
  else if ((lead & 0xF0) == 0xE0) { len = 3; cp = lead & 0x0F; }
  else if ((lead & 0xF8) == 0xF0) { len = 4; cp = lead & 0x07; }
  else { ++pos; return 0xFFFD; }
  if (pos + len > text.size()) { ++pos; return 0xFFFD; }
  for (std::size_t i = 1; i < len; ++i) {
    const unsigned char c = byte(pos + i);
    if ((c & 0xC0) != 0x80) { ++pos; return 0xFFFD; }
    cp = (cp << 6) | (c & 0x3F);
  }
  // Smallest code point allowed for each length, indexed by len: C0 AF decodes to 0x2F, below
  // kMin[2] = 0x80, and is refused as overlong.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++pos; return 0xFFFD; }
  pos += len;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string trim_white_space(std::string_view text) {
  // begin == text.size() means nothing to keep was found yet. For " a b " begin becomes 1 and end
  // 4, which keeps the inner space.
  std::size_t begin = text.size(), end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    if (!is_white_space(next_code_point(text, pos))) {
      if (begin == text.size()) begin = at;
      end = pos;
    }
  }
  if (begin >= end) return {};
  return std::string(text.substr(begin, end - begin));
}

namespace {

char32_t fold_code_point(char32_t cp) {
  const auto* begin = detail::kCaseFoldRuns;
  const auto* end = begin + detail::kCaseFoldRunCount;
  const auto* it = std::lower_bound(begin, end, static_cast<std::uint32_t>(cp),
                                    [](const detail::CaseRun& r, std::uint32_t v) { return r.last < v; });
  if (it == end || cp < it->first || (cp - it->first) % it->stride != 0) return cp;
  return static_cast<char32_t>(static_cast<std::int64_t>(cp) + it->delta);
}

}  // namespace

// For comparing only: each malformed byte turns into U+FFFD, so the key can differ from the text
// in more than case.
std::string fold_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) append_utf8(out, fold_code_point(next_code_point(text, pos)));
  return out;
}

}  // namespace velk
