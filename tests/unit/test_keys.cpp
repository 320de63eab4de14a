/*
 * Checks the building blocks under the wallet against fixed values: base58, public keys, Ed25519
 * keypairs and SHA-256. Codecs are run in both directions, and signing and hashing are compared
 * with published results. Malformed input has to end in Error.
 */
#include <gtest/gtest.h>

#include "core/crypto/base58.h"
#include "core/crypto/sha256.h"
#include "core/solana/keypair.h"
#include "core/solana/pubkey.h"
#include "core/util/error.h"

using namespace velk;

// Each leading zero byte becomes one '1', so "0000" gives "11" and not a shorter text. Other bytes
// are one big number: 0x61 is 97 = 1 × 58 + 39, the digits '2' and 'g'.
TEST(Base58, RoundTripsAndKeepsLeadingZeros) {
  struct Case { std::string hex, b58; } cases[] = {
      {"", ""},
      {"00", "1"},
      {"0000", "11"},
      {"61", "2g"},
      {"626262", "a3gV"},
      {"516b6fcd0f", "ABnLTmg"},
      {"00eb15231dfceb60925886b67d065299925915aeb172c06647", "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base58_encode(from_hex(c.hex)), c.b58) << c.hex;
    EXPECT_EQ(to_hex(base58_decode(c.b58)), c.hex) << c.b58;
  }
}

TEST(Base58, RejectsCharactersOutsideTheAlphabet) {
  for (const char* bad : {"0abc", "Oops", "Il", "abc def", "a+b"}) {
    EXPECT_THROW(base58_decode(bad), Error) << bad;
  }
}

TEST(Pubkey, ParsesOnlyThirtyTwoBytes) {
  EXPECT_TRUE(Pubkey::from_base58(ZERO_PUBKEY_STR).is_zero());
  auto token = Pubkey::from_base58("TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA");
  EXPECT_EQ(token.to_base58(), "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA");
  EXPECT_THROW(Pubkey::from_base58("2g"), Error);
  EXPECT_THROW(Pubkey::from_base58(""), Error);
  // The added '1' is a zero digit at the end, which multiplies the value by 58 and pushes it to 33
  // bytes.
  EXPECT_THROW(Pubkey::from_base58("TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA1"), Error);
}

TEST(Keypair, Rfc8032TestVectorSignsDeterministically) {
  // RFC 8032, section 7.1, test 2
  auto seed = from_hex("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb");
  auto kp = Keypair::from_seed(seed);
  EXPECT_EQ(to_hex(kp.pubkey().view()), "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
  Bytes msg = {0x72};
  auto sig = kp.sign(msg);
  EXPECT_EQ(to_hex(sig),
            "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
            "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
  EXPECT_TRUE(verify_signature(kp.pubkey(), msg, sig));
  // One flipped bit, 0x72 to 0x73, must be enough to make the signature invalid.
  msg[0] ^= 1;
  EXPECT_FALSE(verify_signature(kp.pubkey(), msg, sig));
}

TEST(Keypair, SixtyFourBytesMustCarryTheMatchingPublicKey) {
  auto kp = Keypair::generate();
  auto again = Keypair::from_bytes(kp.secret());
  EXPECT_EQ(again.pubkey(), kp.pubkey());
  Bytes wrong(kp.secret().begin(), kp.secret().end());
  // Byte 40 lies in the public half, bytes 32 to 63, so the seed itself stays intact.
  wrong[40] ^= 0x01;
  try {
    Keypair::from_bytes(wrong);
    FAIL() << "mismatched halves accepted";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Invalid keypair: public key does not match secret key");
  }
  EXPECT_THROW(Keypair::from_bytes(Bytes(63, 1)), Error);
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(to_hex(sha256(as_bytes("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Hashing in parts must equal hashing the joined bytes, wherever the cut falls.
  EXPECT_EQ(to_hex(sha256_parts({as_bytes("a"), as_bytes("bc")})), to_hex(sha256(as_bytes("abc"))));
}
