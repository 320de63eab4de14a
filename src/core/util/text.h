#pragma once
// Small text helpers shared by the flows' parsers and error rules.
#include <string_view>

namespace velk {

// Without the ASCII white space at either end (space, \t, \n, \r, \f, \v),
// the set a number typed into a field may carry around it.
inline std::string_view trim_ascii_space(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

inline bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace velk
