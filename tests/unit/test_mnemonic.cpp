/*
 * Follows a wallet phrase through its whole path: entropy to words, words to a 64-byte seed, seed
 * through SLIP-0010 to a key, and key to a Solana address. Published vectors pin the steps one by
 * one, and the last test runs them together through keypair_from_mnemonic. The other tests cover
 * what has to be refused: damaged phrases, odd entropy sizes, text outside ASCII, altered word
 * lists and paths that are not hardened. The tests share one word list, and some pick rows of the
 * BIP-39 table by index.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "core/crypto/base58.h"
#include "core/mnemonic/bip39.h"
#include "core/mnemonic/slip10.h"
#include "core/mnemonic/solana_derivation.h"
#include "core/solana/keypair.h"
#include "core/util/error.h"

using namespace velk;

namespace {

// VELK_SOURCE_DIR comes from the build, so the list is found whatever directory the tests are
// started in.
std::string wordlist_path() { return std::string(VELK_SOURCE_DIR) + "/resources/wordlist/english.txt"; }

// The list is read on the first call and then shared, so callers get a reference that stays valid
// until the program ends. If loading throws, the static stays uninitialised and the next call
// tries again.
const Wordlist& english() {
  static const Wordlist list = Wordlist::load(wordlist_path());
  return list;
}

// Counts blanks and adds one, which is right only for words parted by single blanks; an empty
// phrase would count as one word. Callers therefore check for double blanks separately.
std::size_t word_count(const std::string& phrase) {
  return static_cast<std::size_t>(std::count(phrase.begin(), phrase.end(), ' ')) + 1;
}

// The published BIP-39 English vectors (Trezor's list; passphrase "TREZOR").
struct Bip39Vector {
  // Hex text. 16 bytes give 12 words, since 128 bits and a 4-bit checksum make 132 = 12 × 11; 32
  // bytes give 24 words, from 256 + 8 = 264 bits.
  const char* entropy;
  const char* phrase;
  const char* seed;
};

// The order of the rows matters: other tests use row 0 as a 12-word phrase and rows 4 and 5 as
// 24-word phrases, so new rows belong at the end. In row 0 the words carry eleven zero bits each
// except the last, where the checksum bits 0011 make index 3, "about".
const Bip39Vector kBip39Vectors[] = {
    {"00000000000000000000000000000000",
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",
     "c55257c360c07c72029aebc1b53c05ed0362ada38ead3e3e9efa3708e53495531f09a6987599d18264c1e1c92f2cf141630c7a3c4ab7c81b2f001698e7463b04"},
    {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
     "legal winner thank year wave sausage worth useful legal winner thank yellow",
     "2e8905819b8723fe2c1d161860e5ee1830318dbf49a83bd451cfb8440c28bd6fa457fe1296106559a3c80937a1c1069be3a3a5bd381ee6260e8d9739fce1f607"},
    {"ffffffffffffffffffffffffffffffff", "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong",
     "ac27495480225222079d7be181583751e86f571027b0497b5b5d11218e0a8a13332572917f0f8e5a589620c6f15b11c61dee327651a14c34e18231052e48c069"},
    {"9e885d952ad362caeb4efe34a8e91bd2",
     "ozone drill grab fiber curtain grace pudding thank cruise elder eight picnic",
     "274ddc525802f7c828d8ef7ddbcdc5304e87ac3535913611fbbfa986d0c9e5476c91689f9c8a54fd55bd38606aa6a8595ad213d4c9c9f9aca3fb217069a41028"},
    // The 24-word vectors.
    {"0000000000000000000000000000000000000000000000000000000000000000",
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon art",
     "bda85446c68413707090a52022edd26a1c9462295029f2e60cd7c4f2bbd3097170af7a4d73245cafa9c3cca8d561a7c3de6f5d4a10be8ed2a5e608d68f92fcc8"},
    {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
     "legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth useful legal "
     "winner thank year wave sausage worth title",
     "bc09fca1804f7e69da93c2f2028eb238c227f2e9dda30cd63699232578480a4021b146ad717fbb7e451ce9eb835f43620bf5c514db0f8add49f5d121449d3e87"},
    {"8080808080808080808080808080808080808080808080808080808080808080",
     "letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount doctor acoustic avoid "
     "letter advice cage absurd amount doctor acoustic bless",
     "c0c519bd0e91a2ed54357d9d1ebef6f5af218a153624cf4f2da911a0ed8f7a09e2ef61af0aca007096df430022f7a2b6fb91661a9589097069720d015e4e982f"},
    {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
     "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo vote",
     "dd48c104698c30cfe2b6142103248622fb7bb0ff692eebb00089b32d22484e1613912f0a5b694407be899ffd31ed3992c456cdf60f5d4564b8ba3f05a69890ad"},
    {"68a79eaca2324873eacc50cb9c6eca8cc68ea5d936f98787c60c7ebc74e6ce7c",
     "hamster diagram private dutch cause delay private meat slide toddler razor book happy fancy gospel tennis "
     "maple dilemma loan word shrug inflict delay length",
     "64c87cde7e12ecf6704ab95bb1408bef047c22db4cc7491c4271d170a1b213d20b385bc1588d9c7b38f1b39d415665b8a9030c9ec653d75e65f847d8fc1fc440"},
    {"9f6a2878b2520799a44ef18bc7df394e7061a224d2c33cd015b157d746869863",
     "panda eyebrow bullet gorilla call smoke muffin taste mesh discover soft ostrich alcohol speed nation flash "
     "devote level hobby quick inner drive ghost inside",
     "72be8e052fc4919d2adf28d5306b5474b0069df35b02303de8c1729c9538dbb6fc2d731d5f832193cd9fb6aeecbc469594a70e3dd50811b5067f3b88b28c3e8d"},
    {"066dca1a2bb7e8a1db2832148ce9933eea0f3ac9548d793112d9a95c9407efad",
     "all hour make first leader extend hole alien behind guard gospel lava path output census museum junior mass "
     "reopen famous sing advance salt reform",
     "26e975ec644423f4a4c4f4215ef09b4bd7ef924e85d1d17c4cf3f136c2863cf6df0a475045652c57eb5fb41513ca2a2d67722b77e954b4b3fc11f7590449191d"},
    {"f585c11aec520db57dd353c69554b21a89b20fb0650966fa0a9d6f74fd989d8f",
     "void come effort suffer camp survey warrior heavy shoot primary clutch crush open amazing screen patrol group "
     "space point ten exist slush involve unfold",
     "01f5bced59dec48e362f2c45b5de68b9fd6c92c6634f44d6d40aab69056506f0e35524a518034ddc1192e1dacd32c1ed3eaa3c3b131c88ed8e7e54c49a5d0998"},
};

}  // namespace

TEST(Bip39, PublishedVectorsGivePhraseAndSeed) {
  for (const auto& v : kBip39Vectors) {
    SCOPED_TRACE(v.entropy);
    EXPECT_EQ(mnemonic_from_entropy(from_hex(v.entropy), english()), v.phrase);
    EXPECT_TRUE(validate_mnemonic(v.phrase, english()));
    // The passphrase goes into the seed but not into the phrase or its checksum, so validation
    // above needs no passphrase.
    auto seed = mnemonic_to_seed(v.phrase, "TREZOR");
    EXPECT_EQ(to_hex(seed), v.seed);
  }
}

TEST(Bip39, GeneratedPhraseHas24ValidWordsAndIsFreshEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    std::string phrase = generate_mnemonic(english());
    EXPECT_EQ(word_count(phrase), 24u);
    // Two blanks in a row would let word_count reach 24 with fewer real words.
    EXPECT_EQ(phrase.find("  "), std::string::npos);
    EXPECT_TRUE(validate_mnemonic(phrase, english()));
    seen.insert(phrase);
  }
  // A set drops duplicates, so a repeated phrase would leave fewer than eight. With 256 random
  // bits per phrase a chance repeat is out of the question.
  EXPECT_EQ(seen.size(), 8u);
}

TEST(Bip39, ValidationRefusesDamagedPhrases) {
  const std::string good = kBip39Vectors[4].phrase;  // 23 x abandon + art
  // Checked first, because the damaged phrases below prove something only if the phrase they are
  // made from is valid.
  ASSERT_TRUE(validate_mnemonic(good, english()));
  // All words are in the list, and only the checksum is wrong. The last word carries 3 entropy
  // bits and 8 checksum bits; for 32 zero bytes the checksum is 0x66, index 102, "art", whereas
  // "abandon" stands for 0.
  std::string bad_checksum = good.substr(0, good.rfind(' ')) + " abandon";
  // 7 is the length of "abandon", so just the first word changes.
  std::string unknown_word = "abandonx" + good.substr(7);
  // Puts one more word in front, which makes 25; BIP-39 knows phrases of 12, 15, 18, 21 and 24
  // words.
  std::string double_space = "abandon " + good;
  // Cuts the last word from a 12-word phrase and leaves 11.
  std::string too_short = std::string(kBip39Vectors[0].phrase).substr(0, std::string(kBip39Vectors[0].phrase).rfind(' '));
  // The list ends with an empty phrase, a trailing blank and a capital letter: validation takes
  // the text as it stands and neither trims nor lowers it.
  for (const std::string& phrase : {bad_checksum, unknown_word, double_space, too_short, std::string(),
                                    good + " ", std::string("Abandon") + good.substr(7)}) {
    EXPECT_FALSE(validate_mnemonic(phrase, english())) << phrase;
  }
}

TEST(Bip39, EntropyOfOddLengthIsRefused) {
  // BIP-39 allows 16 to 32 bytes in steps of 4; these sizes lie just outside that range or between
  // its steps, and 0 covers empty input.
  for (std::size_t n : {0u, 15u, 17u, 33u}) {
    EXPECT_THROW(mnemonic_from_entropy(Bytes(n, 1), english()), Error) << n;
  }
}

TEST(Bip39, NonAsciiInputIsRefusedNotHashedUnnormalized) {
  // BIP-39 wants NFKD normalisation before hashing. An "ä" can be one code point or two, and
  // hashing the bytes as given would yield different seeds, and so different wallets, for the same
  // visible text.
  EXPECT_THROW(mnemonic_to_seed(kBip39Vectors[0].phrase, "p\xC3\xA4ss"), Error);
  EXPECT_THROW(mnemonic_to_seed("caf\xC3\xA9"), Error);
}

TEST(Bip39, WordListMustBeTheStandardOne) {
  EXPECT_EQ(english().word(0), "abandon");
  // The list holds 2048 words, one for each 11-bit value, so 2047 is the last index.
  EXPECT_EQ(english().word(2047), "zoo");
  EXPECT_EQ(english().index_of("zoo"), 2047);
  EXPECT_EQ(english().index_of("zoom"), -1);
  EXPECT_THROW(Wordlist::load(wordlist_path() + ".missing"), Error);

  auto tampered = std::filesystem::temp_directory_path() / "velk_mnemonic_wordlist.txt";
  {
    std::ifstream in(wordlist_path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Swaps one letter and keeps the length, so the number of lines stays the same and only the
    // content can give the change away.
    text.replace(0, 7, "abandom");
    // The temporary stream is flushed and closed at the end of this statement, before the file is
    // loaded below.
    std::ofstream(tampered, std::ios::binary) << text;
  }
  EXPECT_THROW(Wordlist::load(tampered.string()), Error);
  std::filesystem::remove(tampered);
}

// SLIP-0010 ed25519 test vectors 1 and 2.
struct Slip10Vector {
  // Hex text of the seed given to slip10_derive; the table has seeds of 16 and 64 bytes.
  const char* seed;
  const char* path;
  const char* chain_code;
  const char* key;
  const char* pub;  // without the 0x00 prefix SLIP-0010 prints
};

// The first six rows go one level deeper each time, so the first row to fail shows the level at
// which derivation goes wrong. The last row starts from another seed and includes 2147483647', the
// highest hardened index. Between them the rows use both spellings of a hardened level, H and the
// apostrophe.
const Slip10Vector kSlip10Vectors[] = {
    {"000102030405060708090a0b0c0d0e0f", "m", "90046a93de5380a72b5e45010748567d5ea02bbf6522f979e05c0d8d8ca9fffb",
     "2b4be7f19ee27bbf30c667b642d5f4aa69fd169872f8fc3059c08ebae2eb19e7",
     "a4b2856bfec510abab89753fac1ac0e1112364e7d250545963f135f2a33188ed"},
    {"000102030405060708090a0b0c0d0e0f", "m/0H", "8b59aa11380b624e81507a27fedda59fea6d0b779a778918a2fd3590e16e9c69",
     "68e0fe46dfb67e368c75379acec591dad19df3cde26e63b93a8e704f1dade7a3",
     "8c8a13df77a28f3445213a0f432fde644acaa215fc72dcdf300d5efaa85d350c"},
    {"000102030405060708090a0b0c0d0e0f", "m/0H/1H", "a320425f77d1b5c2505a6b1b27382b37368ee640e3557c315416801243552f14",
     "b1d0bad404bf35da785a64ca1ac54b2617211d2777696fbffaf208f746ae84f2",
     "1932a5270f335bed617d5b935c80aedb1a35bd9fc1e31acafd5372c30f5c1187"},
    {"000102030405060708090a0b0c0d0e0f", "m/0H/1H/2H",
     "2e69929e00b5ab250f49c3fb1c12f252de4fed2c1db88387094a0f8c4c9ccd6c",
     "92a5b23c0b8a99e37d07df3fb9966917f5d06e02ddbd909c7e184371463e9fc9",
     "ae98736566d30ed0e9d2f4486a64bc95740d89c7db33f52121f8ea8f76ff0fc1"},
    {"000102030405060708090a0b0c0d0e0f", "m/0H/1H/2H/2H",
     "8f6d87f93d750e0efccda017d662a1b31a266e4a6f5993b15f5c1f07f74dd5cc",
     "30d1dc7e5fc04c31219ab25a27ae00b50f6fd66622f6e9c913253d6511d1e662",
     "8abae2d66361c879b900d204ad2cc4984fa2aa344dd7ddc46007329ac76c429c"},
    {"000102030405060708090a0b0c0d0e0f", "m/0H/1H/2H/2H/1000000000H",
     "68789923a0cac2cd5a29172a475fe9e0fb14cd6adb5ad98a3fa70333e7afa230",
     "8f94d394a8e8fd6b1bc2f3f49f5c47e385281d5c17e65324b0f62483e37e8793",
     "3c24da049451555d51a7014a37337aa4e12d41e485abccfa46b47dfb2af54b7a"},
    {"fffcf9f6f3f0edeae7e4e1dedbd8d5d2cfccc9c6c3c0bdbab7b4b1aeaba8a5a29f9c999693908d8a8784817e7b7875726f6c696663605d5a5754514e4b484542",
     "m/0'/2147483647'/1'/2147483646'/2'", "5d70af781f3a37b829f0d060924d5e960bdc02e85423494afc0b1a41bbe196d4",
     "551d333177df541ad876a60ea71f00447931c0a9da16f227c11ea080d7391b8d",
     "47150c75db263559a70d5778bf36abbab30fb061ad69f69ece61a72b0cfa4fc0"},
};

TEST(Slip10, PublishedEd25519VectorsGiveChainCodeKeyAndPublicKey) {
  for (const auto& v : kSlip10Vectors) {
    SCOPED_TRACE(v.path);
    Slip10Node node = slip10_derive(from_hex(v.seed), std::string_view(v.path));
    // The chain code is checked as well as the key because both feed the next child: an error in
    // it would show up in the key only one level deeper.
    EXPECT_EQ(to_hex(node.chain_code), v.chain_code);
    EXPECT_EQ(to_hex(node.key), v.key);
    EXPECT_EQ(to_hex(public_key_of_seed(node.key).view()), v.pub);
  }
}

TEST(Slip10, PathsMustBeHardenedThroughout) {
  auto path = parse_hardened_path(SOLANA_DERIVATION_PATH);
  ASSERT_EQ(path.size(), 5u);
  // All five levels are stored with the hardened offset already added. A changed number or a level
  // more or less would lead each phrase to another address.
  EXPECT_EQ(path, (std::vector<std::uint32_t>{HARDENED_OFFSET + 44, HARDENED_OFFSET + 501, HARDENED_OFFSET,
                                              HARDENED_OFFSET, HARDENED_OFFSET}));
  // "m" alone is valid and means the master node, with no steps to take.
  EXPECT_TRUE(parse_hardened_path("m").empty());
  // Covers a missing "m", a level without its mark, an empty level, letters, a sign and a trailing
  // slash. 2147483648 is one past the highest index, since adding the offset to it would overflow
  // 32 bits.
  for (const char* bad : {"", "44'", "m/0", "m/44'/0", "m//0'", "m/x'", "m/2147483648'", "m/-1'", "m/0'/"}) {
    EXPECT_THROW(parse_hardened_path(bad), Error) << bad;
  }
  Slip10Node master = slip10_master(from_hex("000102030405060708090a0b0c0d0e0f"));
  // SLIP-0010 defines only hardened children for ed25519, so a plain index must throw here too and
  // not just in the path parser.
  EXPECT_THROW(slip10_child(master, 0), Error);
  // One byte below the 16 that the line above accepts.
  EXPECT_THROW(slip10_master(Bytes(15, 0)), Error);
}

// Addresses for the two phrases below as the npm packages bip39 and
// ed25519-hd-key with @solana/web3.js derive them (empty passphrase).
TEST(SolanaDerivation, PhraseGivesTheWalletOtherToolsDerive) {
  struct Case {
    const char* phrase;
    // The derived 32-byte key in hex, which serves as the Ed25519 seed of the wallet.
    const char* key;
    const char* address;
  } cases[] = {
      {kBip39Vectors[4].phrase, "615103601a5f3e75f727d761a88f91b6ee0defe356b050d0e442f081601d7869",
       "9QCcesHEZEuD3BW7SsMhfGKfLkWo3AYooDs9ZPrBFpnD"},
      {kBip39Vectors[5].phrase, "94e1adc716e1fecce35c300858b563ca3ce8f6878aed2c721c5f49b1c1d7f4c5",
       "5FNFbKLVJT1WaoStpvRakGqGCDTKkD6QDyXBZ3y2Jiu1"},
  };
  for (const auto& c : cases) {
    Keypair kp = keypair_from_mnemonic(c.phrase);
    // Comparing the key before the address tells a derivation error from one in the public key or
    // in base58.
    EXPECT_EQ(to_hex(kp.seed()), c.key);
    EXPECT_EQ(kp.pubkey().to_base58(), c.address);
    // The same phrase always gives the same wallet.
    EXPECT_EQ(keypair_from_mnemonic(c.phrase).pubkey().to_base58(), c.address);
  }
  EXPECT_EQ(SOLANA_DERIVATION_PATH_LABEL, "m/44'/501'/0'/0'");
}
