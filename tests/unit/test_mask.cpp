/*
 * Checks that mask_multiline hides text while keeping its line structure.
 */
#include <gtest/gtest.h>

#include "core/mnemonic/mask.h"

using namespace velk;

namespace {
// Each bullet is U+2022, three bytes in UTF-8, so bullets(2) is six bytes long.
std::string bullets(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += "\xE2\x80\xA2";
  return s;
}
}  // namespace

TEST(MaskMultiline, EveryCharacterButNewlineBecomesOneBullet) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"abc def", bullets(7)},
      {"[1, 2, 3]", bullets(9)},
      {"ab\ncd\n", bullets(2) + "\n" + bullets(2) + "\n"},
      {"\n\n", "\n\n"},
      {"a\r\nb", bullets(2) + "\n" + bullets(1)},   // only '\n' is kept
      {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x94\x91", bullets(3)},  // multi-byte characters count once
      {"\xFF" "a\xC3", bullets(3)},                          // stray bytes count one each
  };
  for (const auto& c : cases) EXPECT_EQ(mask_multiline(c.in), c.out) << c.in;
}

TEST(MaskMultiline, AMaskedPhraseShowsNothingOfIt) {
  const std::string phrase = "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong";
  const std::string masked = mask_multiline(phrase);
  // The phrase is plain ASCII, so its size of 49 is also its number of characters. Blanks are
  // masked too, which hides the word lengths.
  EXPECT_EQ(masked, bullets(phrase.size()));
  EXPECT_EQ(masked.find("zoo"), std::string::npos);
}
