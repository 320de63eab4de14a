// The checks an import makes, and Solana keypair files.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/crypto/base58.h"
#include "core/solana/keypair.h"
#include "core/util/error.h"
#include "core/wallet/import_check.h"
#include "core/wallet/key_file.h"

using namespace velk;
namespace fs = std::filesystem;

namespace {

// The same salt gives the same pair every time, so a test can call this again instead of keeping
// the key. Salt 1 gives the seed bytes 17, 20, 23 and so on up to 110; larger results wrap to a
// byte.
Keypair key_of(std::uint8_t salt) {
  Bytes seed(32);
  for (int i = 0; i < 32; ++i) seed[i] = static_cast<std::uint8_t>(salt * 17 + i * 3);
  return Keypair::from_seed(seed);
}

std::string b58(ByteView b) { return base58_encode(b); }

}  // namespace

TEST(ImportCheck, KeyAndAddressMustBelongTogether) {
  const Keypair a = key_of(1), b = key_of(2);
  const std::string a_addr = a.pubkey().to_base58(), b_addr = b.pubkey().to_base58();
  Bytes halves_disagree(a.secret().begin(), a.secret().end());
  // The 64-byte secret is the seed followed by the public key. Writing from byte 32 leaves a's
  // seed in front of b's public key.
  std::copy(b.pubkey().bytes.begin(), b.pubkey().bytes.end(), halves_disagree.begin() + 32);
  const std::string a_full = b58({a.secret().data(), 64});
  const std::string a_seed = b58(a.seed());

  struct Case {
    const char* what;
    std::string pub, priv;
    std::optional<ImportKeyProblem> problem;  // none: accepted
    // Left at 0 in the refused rows, where it is never compared.
    std::size_t stored_bytes = 0;
  };
  const std::vector<Case> cases = {
      {"matching 64-byte key", a_addr, a_full, std::nullopt, 64},
      {"surrounding white space", "  " + a_addr + "\n", " " + a_full + " ", std::nullopt, 64},
      {"64-byte key whose halves disagree", a_addr, b58(halves_disagree), ImportKeyProblem::KeysDoNotMatch},
      {"same, typed with the second half's address", b_addr, b58(halves_disagree), ImportKeyProblem::KeysDoNotMatch},
      {"address of another key", b_addr, a_full, ImportKeyProblem::KeysDoNotMatch},
      {"address that is not base58", "0OIl" + a_addr.substr(4), a_full, ImportKeyProblem::KeysDoNotMatch},
      {"address of 31 bytes", b58(ByteView(a.pubkey().bytes.data(), 31)), a_full, ImportKeyProblem::KeysDoNotMatch},
      {"32-byte seed with its own address", a_addr, a_seed, std::nullopt, 32},
      {"32-byte seed with another's address", b_addr, a_seed, ImportKeyProblem::KeysDoNotMatch},
      {"private key of 33 bytes", a_addr, b58(Bytes(33, 7)), ImportKeyProblem::InvalidPrivateKey},
      {"private key outside base58", a_addr, "0" + a_full.substr(1), ImportKeyProblem::InvalidPrivateKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      const CheckedImportKey k = check_import_key(c.pub, c.priv);
      // A row that expects a problem must not get this far. The assertion ends the whole test, so
      // later rows do not run after it fails.
      ASSERT_FALSE(c.problem) << "accepted";
      // Compared with the plain address, so the row with white space also proves that the result
      // is trimmed.
      EXPECT_EQ(k.address, a_addr);
      ASSERT_EQ(k.secret.size(), c.stored_bytes);
      // Works for both lengths, since the first 32 bytes of the full secret are the seed.
      EXPECT_TRUE(std::equal(k.secret.begin(), k.secret.end(), a.secret().begin()));
    } catch (const ImportKeyError& e) {
      // Must come before the dereferences below, which need a problem to be present.
      ASSERT_TRUE(c.problem) << "refused: " << e.what();
      EXPECT_EQ(e.problem, *c.problem);
      // The whole message is compared, so it cannot carry any part of the key that was typed.
      EXPECT_EQ(std::string(e.what()), *c.problem == ImportKeyProblem::KeysDoNotMatch ? KEYS_DO_NOT_MATCH_TEXT
                                                                                       : INVALID_PRIVATE_KEY_TEXT);
    }
  }
}

// ---------------------------------------------------------------- key files

class KeyFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "velk-keyfile-XXXXXX").string();
    // mkdtemp replaces the X characters in place, which is why it gets the string's own writable
    // buffer; afterwards tmpl holds the real path.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Returns the path so that a call can be nested inside read_key_file. Using a name again
  // overwrites the earlier file.
  fs::path write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  fs::path dir_;
};

