// Restoring a wallet from a typed recovery phrase.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/mnemonic/bip39.h"
#include "core/mnemonic/phrase_restore.h"
#include "core/mnemonic/solana_derivation.h"

using namespace velk;

namespace {

const Wordlist& english() {
  static const Wordlist list = Wordlist::load(std::string(VELK_SOURCE_DIR) + "/resources/wordlist/english.txt");
  return list;
}

constexpr const char* kAbandon12 =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr const char* kAbandon24 =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon art";

}  // namespace

// Published BIP-39 vectors; the addresses are those @solana/web3.js with bip39
// and ed25519-hd-key derive along m/44'/501'/0'/0'/0' (empty passphrase).
TEST(PhraseRestore, PublishedPhrasesRestoreTheirWallets) {
  struct Case {
    std::string typed, phrase, address;
  };
  const std::vector<Case> cases = {
      {kAbandon12, kAbandon12, "B9sVeu4rJU12oUrUtzjc6BSNuEXdfvurZkdcaTVkP2LY"},
      {"legal winner thank year wave sausage worth useful legal winner thank yellow",
       "legal winner thank year wave sausage worth useful legal winner thank yellow",
       "9wozedYqw3Umf1x1kiKsgUcBzT6U8NrQuqWqohUo6QGj"},
      {kAbandon24, kAbandon24, "9QCcesHEZEuD3BW7SsMhfGKfLkWo3AYooDs9ZPrBFpnD"},
      // Typed loosely: capitals, line breaks, runs of spaces.
      {"  Legal WINNER thank year\nwave sausage\tworth   useful legal winner thank yellow \n",
       "legal winner thank year wave sausage worth useful legal winner thank yellow",
       "9wozedYqw3Umf1x1kiKsgUcBzT6U8NrQuqWqohUo6QGj"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const PhraseCheck check = check_recovery_phrase(c.typed, english());
    ASSERT_TRUE(check.ok()) << phrase_problem_text(check);
    EXPECT_EQ(check.phrase, c.phrase);
    EXPECT_EQ(keypair_from_mnemonic(check.phrase).pubkey().to_base58(), c.address);
  }
}

TEST(PhraseRestore, RefusalsNameThePositionAndNoWord) {
  std::string bad_checksum = kAbandon12;
  bad_checksum.replace(bad_checksum.rfind(' ') + 1, std::string::npos, "abandon");
  std::string unknown_fifth = kAbandon12;
  unknown_fifth.replace(4 * 8, 7, "abandox");  // fifth word
  const std::string two_unknown = "zzzz " + unknown_fifth.substr(8);
  const std::string fifteen = std::string(kAbandon12) + " abandon abandon abandon";  // valid BIP-39 length, not offered
  struct Case {
    std::string typed;
    PhraseProblem problem;
    std::size_t position;
    std::string text;
  };
  const std::vector<Case> cases = {
      {bad_checksum, PhraseProblem::Checksum, 12,
       "The words do not match the checksum that word 12 carries. Check every word and their order."},
      {unknown_fifth, PhraseProblem::UnknownWord, 5, "Word 5 is not in the English BIP-39 word list."},
      {two_unknown, PhraseProblem::UnknownWord, 1, "Word 1 is not in the English BIP-39 word list."},
      {"abandon abandon", PhraseProblem::WordCount, 0, "A recovery phrase has 12 or 24 words; this one has 2."},
      {fifteen, PhraseProblem::WordCount, 0, "A recovery phrase has 12 or 24 words; this one has 15."},
      {"", PhraseProblem::WordCount, 0, "A recovery phrase has 12 or 24 words; this one has 0."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const PhraseCheck check = check_recovery_phrase(c.typed, english());
    EXPECT_EQ(check.problem, c.problem);
    EXPECT_EQ(check.position, c.position);
    EXPECT_TRUE(check.phrase.empty());
    EXPECT_EQ(phrase_problem_text(check), c.text);
  }
}
