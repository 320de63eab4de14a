#pragma once
// Restoring a wallet from a recovery phrase the user types: the words are
// checked against the list and the checksum before any key is derived.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/mnemonic/bip39.h"
#include "core/solana/keypair.h"

namespace velk {

enum class PhraseProblem { None, WordCount, UnknownWord, Checksum };

// The outcome of a check. `phrase` (the words lower-cased, single spaces) is
// set only when the check passed, and is wiped with the object.
struct PhraseCheck {
  PhraseProblem problem = PhraseProblem::None;
  std::size_t position = 0;  // 1-based: the first word outside the list, or the last word for a checksum
  std::size_t word_count = 0;
  std::string phrase;
  PhraseCheck() = default;
  PhraseCheck(const PhraseCheck&) = delete;
  PhraseCheck& operator=(const PhraseCheck&) = delete;
  PhraseCheck(PhraseCheck&&) = default;
  ~PhraseCheck();
  bool ok() const { return problem == PhraseProblem::None; }
};

// Words are separated by any white space; letters may be in either case.
// Only 12 or 24 words from the English list with a matching checksum pass.
PhraseCheck check_recovery_phrase(std::string_view typed, const Wordlist& words);

// What the user is told about a failed check; never quotes a word.
std::string phrase_problem_text(const PhraseCheck& check);

}  // namespace velk
