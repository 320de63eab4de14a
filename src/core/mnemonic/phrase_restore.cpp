#include "core/mnemonic/phrase_restore.h"

#include <vector>

namespace velk {

PhraseCheck::~PhraseCheck() { secure_wipe(phrase); }

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

PhraseCheck check_recovery_phrase(std::string_view typed, const Wordlist& words) {
  PhraseCheck out;
  std::vector<std::string> parts;
  std::string word;
  auto wipe = [&] {
    for (auto& p : parts) secure_wipe(p);
    secure_wipe(word);
  };
  for (std::size_t i = 0; i <= typed.size(); ++i) {
    const char c = i < typed.size() ? typed[i] : ' ';
    if (is_space(c)) {
      if (!word.empty()) parts.push_back(std::move(word));
      word.clear();
    } else {
      word += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  out.word_count = parts.size();
  if (parts.size() != 12 && parts.size() != 24) {
    out.problem = PhraseProblem::WordCount;
    wipe();
    return out;
  }
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (words.index_of(parts[i]) < 0) {
      out.problem = PhraseProblem::UnknownWord;
      out.position = i + 1;
      secure_wipe(joined);
      wipe();
      return out;
    }
    if (i) joined += ' ';
    joined += parts[i];
  }
  wipe();
  if (!validate_mnemonic(joined, words)) {
    out.problem = PhraseProblem::Checksum;
    out.position = out.word_count;
    secure_wipe(joined);
    return out;
  }
  out.phrase = std::move(joined);
  return out;
}

std::string phrase_problem_text(const PhraseCheck& check) {
  switch (check.problem) {
    case PhraseProblem::None: return {};
    case PhraseProblem::WordCount:
      return "A recovery phrase has 12 or 24 words; this one has " + std::to_string(check.word_count) + ".";
    case PhraseProblem::UnknownWord:
      return "Word " + std::to_string(check.position) + " is not in the English BIP-39 word list.";
    case PhraseProblem::Checksum:
      return "The words do not match the checksum that word " + std::to_string(check.position) +
             " carries. Check every word and their order.";
  }
  return {};
}

}  // namespace velk
