/*
 * Feeds _keypair_from_any many key texts and checks which keypair or which failure comes out.
 * Helpers turn fixed seeds into 64-byte secrets and write these as JSON arrays or upper-case text,
 * so the expected values come from Keypair::from_seed. Accepted forms are compared by address and
 * secret, refused ones by message. The last two tests look at the failure text itself, which must
 * not repeat parts of the key that was passed in.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/crypto/base58.h"
#include "core/solana/keypair.h"
#include "core/util/bytes.h"
#include "core/util/error.h"
#include "core/wallet/key_formats.h"

using namespace velk;

namespace {

// Gives 32 repeatable bytes, the i-th being first + 7 × i modulo 256: seed_bytes(3) runs 3, 10, 17
// and so on up to 220. Different start values give the tests different keys.
Bytes seed_bytes(std::uint8_t first) {
  Bytes seed(32);
  for (int i = 0; i < 32; ++i) seed[i] = static_cast<std::uint8_t>(first + i * 7);
  return seed;
}

Bytes secret_of(const Keypair& kp) { return Bytes(kp.secret().begin(), kp.secret().end()); }

// Writes the bytes as decimal numbers, {1, 2} as "[1, 2]" and no bytes as "[]". The closing
// bracket must stay the last character, because callers cut it off with pop_back to build broken
// or extended arrays.
std::string json_array(const Bytes& b) {
  std::string s = "[";
  for (std::size_t i = 0; i < b.size(); ++i) s += (i ? ", " : "") + std::to_string(b[i]);
  return s + "]";
}

std::string upper(std::string s) {
  // toupper is undefined for negative values other than EOF, and char may be signed, hence the
  // step through unsigned char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The failure text of _keypair_from_any, or "" when it succeeded.
std::string failure_of(const std::string& text) {
  // Only Error is caught here; another exception type leaves the function and fails the calling
  // test.
  try {
    _keypair_from_any(text);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(KeyFormats, EveryAcceptedFormGivesTheRightKeypair) {
  const Keypair kp = Keypair::from_seed(seed_bytes(3));
  const Bytes secret = secret_of(kp);
  // The secret starts with the 32-byte seed and the public key follows, so this half alone must
  // lead to the same keypair.
  const Bytes seed(secret.begin(), secret.begin() + 32);
  const std::string address = kp.pubkey().to_base58();

  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"array", json_array(secret)},
      {"array without spaces, padded", "  \n[" + [&] {
         std::string s;
         for (std::size_t i = 0; i < secret.size(); ++i) s += (i ? "," : "") + std::to_string(secret[i]);
         return s;
       }() + "]\n"},
      {"hex of 64 bytes", to_hex(secret)},
      {"upper-case hex of 64 bytes", upper(to_hex(secret))},
      {"hex seed", to_hex(seed)},
      {"hex seed with a trailing newline", to_hex(seed) + "\n"},
      {"base58 of 64 bytes", base58_encode(secret)},
      {"base58 seed, padded", "\t " + base58_encode(seed) + " \r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Keypair got = _keypair_from_any(c.text);
    EXPECT_EQ(got.pubkey().to_base58(), address);
    // Compared over all 64 bytes even where the input was just the seed: the public half then has
    // to be derived.
    EXPECT_EQ(secret_of(got), secret);
  }
}

TEST(KeyFormats, HexWinsOverBase58ForTextThatIsBoth) {
  // 64 "1"s: as hex a seed of 0x11 bytes, as base58 64 zero bytes.
  const std::string text(64, '1');
  const Keypair got = _keypair_from_any(text);
  EXPECT_EQ(got.pubkey(), Keypair::from_seed(Bytes(32, 0x11)).pubkey());

  // 128 "a"s: as hex 64 bytes whose halves do not match, as base58 some 94
  // bytes; the hex reading decides the message.
  EXPECT_EQ(failure_of(std::string(128, 'a')), "Invalid keypair: public key does not match secret key");
}

TEST(KeyFormats, FailuresCarryTheirMessages) {
  const Keypair kp = Keypair::from_seed(seed_bytes(11));
  const Bytes secret = secret_of(kp);
  Bytes wrong_half = secret;
  wrong_half[40] ^= 0x01;  // public key half no longer matches
  Bytes with_300 = secret;
  const std::string unsupported(UNSUPPORTED_KEY_FORMAT_ERROR);
  const std::string length(KEY_ARRAY_LENGTH_ERROR);
  const std::string byte_range(KEY_ARRAY_BYTE_ERROR);
  const std::string mismatch = "Invalid keypair: public key does not match secret key";

  auto array_with = [&](const std::string& element) {
    // Takes 63 good numbers, cuts the bracket and appends the element as the 64th. The length is
    // then right, and the element alone can cause the failure.
    std::string s = json_array(Bytes(secret.begin(), secret.end() - 1));
    s.pop_back();
    return s + ", " + element + "]";
  };

  struct Case {
    const char* what;
    std::string text;
    std::string message;
  } cases[] = {
      {"63 numbers", json_array(Bytes(secret.begin(), secret.end() - 1)), length},
      {"65 numbers", json_array([&] { Bytes b = secret; b.push_back(1); return b; }()), length},
      {"empty array", "[]", length},
      {"a 300", array_with("300"), byte_range},
      {"a 300 in a short array", "[1, 300]", byte_range},
      {"a negative number", array_with("-1"), byte_range},
      {"a fraction", array_with("1.5"), byte_range},
      {"a string", array_with("\"7\""), byte_range},
      {"array whose halves do not belong together", json_array(wrong_half), mismatch},
      {"empty text", "", unsupported},
      {"only white space", " \t\n ", unsupported},
      {"base58 of 33 bytes", base58_encode(Bytes(33, 0x42)), unsupported},
      {"base58 of 31 bytes", base58_encode(Bytes(31, 0x42)), unsupported},
      {"hex of 33 bytes", to_hex(Bytes(33, 0x40)), unsupported},
      {"neither hex nor base58", "not a key!", unsupported},
      {"odd hex digits containing 0", "0ab", unsupported},
      {"hex of 64 bytes whose halves do not belong together", to_hex(wrong_half), mismatch},
      {"base58 of 64 bytes whose halves do not belong together", base58_encode(wrong_half), mismatch},
  };
  // The expected messages also fix which check speaks first: "[1, 300]" is both too short and out
  // of range, and the range message wins.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(failure_of(c.text), c.message);
  }
}

// Numbers the JSON library cannot hold, and text it refuses: the project's
// failure, whose text quotes nothing of the key.
TEST(KeyFormats, JsonFailuresOfTheArrayFormQuoteNothing) {
  const std::string byte_range(KEY_ARRAY_BYTE_ERROR);
  // 63 numbers whose bracket is cut off next, so that a case can add the 64th itself and the
  // length is not what gets reported.
  std::string long_key = json_array(Bytes(63, 177));
  long_key.pop_back();
  struct Case {
    std::string text;
    std::string secret_part;  // what the failure text must not hold
    std::string message;      // "" for any failure of the project's type
  } cases[] = {
      {"[1e400]", "1e400", byte_range},
      {"[-1e400]", "1e400", byte_range},
      {long_key + ", 1751e400]", "1751", byte_range},
      {long_key + ", 1751e400", "1751", byte_range},
      {"[177, 1751e4x]", "1751", ""},
      {"[177, \"\\ud800\"]", "177", ""},
      {"[177, 1751\x01]", "1751", ""},
  };
  for (const auto& c : cases) {
    // The cut keeps whole arrays out of the trace. Both long_key cases therefore carry the same
    // label, "[177, 177, 177, 177,".
    SCOPED_TRACE(c.text.substr(0, 20));
    std::string message;
    try {
      _keypair_from_any(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      message = e.what();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not the project's failure type";
      message = e.what();
    }
    // Without an expected text the case still has to fail with a non-empty message that leaves out
    // secret_part.
    if (!c.message.empty()) {
      EXPECT_EQ(message, c.message);
    }
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(message.find(c.secret_part), std::string::npos) << message;
  }
}

TEST(KeyFormats, ArrayFormFailsWithoutTryingOtherForms) {
  // Not JSON: the parse ends there, with a text that does not quote the key.
  const Keypair kp = Keypair::from_seed(seed_bytes(5));
  std::string broken = json_array(secret_of(kp));
  broken.pop_back();  // no closing bracket
  const std::string message = failure_of(broken);
  EXPECT_NE(message, "");
  EXPECT_NE(message, std::string(UNSUPPORTED_KEY_FORMAT_ERROR));
  // The last number of the secret is what stands just before the text runs out, so a message
  // echoing the last token read would show it here.
  EXPECT_EQ(message.find(std::to_string(kp.secret()[63])), std::string::npos) << message;
  EXPECT_EQ(message.find("["), std::string::npos) << message;

  // An opening bracket is enough to choose the array form, even with a base58-like word behind it.
  const std::string secret_word = "[5KQwrPbwdL6PhXujxW37FSSQZ1JiwsST4cqQzDeyXtP";
  const std::string m2 = failure_of(secret_word);
  EXPECT_EQ(m2.find("5KQwrPbwdL6PhXujxW37FSSQZ1JiwsST4cqQzDeyXtP"), std::string::npos) << m2;
}
