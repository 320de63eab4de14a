#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <algorithm>
#include <bitset>
#include <string>
#include <vector>

#include "core/crypto/sha256.h"
#include "core/pow/pow.h"
#include "core/util/error.h"

using namespace velk;

namespace {

Bytes counting(std::uint8_t first, std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(first + i);
  return b;
}

const Bytes kChallenge = counting(0x00, 32);
const Bytes kAddress = counting(0x20, 32);
constexpr std::uint64_t kBlock = 1234;

std::string hex(const Hash32& h) { return to_hex(ByteView(h.data(), h.size())); }

// V written most significant byte first, as the worked example quotes it.
std::string value_hex(const Hash32& h) {
  Bytes v(h.begin(), h.begin() + 24);
  std::reverse(v.begin(), v.end());
  return to_hex(v);
}

// A digest whose V is given most significant byte first; bytes 24-31 = fill.
Hash32 digest_with_value(const std::string& v_hex, std::uint8_t fill = 0) {
  Bytes v = from_hex(v_hex);
  Hash32 d;
  d.fill(fill);
  std::reverse(v.begin(), v.end());
  std::copy(v.begin(), v.end(), d.begin());
  return d;
}

// Little-endian bytes of a difficulty given most significant byte first.
Bytes le(const std::string& d_hex) {
  Bytes b = from_hex(d_hex);
  std::reverse(b.begin(), b.end());
  return b;
}

Hash32 openssl_digest(ByteView challenge, ByteView address, std::uint64_t block, std::uint64_t nonce) {
  // Independent of pow_preimage: the preimage is assembled here.
  unsigned char n[8];
  for (int i = 0; i < 8; ++i) n[i] = static_cast<unsigned char>(nonce >> (8 * i));
  unsigned char inner[32];
  SHA256(n, 8, inner);
  Bytes pre(challenge.begin(), challenge.end());
  pre.insert(pre.end(), address.begin(), address.end());
  for (int i = 0; i < 8; ++i) pre.push_back(std::uint8_t(block >> (8 * i)));
  pre.insert(pre.end(), inner, inner + 32);
  Hash32 out;
  SHA256(pre.data(), pre.size(), out.data());
  return out;
}

std::vector<ShaBackend> backends() {
  std::vector<ShaBackend> b{ShaBackend::Portable};
  if (sha_ni_supported()) b.push_back(ShaBackend::ShaNi);
  return b;
}

const char* name(ShaBackend b) { return b == ShaBackend::ShaNi ? "sha-ni" : "portable"; }

}  // namespace

TEST(PowDigest, WorkedExample) {
  const Bytes pre = pow_preimage(kChallenge, kAddress, kBlock, 42);
  ASSERT_EQ(pre.size(), 104u);
  EXPECT_EQ(to_hex(ByteView(pre).subspan(0, 64)), to_hex(counting(0x00, 64)));
  EXPECT_EQ(to_hex(ByteView(pre).subspan(64, 8)), "d204000000000000");
  EXPECT_EQ(to_hex(ByteView(pre).subspan(72)), "ed049108bc18f2c64369e8d0ea42850bdd1a7d1dd340cfde716315579702a76c");
  EXPECT_EQ(hex(sha256(pre)), "2bf2805d058bee58d4a861ea43329d5aab20daf989b8480d24f3ed4d3f089850");

  const Hash32 d = pow_digest(kChallenge, kAddress, kBlock, 42);
  EXPECT_EQ(hex(d), "2bf2805d058bee58d4a861ea43329d5aab20daf989b8480d24f3ed4d3f089850");
  EXPECT_EQ(value_hex(d), "0d48b889f9da20ab5a9d3243ea61a8d458ee8b055d80f22b");
  for (ShaBackend b : backends()) {
    EXPECT_EQ(PowContext(kChallenge, kAddress, kBlock, b).digest(42), d) << name(b);
  }

  for (std::uint64_t bits = 1; bits <= 4; ++bits) EXPECT_TRUE(meets_difficulty(d, bits)) << bits;
  EXPECT_FALSE(meets_difficulty(d, 5));
  EXPECT_TRUE(PowTarget::from_le_bytes(le("0d48b889f9da20ab5a9d3243ea61a8d458ee8b055d80f22c")).accepts(d));
  EXPECT_FALSE(PowTarget::from_le_bytes(le("0d48b889f9da20ab5a9d3243ea61a8d458ee8b055d80f22b")).accepts(d));
}

