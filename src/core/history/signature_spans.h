#pragma once
// Where transaction signatures stand in a line of text: runs of base58
// letters that decode to 64 bytes, so a log line's signatures can be links
// while the line reads exactly as it did.
#include <cstddef>
#include <string_view>
#include <vector>

namespace velk {

struct TextSpan {
  std::size_t pos = 0;  // byte offset in the line
  std::size_t len = 0;
  bool operator==(const TextSpan&) const = default;
};

std::vector<TextSpan> signature_spans(std::string_view line);

}  // namespace velk
