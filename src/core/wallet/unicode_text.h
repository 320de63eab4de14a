#pragma once
// The little Unicode the wallet names need, without a Unicode library: UTF-8
// decoding, "letter or number" (general categories L and N) and white space.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velk {

// General category L* or N*, in any script.
bool is_letter_or_number(char32_t cp);
// The Unicode White_Space property (tab, line breaks, space, NBSP, the
// typographic spaces, ideographic space, ...).
bool is_white_space(char32_t cp);

// Decodes one code point at text[pos] and advances pos. Malformed input
// (bad lead byte, truncated or overlong sequence, surrogate, > U+10FFFF)
// yields U+FFFD and advances by one byte.
char32_t next_code_point(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t cp);

// Trims white space from both ends of UTF-8 text.
std::string trim_white_space(std::string_view text);

// A key under which two texts are equal when they differ only in case (each
// code point taken to the lower case of its upper case), for names that a
// file system may compare without regard to case.
std::string fold_case(std::string_view text);

namespace detail {
struct CodeRange {
  std::uint32_t first, last;
};
extern const CodeRange kLetterOrNumberRanges[];
extern const std::size_t kLetterOrNumberRangeCount;
struct CaseRun {
  std::uint32_t first, last, stride;
  std::int32_t delta;
};
extern const CaseRun kCaseFoldRuns[];
extern const std::size_t kCaseFoldRunCount;
}  // namespace detail

}  // namespace velk
