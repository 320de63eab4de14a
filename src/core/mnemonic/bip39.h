#pragma once
// BIP-39 recovery phrases: word list, generation, validation and the seed.
//
// Phrases and seeds are secrets: callers wipe the strings and buffers they
// get back (secure_wipe) once they are done with them.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/bytes.h"

namespace velk {

inline constexpr std::size_t BIP39_WORD_COUNT = 2048;

// The English word list, loaded from the shipped file.
class Wordlist {
 public:
  // Reads and checks the list: it must be byte for byte the standard one
  // (SHA-256 as the start-up probe knows it), 2048 words, one per line.
  // Throws Error when the file is missing, unreadable or different.
  static Wordlist load(const std::string& path);
  // From words already in memory (tests); must be 2048 distinct, sorted words.
  static Wordlist from_words(std::vector<std::string> words);

  const std::string& word(std::size_t index) const { return words_.at(index); }
  // Index of a word, or -1 when it is not in the list.
  int index_of(std::string_view word) const;

 private:
  explicit Wordlist(std::vector<std::string> words);
  std::vector<std::string> words_;  // sorted, as the standard list is
};

// Phrase of 16, 20, 24, 28 or 32 bytes of entropy: words separated by single
// spaces. Throws Error on any other length.
std::string mnemonic_from_entropy(ByteView entropy, const Wordlist& words);

// A fresh 24-word phrase from 256 bits of OpenSSL's secure generator. A
// failure of the generator is a failure here: there is no weaker fallback.
std::string generate_mnemonic(const Wordlist& words);

// True when the phrase has 12 to 24 words (a multiple of 3), separated by
// single spaces, all in the list, with a matching checksum.
bool validate_mnemonic(std::string_view phrase, const Wordlist& words);

// The 64-byte seed: PBKDF2-HMAC-SHA512, 2048 rounds, salt "mnemonic" +
// passphrase. BIP-39 runs both texts through NFKD first; every word of the
// English list and every ASCII text is already in that form, so ASCII input
// needs nothing. Text outside ASCII is refused (Error) rather than hashed
// unnormalized into a seed that other wallets would not reproduce.
std::array<std::uint8_t, 64> mnemonic_to_seed(std::string_view phrase, std::string_view passphrase = "");

}  // namespace velk
