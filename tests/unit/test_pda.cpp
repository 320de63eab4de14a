/*
 * Checks how program addresses are derived from seeds and a program id, starting from the curve
 * test that the derivation depends on. Known curve points come first, then fixed address vectors,
 * then the bump search, which is compared with single derivations. The last tests cover the seed
 * limits and token addresses derived from an owner and a mint.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/solana/keypair.h"
#include "core/solana/pda.h"
#include "core/solana/programs.h"
#include "core/util/error.h"

using namespace velk;

namespace {

// 32 little-endian bytes of a small y, optionally with the sign bit set.
Bytes y_bytes(std::uint8_t low, bool sign = false) {
  Bytes b(32, 0);
  b[0] = low;
  // The top bit of the last byte holds the sign of x and is not part of y.
  if (sign) b[31] |= 0x80;
  return b;
}

// p + k for small k, little-endian (p = 2^255 - 19): not canonical, reduced mod p by the runtime.
Bytes p_plus(std::uint8_t k) {
  Bytes b(32, 0xff);
  // The lowest byte of p is 0xed, so k = 1 gives 0xee; k must stay at 18 or below, where the byte
  // reaches 0xff, because no carry is passed on.
  b[0] = static_cast<std::uint8_t>(0xed + k);
  b[31] = 0x7f;
  return b;
}

}  // namespace

// The bytes are on the curve when some x fits the given y. The sign bit only picks between x and
// -x, so y = 7 fails with or without it.
TEST(CurveTest, MatchesTheRuntimeOnKnownPoints) {
  struct Case { const char* what; Bytes bytes; bool on_curve; } cases[] = {
      {"y = 0 (x^2 = -1 has a root)", y_bytes(0), true},
      {"y = 1, the identity", y_bytes(1), true},
      {"y = 1 with the sign bit set", y_bytes(1, true), true},
      {"y = 2", y_bytes(2), false},
      {"y = 3", y_bytes(3), true},
      {"y = 7", y_bytes(7), false},
      {"y = 7 with the sign bit set", y_bytes(7, true), false},
      {"y = p + 1, reduced to 1", p_plus(1), true},
      {"y = p + 2, reduced to 2", p_plus(2), false},
      {"base point", from_hex("5866666666666666666666666666666666666666666666666666666666666666"), true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_on_curve(c.bytes), c.on_curve) << c.what;
  // Every Ed25519 public key is a curve point.
  for (std::uint8_t f : {1, 2, 3, 200}) {
    Bytes seed(32, f);
    EXPECT_TRUE(is_on_curve(Keypair::from_seed(seed).pubkey().view()));
  }
}

TEST(ProgramAddress, KnownVectors) {
  // Published vectors of the Solana SDKs (program id BPFLoader1111...).
  Pubkey program = Pubkey::from_base58("BPFLoader1111111111111111111111111111111111");
  Pubkey seed_key = Pubkey::from_base58("SeedPubey1111111111111111111111111111111111");
  std::uint8_t one = 1;
  struct Case { std::vector<ByteView> seeds; const char* want; } cases[] = {
      {{as_bytes(""), ByteView(&one, 1)}, "3gF2KMe9KiC6FNVBmfg9i267aMPvK37FewCip4eGBFcT"},
      {{as_bytes("\xe2\x98\x89")}, "7ytmC1nT1xY4RfxCV2ZgyA7UakC93do5ZdyhdF3EtPj7"},
      {{as_bytes("Talking"), as_bytes("Squirrels")}, "HwRVBufQ4haG5XSgpspwKtNd3PC9GM9m1196uJW36vds"},
      {{seed_key.view()}, "GUs5qLUfsEHkcMB9T38vjr18ypEhRuNWiePW2LoK4E3K"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(create_program_address(c.seeds, program).to_base58(), c.want);
    // An address on the curve could have a private key, so a program address must be off it.
    EXPECT_FALSE(is_on_curve(Pubkey::from_base58(c.want).view()));
  }
  EXPECT_NE(create_program_address({as_bytes("Talking")}, program),
            create_program_address({as_bytes("Talking"), as_bytes("Squirrels")}, program));
}

TEST(ProgramAddress, FindTakesTheFirstOffCurveBumpFrom255Down) {
  Pubkey program = Pubkey::from_base58("BPFLoader1111111111111111111111111111111111");
  for (const char* s : {"", "state", "distributor", "miner_data"}) {
    auto [addr, bump] = find_program_address({as_bytes(s)}, program);
    std::uint8_t b = bump;
    EXPECT_EQ(create_program_address({as_bytes(s), ByteView(&b, 1)}, program), addr) << s;
    // A bump of 255 leaves nothing to check; for 253 the loop would try 255 and 254, and both must
    // fail.
    for (int higher = 255; higher > bump; --higher) {
      std::uint8_t h = static_cast<std::uint8_t>(higher);
      EXPECT_FALSE(try_create_program_address({as_bytes(s), ByteView(&h, 1)}, program)) << s << " " << higher;
    }
  }
}

// A seed may hold 32 bytes and a derivation may take 16 seeds. The search adds the bump as one
// more seed, so its caller can pass at most 15.
TEST(ProgramAddress, SeedLimits) {
  Pubkey program = Pubkey::from_base58("BPFLoader1111111111111111111111111111111111");
  Bytes s32(32, 1), s33(33, 1);
  EXPECT_NO_THROW(find_program_address({s32}, program));
  EXPECT_THROW(find_program_address({s33}, program), Error);
  EXPECT_THROW(create_program_address({s33}, program), Error);
  std::vector<ByteView> fifteen(15, as_bytes("a")), sixteen(16, as_bytes("a")), seventeen(17, as_bytes("a"));
  EXPECT_NO_THROW(find_program_address(fifteen, program));
  EXPECT_THROW(find_program_address(sixteen, program), Error);  // no room left for the bump
  // Sixteen seeds are allowed here, and an on-curve result comes back empty instead of throwing,
  // so the outcome does not depend on the hash.
  EXPECT_NO_THROW(try_create_program_address(sixteen, program));
  EXPECT_THROW(try_create_program_address(seventeen, program), Error);
}

TEST(AssociatedTokenAddress, KnownVectors) {
  struct Case { const char* owner; const char* mint; const char* want; } cases[] = {
      {"3h1zGmCwsRJnVk5BuRNMLsPaQu1y2aqXqXDWYCgrp5UG", "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v",
       "3uetDDizgTtadDHZzyy9BqxrjQcozMEkxzbKhfZF4tG3"},
      {"5waJka9MrCgPFoLo3SQSjLDTGnkoDcwYYPnpk4YNJS6i", "4zMMC9srt5Ri5X14GAgXhaHii3GnPAEERYPJgZJDncDU",
       "HmBpVD6N1vuGvQpS8KrwWH6Tr8rSwXQBEDKn5VXW6yyw"},
  };
  // The owner goes first and the mint second; swapped keys would derive another address.
  for (const auto& c : cases)
    EXPECT_EQ(get_associated_token_address(Pubkey::from_base58(c.owner), Pubkey::from_base58(c.mint)).to_base58(),
              c.want);
}
