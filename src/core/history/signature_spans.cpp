/*
 * Finds transaction signatures by cutting the line into words, sifting them by length and
 * alphabet, and decoding the few that remain.
 */
#include "core/history/signature_spans.h"

#include <string>

#include "core/crypto/base58.h"
#include "core/util/error.h"

namespace velk {
namespace {

bool base58_letter(char c) {
  return (c >= '1' && c <= '9') || (c >= 'A' && c <= 'H') || (c >= 'J' && c <= 'N') || (c >= 'P' && c <= 'Z') ||
         (c >= 'a' && c <= 'k') || (c >= 'm' && c <= 'z');
}
// Wider than base58 on purpose of the scan: 0, O, I, l and the underscore also continue a word, so
// a longer identifier is rejected whole instead of having a piece of it marked.
bool word_letter(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

}  // namespace

std::vector<TextSpan> signature_spans(std::string_view line) {
  std::vector<TextSpan> out;
  std::size_t i = 0;
  while (i < line.size()) {
    if (!word_letter(line[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && word_letter(line[end])) ++end;
    const std::string_view word = line.substr(i, end - i);
    // 64 bytes take 86 to 88 letters; an address (32 bytes) is far shorter.
    bool all_base58 = word.size() >= 86 && word.size() <= 88;
    for (std::size_t k = 0; all_base58 && k < word.size(); ++k) all_base58 = base58_letter(word[k]);
    if (all_base58) {
      // Length and letters alone do not prove 64 bytes, so the decoded size decides. A word that
      // fails to decode is plain text.
      try {
        if (base58_decode(word).size() == 64) out.push_back({i, word.size()});
      } catch (const Error&) {
      }
    }
    i = end;
  }
  return out;
}

}  // namespace velk
