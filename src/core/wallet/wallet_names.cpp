/*
 * Reduces typed names to a small character set, derives file names from them and tells which file
 * names count as wallets. Text is decoded one code point at a time, and is_name_char serves both
 * the sanitizer and the stem check, so a sanitized name passes that check unless it is empty.
 * Nothing here touches the disk.
 */
#include "core/wallet/wallet_names.h"

#include "core/wallet/unicode_text.h"

namespace velk {

namespace {

bool is_name_char(char32_t cp) { return cp == ' ' || cp == '_' || cp == '-' || is_letter_or_number(cp); }

std::string trim_spaces(std::string_view s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

std::string sanitize_wallet_name(std::string_view typed) {
  const std::string trimmed = trim_white_space(typed);
  std::string kept;
  kept.reserve(trimmed.size());
  for (std::size_t pos = 0; pos < trimmed.size();) {
    const char32_t cp = next_code_point(trimmed, pos);
    if (is_name_char(cp)) append_utf8(kept, cp);
  }
  // Dropping characters can bare spaces at the ends: "! Main !" is filtered to " Main ", then cut
  // to "Main".
  return trim_spaces(kept);
}

std::string created_wallet_stem(std::string_view sanitized_name) {
  std::string stem(sanitized_name.empty() ? DEFAULT_WALLET_NAME : sanitized_name);
  // Going byte by byte is enough, since no byte of a multi-byte UTF-8 character equals a space.
  for (char& c : stem)
    if (c == ' ') c = '_';
  return stem;
}

std::string imported_wallet_stem(std::string_view sanitized_name) { return std::string(sanitized_name); }

std::string wallet_file_candidate(std::string_view stem, unsigned counter) {
  std::string name(stem);
  if (counter > 0) name += "_" + std::to_string(counter);
  return name + ".json";
}

std::string file_stem(std::string_view file_name) {
  const auto first = file_name.find_first_not_of('.');
  if (first == std::string_view::npos) return std::string(file_name);
  const auto dot = file_name.rfind('.');
  // A last dot that comes before the first other character is a leading one: in "..json" dot is 1
  // and first is 2, so the name stays whole.
  if (dot == std::string_view::npos || dot < first) return std::string(file_name);
  return std::string(file_name.substr(0, dot));
}

bool same_file_name(std::string_view a, std::string_view b) { return fold_case(a) == fold_case(b); }

bool is_pointer_file_name(std::string_view file_name) { return same_file_name(file_name, ACTIVE_WALLET_FILE); }

bool is_wallet_file_name(std::string_view file_name) {
  // The length test comes first because size() - 5 is unsigned and would wrap for shorter names.
  return file_name.size() >= 5 && file_name.substr(file_name.size() - 5) == ".json" &&
         !is_pointer_file_name(file_name);
}

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '\0') return false;
#ifdef _WIN32
    if (c == ':') return false;  // drive letters and alternate data streams
#endif
  }
  return true;
}

bool is_valid_wallet_stem(std::string_view stem) {
  if (stem.empty()) return false;
  for (std::size_t pos = 0; pos < stem.size();) {
    // Malformed UTF-8 decodes to U+FFFD, which is no name character.
    if (!is_name_char(next_code_point(stem, pos))) return false;
  }
  return true;
}

}  // namespace velk