TEST(PowDigest, SmallestNonceMeetingEightBitsIs287) {
  for (ShaBackend b : backends()) {
    const PowContext ctx(kChallenge, kAddress, kBlock, b);
    const PowTarget eight(8);
    std::uint64_t nonce = 0;
    while (!eight.accepts(ctx.digest(nonce))) ++nonce;
    EXPECT_EQ(nonce, 287u) << name(b);
  }
  const Hash32 d = pow_digest(kChallenge, kAddress, kBlock, 287);
  EXPECT_EQ(hex(d), "a9a8717cd862d1b9fd373dd6a2d442f30b88ba9554950e004f527061305c73a0");
  for (std::uint64_t bits = 1; bits <= 12; ++bits) EXPECT_TRUE(meets_difficulty(d, bits)) << bits;
  EXPECT_FALSE(meets_difficulty(d, 13));
}

TEST(PowDigest, BlockCountIsAlwaysEightBytes) {
  for (std::uint64_t block : {0ull, 1ull, 0x0102030405060708ull, ~0ull}) {
    const Bytes pre = pow_preimage(kChallenge, kAddress, block, 7);
    ASSERT_EQ(pre.size(), 104u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(pre[64 + i], std::uint8_t(block >> (8 * i))) << block;
    EXPECT_EQ(pow_digest(kChallenge, kAddress, block, 7), sha256(pre)) << block;
  }
}

// Every challenge length exercises another layout of the preimage's last
// blocks: the fast one-block tail (32, 96), two-block tails, the inner hash
// straddling a block boundary, an empty challenge.
TEST(PowDigest, BackendsAgreeWithOpenSslOnRandomInputs) {
  NonceSource rng(20240601);
  const std::size_t lengths[] = {0, 1, 7, 8, 23, 24, 31, 32, 33, 40, 55, 56, 63, 64, 95, 96, 100, 119, 120, 200};
  for (std::size_t len : lengths) {
    for (int round = 0; round < 4; ++round) {
      Bytes challenge(len), address(32);
      for (auto& c : challenge) c = std::uint8_t(rng.next());
      for (auto& c : address) c = std::uint8_t(rng.next());
      const std::uint64_t block = round == 0 ? 0 : rng.next() >> (round * 16);
      std::vector<PowContext> ctxs;
      for (ShaBackend b : backends()) ctxs.emplace_back(challenge, address, block, b);
      for (int k = 0; k < 8; ++k) {
        const std::uint64_t n0 = rng.next(), n1 = rng.next();
        const Hash32 want0 = openssl_digest(challenge, address, block, n0);
        const Hash32 want1 = openssl_digest(challenge, address, block, n1);
        ASSERT_EQ(sha256(pow_preimage(challenge, address, block, n0)), want0);
        for (const auto& ctx : ctxs) {
          const char* which = name(ctx.backend());
          ASSERT_EQ(ctx.digest(n0), want0) << which << " len " << len;
          Hash32 d0, d1;
          ctx.digest2(n0, n1, d0, d1);
          ASSERT_EQ(d0, want0) << which << " len " << len;
          ASSERT_EQ(d1, want1) << which << " len " << len;
        }
      }
    }
  }
}

TEST(PowDigest, RejectsAddressesThatAreNot32Bytes) {
  for (std::size_t n : {0u, 31u, 33u, 64u}) {
    const Bytes addr(n, 1);
    EXPECT_THROW(PowContext(kChallenge, addr, 1), Error) << n;
    EXPECT_THROW(pow_digest(kChallenge, addr, 1, 1), Error) << n;
  }
}

TEST(PowDigest, AutoUsesShaNiWhereAvailable) {
  const PowContext ctx(kChallenge, kAddress, kBlock);
  EXPECT_EQ(ctx.backend(), sha_ni_supported() ? ShaBackend::ShaNi : ShaBackend::Portable);
  if (!sha_ni_supported()) {
    EXPECT_THROW(PowContext(kChallenge, kAddress, kBlock, ShaBackend::ShaNi), Error);
  }
}

TEST(PowContext, KnowsItsInputs) {
  const PowContext ctx(kChallenge, kAddress, kBlock);
  EXPECT_TRUE(ctx.same_inputs(kChallenge, kAddress, kBlock));
  EXPECT_FALSE(ctx.same_inputs(kChallenge, kAddress, kBlock + 1));
  EXPECT_FALSE(ctx.same_inputs(counting(1, 32), kAddress, kBlock));
  EXPECT_FALSE(ctx.same_inputs(counting(0, 31), kAddress, kBlock));
  EXPECT_FALSE(ctx.same_inputs(kChallenge, counting(0x21, 32), kBlock));
}

// Cases given as (difficulty, V) with V most significant byte first.
TEST(PowTarget, BoundariesOfBothModes) {
  const std::string zero(48, '0'), ones(48, 'f');
  struct Case {
    std::string d_hex;  // difficulty, most significant byte first
    std::string v_hex;  // 24 bytes
    bool meets;
  } cases[] = {
      {"01", "7fffffffffffffffffffffffffffffffffffffffffffffff", true},
      {"01", "800000000000000000000000000000000000000000000000", false},
      {"08", "00ffffffffffffffffffffffffffffffffffffffffffffff", true},
      {"08", "010000000000000000000000000000000000000000000000", false},
      {"40", "0000000000000000ffffffffffffffffffffffffffffffff", true},   // 64 bits
      {"40", "000000000000000100000000000000000000000000000000", false},
      {"41", "00000000000000007fffffffffffffffffffffffffffffff", true},   // 65 bits
      {"41", "000000000000000080000000000000000000000000000000", false},
      {"80", "00000000000000000000000000000000ffffffffffffffff", true},   // 128 bits
      {"80", "000000000000000000000000000000010000000000000000", false},
      {"bf", "000000000000000000000000000000000000000000000001", true},   // 191 bits
      {"bf", "000000000000000000000000000000000000000000000002", false},
      {"c0", zero, true},                                                // 192 bits
      {"c0", "000000000000000000000000000000000000000000000001", false},
      {"c0", "800000000000000000000000000000000000000000000000", false},
      {"c1", "0000000000000000000000000000000000000000000000c0", true},   // 193: raw target
      {"c1", "0000000000000000000000000000000000000000000000c1", false},
      {"c1", "010000000000000000000000000000000000000000000000", false},
      {"ffffffffffffffff", "00000000000000000000000000000000fffffffffffffffe", true},
      {"ffffffffffffffff", "00000000000000000000000000000000ffffffffffffffff", false},
      {"ffffffffffffffff", "000000000000000000000000000000010000000000000000", false},
      {"010000000000000000", "00000000000000000000000000000000ffffffffffffffff", true},
      {"010000000000000000", "000000000000000000000000000000010000000000000000", false},
      {"0100000000000000000000000000000000", "0000000000000000ffffffffffffffffffffffffffffffff", true},
      {"0100000000000000000000000000000000", "000000000000000100000000000000000000000000000000", false},
      {ones, "fffffffffffffffffffffffffffffffffffffffffffffffe", true},   // 2^192 - 1
      {ones, ones, false},
      {"01" + zero, ones, true},                                         // 2^192
      {"01" + zero, zero, true},
      {"ff" + ones + "ff", ones, true},                                   // far above 2^192
      {"00000000" + std::string(46, '0') + "c1", "0000000000000000000000000000000000000000000000c0", true},
      {"00000000" + std::string(46, '0') + "c1", "0000000000000000000000000000000000000000000000c1", false},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.v_hex.size(), 48u) << c.v_hex;
    const PowTarget target = PowTarget::from_le_bytes(le(c.d_hex));
    // Bytes 24-31 of the digest never matter.
    for (std::uint8_t fill : {0x00, 0xff, 0x5a}) {
      EXPECT_EQ(target.accepts(digest_with_value(c.v_hex, fill)), c.meets)
          << "d=" << c.d_hex << " V=" << c.v_hex << " fill=" << int(fill);
    }
    // Difficulties that fit 64 bits also through the plain form.
    Bytes d = from_hex(c.d_hex);
    d.erase(d.begin(), std::find_if(d.begin(), d.end(), [](std::uint8_t b) { return b != 0; }));
    if (d.size() <= 8) {
      std::uint64_t small = 0;
      for (std::uint8_t byte : d) small = (small << 8) | byte;
      EXPECT_EQ(meets_difficulty(digest_with_value(c.v_hex), small), c.meets) << "d=" << c.d_hex;
    }
  }
}