TEST_F(KeyFiles, WrittenFileIsTheCommandLinesFormatAndReadsBack) {
  const Keypair kp = key_of(5);
  const fs::path p = dir_ / "id.json";
  write_key_file(p, kp);
  std::ifstream in(p, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::string expected = "[";
  // No spaces, and a comma before every number but the first: the file must match byte for byte,
  // not just parse to the same numbers.
  for (int i = 0; i < 64; ++i) expected += (i ? "," : "") + std::to_string(kp.secret()[i]);
  EXPECT_EQ(text.str(), expected + "]");
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  // The mask drops the file type and keeps the permission and special bits. The key is stored
  // unencrypted, so only the owner may read or write it.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(read_key_file(p).pubkey(), kp.pubkey());
  // Pretty-printed with a final newline, as other tools write it, reads too.
  std::string pretty = "[\n";
  for (int i = 0; i < 64; ++i) pretty += "  " + std::to_string(kp.secret()[i]) + (i < 63 ? ",\n" : "\n");
  EXPECT_EQ(read_key_file(write("pretty.json", pretty + "]\n")).pubkey(), kp.pubkey());
  // Writing again replaces the file.
  write_key_file(p, key_of(6));
  // Leftovers of the first key, or a second array appended to it, would make this read fail or
  // give the wrong key.
  EXPECT_EQ(read_key_file(p).pubkey(), key_of(6).pubkey());
}

TEST_F(KeyFiles, FilesThatAreNoKeypairAreRefusedWithoutShowingTheirContent) {
  const Keypair kp = key_of(7);
  std::vector<std::string> nums;
  for (auto b : kp.secret()) nums.push_back(std::to_string(b));
  auto array_of = [](const std::vector<std::string>& v) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + v[i];
    return s + "]";
  };
  // Puts raw text in place of one element, so it can also change the count: nums[0] + ",1" at
  // position 0 turns 64 numbers into 65.
  auto with = [&](std::size_t at, const std::string& value) {
    auto v = nums;
    v[at] = value;
    return array_of(v);
  };
  std::vector<std::string> short_list(nums.begin(), nums.begin() + 63);
  Bytes mixed(kp.secret().begin(), kp.secret().end());
  // Byte 40 lies in the public half, bytes 32 to 63. The array is still 64 valid bytes and only
  // the agreement of the halves is broken, which has a message of its own.
  mixed[40] ^= 1;
  std::vector<std::string> mixed_nums;
  for (auto b : mixed) mixed_nums.push_back(std::to_string(b));

  struct Case {
    const char* what;
    std::string text;
    std::string_view error;
  };
  // Apart from the last row, each text fails on its form and gets the same message. Cutting the
  // array at 100 characters leaves it without its closing bracket.
  const std::vector<Case> cases = {
      {"63 numbers", array_of(short_list), NOT_A_KEY_FILE_TEXT},
      {"65 numbers", with(0, nums[0] + ",1"), NOT_A_KEY_FILE_TEXT},
      {"a number of 256", with(10, "256"), NOT_A_KEY_FILE_TEXT},
      {"a negative number", with(10, "-1"), NOT_A_KEY_FILE_TEXT},
      {"a fraction", with(10, "1.5"), NOT_A_KEY_FILE_TEXT},
      {"a string", with(10, "\"1\""), NOT_A_KEY_FILE_TEXT},
      {"not JSON", array_of(nums).substr(0, 100), NOT_A_KEY_FILE_TEXT},
      {"an object", "{\"secret\": " + array_of(nums) + "}", NOT_A_KEY_FILE_TEXT},
      {"nested arrays", "[" + array_of(nums) + "]", NOT_A_KEY_FILE_TEXT},
      {"empty", "", NOT_A_KEY_FILE_TEXT},
      {"halves that disagree", array_of(mixed_nums), KEY_FILE_HALVES_TEXT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      read_key_file(write("k.json", c.text));
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      // Equality, not a search: a message that quoted any of the file's numbers would fail here.
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
  // 10 MB: refused without being parsed.
  std::string big = array_of(nums);
  // Padding with spaces keeps the text a valid key array followed by white space, so its size is
  // the only ground for refusing it.
  big.resize(10 * 1024 * 1024, ' ');
  try {
    read_key_file(write("big.json", big));
    ADD_FAILURE() << "10 MB accepted";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), NOT_A_KEY_FILE_TEXT);
  }
  // A missing file and a folder give the system's reason.
  EXPECT_THROW(read_key_file(dir_ / "absent.json"), Error);
  // On Linux a folder can be opened for reading and fails only when it is read, so this takes a
  // different path from the missing file. Just the type is checked, since the wording depends on
  // the system.
  EXPECT_THROW(read_key_file(dir_), Error);
}
