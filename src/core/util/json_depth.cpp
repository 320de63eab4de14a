/*
 * Measures nesting in one loop with a counter and two string flags, so deep input costs no stack
 * here.
 */
#include "core/util/json_depth.h"

#include <string>

#include "core/util/error.h"

namespace velk {

std::size_t json_nesting_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      // An escape covers one character, so the quote after a doubled backslash still closes the
      // string.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > deepest) {
          deepest = depth;
          if (deepest > limit) return deepest;
        }
        break;
      case ']':
      case '}':
        // A stray closer must not wrap the unsigned counter below zero.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

void check_json_depth(std::string_view text, std::size_t limit) {
  if (json_nesting_depth(text, limit) > limit)
    throw Error("JSON nested deeper than " + std::to_string(limit) + " levels");
}

}  // namespace velk