TEST(PowTarget, ModesByValue) {
  struct Case { std::uint64_t d; DifficultyMode mode; } cases[] = {
      {1, DifficultyMode::Bits}, {20, DifficultyMode::Bits}, {192, DifficultyMode::Bits},
      {193, DifficultyMode::RawTarget}, {300, DifficultyMode::RawTarget}, {~0ull, DifficultyMode::RawTarget},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(difficulty_mode(c.d), c.mode) << c.d;
    EXPECT_EQ(PowTarget(c.d).mode(), c.mode) << c.d;
  }
  EXPECT_EQ(PowTarget::from_le_bytes(le("01" + std::string(48, '0'))).mode(), DifficultyMode::RawTarget);
  EXPECT_EQ(PowTarget::from_le_bytes(Bytes{5, 0, 0, 0, 0, 0, 0, 0, 0, 0}).mode(), DifficultyMode::Bits);
}

TEST(PowTarget, ZeroIsNoDifficulty) {
  EXPECT_THROW(difficulty_mode(0), Error);
  EXPECT_THROW(PowTarget(0), Error);
  EXPECT_THROW(meets_difficulty(Hash32{}, 0), Error);
  EXPECT_THROW(PowTarget::from_le_bytes(Bytes{}), Error);
  EXPECT_THROW(PowTarget::from_le_bytes(Bytes(40, 0)), Error);
}

// The bits test against the byte rule (q = d div 8 whole zero bytes from
// byte 23 down, then byte 23 - q below 2^(8 - r)), on random digests skewed
// toward leading zeros so that every d sees both verdicts.
TEST(PowTarget, BitsModeMatchesTheByteRule) {
  NonceSource rng(7);
  for (int i = 0; i < 3000; ++i) {
    Hash32 d;
    for (auto& b : d) b = std::uint8_t(rng.next());
    const int zeros = int(rng.next() % 25);
    for (int k = 0; k < zeros; ++k) d[23 - k] = 0;
    if (zeros < 24) d[23 - zeros] >>= rng.next() % 8;
    for (std::uint64_t bits = 1; bits <= 192; ++bits) {
      const int q = int(bits / 8), r = int(bits % 8);
      bool want = true;
      for (int k = 0; k < q; ++k) want = want && d[23 - k] == 0;
      if (r > 0) want = want && d[23 - q] < (1 << (8 - r));
      ASSERT_EQ(meets_difficulty(d, bits), want) << "d=" << bits << " digest=" << hex(d);
    }
  }
}

// The raw test against a big-endian byte comparison of V and d.
TEST(PowTarget, RawModeComparesAtFullWidth) {
  NonceSource rng(11);
  for (int i = 0; i < 3000; ++i) {
    Hash32 digest;
    for (auto& b : digest) b = std::uint8_t(rng.next());
    Bytes v(digest.begin(), digest.begin() + 24);
    std::reverse(v.begin(), v.end());  // most significant first
    // A difficulty near V: the same leading bytes, then random ones.
    Bytes d = v;
    const std::size_t keep = rng.next() % 25;
    for (std::size_t k = keep; k < 24; ++k) d[k] = std::uint8_t(rng.next());
    if (std::all_of(d.begin(), d.end() - 1, [](std::uint8_t b) { return b == 0; }) && d[23] <= 192) d[0] = 1;
    const bool want = v < d;  // lexicographic = numeric at equal width
    Bytes d_le(d.rbegin(), d.rend());
    ASSERT_EQ(PowTarget::from_le_bytes(d_le).accepts(digest), want) << to_hex(d) << " V=" << to_hex(v);
  }
}

TEST(NonceSource, FixedSeedRepeatsAndDefaultSeedsDiffer) {
  NonceSource a(99), b(99), c(100);
  bool differs = false;
  for (int i = 0; i < 16; ++i) {
    const std::uint64_t x = a.next();
    EXPECT_EQ(x, b.next());
    differs = differs || x != c.next();
  }
  EXPECT_TRUE(differs);
  NonceSource s1, s2;
  EXPECT_NE(s1.next(), s2.next());
}

// Each of the 64 bit positions is set about half the time: a generator that
// filled only part of the range (say 32 bits) would fail here at once.
TEST(NonceSource, CoversAllSixtyFourBits) {
  NonceSource rng;
  constexpr int kDraws = 20000;
  int set[64] = {};
  for (int i = 0; i < kDraws; ++i) {
    const std::bitset<64> bits(rng.next());
    for (int k = 0; k < 64; ++k) set[k] += bits[k];
  }
  // 20000 fair coins: mean 10000, sd ~71; 700 is ~10 sd.
  for (int k = 0; k < 64; ++k) {
    EXPECT_GT(set[k], kDraws / 2 - 700) << "bit " << k;
    EXPECT_LT(set[k], kDraws / 2 + 700) << "bit " << k;
  }
}

// Paired attempts: each one is a fresh nonce with its own digest, and a
// buffered attempt never outlives the context it was hashed with.
TEST(PowAttempts, HandsOutOwnDigestsAndDropsStaleOnes) {
  NonceSource seeded(5), replay(5);
  PowAttempts attempts(seeded);
  // The chosen kernel's batch size depends on the machine (and on how fast an
  // instrumented build runs each kernel): stop one short of a whole batch.
  const unsigned lanes = attempts.kernel().lanes;
  const unsigned draws = lanes * (6 / lanes + 1) - 1;
  const PowContext first(kChallenge, kAddress, kBlock);
  for (unsigned i = 0; i < draws; ++i) {
    const auto& a = attempts.next(first);
    EXPECT_EQ(a.nonce, replay.next()) << i;
    EXPECT_EQ(a.digest, openssl_digest(kChallenge, kAddress, kBlock, a.nonce)) << i;
  }
  // One attempt of the old inputs is buffered (with more than one lane) when the state moves on.
  const std::uint64_t buffered = replay.next();
  const PowContext second(kChallenge, kAddress, kBlock + 1);
  const auto& b = attempts.next(second);
  if (lanes > 1) {
    EXPECT_NE(b.nonce, buffered);
  }
  EXPECT_EQ(b.digest, openssl_digest(kChallenge, kAddress, kBlock + 1, b.nonce));
  // A context rebuilt in the same place counts as new too.
  PowContext slot(kChallenge, kAddress, 1);
  (void)attempts.next(slot);
  slot = PowContext(kChallenge, kAddress, 2);
  const auto& c = attempts.next(slot);
  EXPECT_EQ(c.digest, openssl_digest(kChallenge, kAddress, 2, c.nonce));
}
