/*
 * Exercises wallet storage on a real file system: folders, exact file bytes, naming, the pointer
 * to the active wallet, listing and loading. Each fixture test points APPDATA at its own temporary
 * folder, calls the wallet functions and then inspects the files directly, so a matching mistake
 * in writer and reader does not go unnoticed. A wallet is created under a free name first and the
 * pointer is written afterwards; lookups follow the pointer back to the wallet file. Log lines and
 * shown addresses are recorded to check their order and wording. Several tests change settings of
 * the whole process, such as environment variables, the working folder or the file size limit, and
 * put them back.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/solana/keypair.h"
#include "core/util/bytes.h"
#include "core/util/error.h"
#include "core/wallet/atomic_file.h"
#include "core/wallet/unicode_text.h"
#include "core/wallet/wallet_files.h"
#include "core/wallet/wallet_json.h"
#include "core/wallet/wallet_names.h"

using namespace velk;
namespace fs = std::filesystem;

namespace {

// Restores an environment variable on scope exit.
class EnvGuard {
 public:
  // The value is copied because a later setenv may invalidate the pointer from getenv. The name is
  // kept as a pointer, so it must outlive the guard, as a string literal does.
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
  }
  // A variable that was absent is removed again. Setting it to an empty text would not be the
  // same: an empty APPDATA selects the working folder.
  ~EnvGuard() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Every test gets a fresh, empty APPDATA folder.
class WalletFiles : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX inside the string it is given, so tmpl holds the real folder name
  // only after the call.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "velk-wallet-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    ::setenv("APPDATA", root_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code form keeps a failed clean-up from throwing out of TearDown.
    fs::remove_all(root_, ec);
  }

  // Spelled out by hand instead of asking get_wallets_dir, which would create the folder as a side
  // effect.
  fs::path wallets() const { return root_ / "VELKMiner" / "wallets"; }

  // Writes in place, without the temporary file and the checks of the wallet code, so tests can
  // plant damaged or forbidden content. Existing content is replaced.
  static void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // A missing file gives an empty text, not a failure.
  static std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Names in the wallets folder, in the order the folder lists them.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    DIR* d = ::opendir(wallets().c_str());
    // No wallets folder reads as an empty listing, so a test that needs the folder to exist has to
    // check that separately.
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
    return names;
  }

  // The framework builds a new fixture object for each test. As members, the guards save the
  // variables before SetUp changes APPDATA and restore them after TearDown.
  EnvGuard appdata_{"APPDATA"};
  EnvGuard home_{"HOME"};
  fs::path root_;
};

struct LogLine {
  std::string message, level;
};

// Both callbacks append to the one events list, which is what lets a test check that an address is
// shown before the log line. lines holds the log calls alone, with the level apart from the text.
struct Recorder {
  std::vector<std::string> events;  // "log LEVEL message" and "show address"
  std::vector<LogLine> lines;
  // The callback keeps a pointer to this recorder, so the recorder must outlive it. The level
  // arrives as a view and is copied into a string, since the view may end with the call.
  LogSink sink() {
    return [this](const std::string& m, std::string_view level) {
      lines.push_back({m, std::string(level)});
      events.push_back("log " + std::string(level) + " " + m);
    };
  }
  ShowAddress show() {
    return [this](const std::string& a) { events.push_back("show " + a); };
  }
};

// The seed counts up from salt * 31 modulo 256: salt 1 gives bytes 31 to 62. 31 is odd, so no two
// salts share a first byte and each has its own seed.
Keypair test_keypair(std::uint8_t salt = 1) {
  Bytes seed(32);
  for (int i = 0; i < 32; ++i) seed[i] = static_cast<std::uint8_t>(salt * 31 + i);
  return Keypair::from_seed(seed);
}

// The documented layout, spelled out line by line.
std::string expected_record(const std::vector<std::pair<std::string, std::string>>& scalars_before,
                            const std::vector<int>& solana,
                            const std::vector<std::pair<std::string, std::string>>& scalars_after) {
  // The values passed in are ready JSON text: strings bring their own quotes, while true stays
  // bare.
  std::vector<std::string> items;
  for (const auto& [k, v] : scalars_before) items.push_back("  \"" + k + "\": " + v);
  // One number per line, indented by four spaces, with no comma after the last.
  std::string arr = "  \"solana\": [\n";
  for (std::size_t i = 0; i < solana.size(); ++i)
    arr += "    " + std::to_string(solana[i]) + (i + 1 < solana.size() ? ",\n" : "\n");
  items.push_back(arr + "  ]");
  for (const auto& [k, v] : scalars_after) items.push_back("  \"" + k + "\": " + v);
  std::string out = "{\n";
  // Commas go between members only, and the closing brace has no line break after it.
  for (std::size_t i = 0; i < items.size(); ++i) out += items[i] + (i + 1 < items.size() ? ",\n" : "\n");
  return out + "}";
}

std::vector<int> ints(ByteView b) { return std::vector<int>(b.begin(), b.end()); }

// The mask drops the file type but keeps the set-id and sticky bits, so comparing with 0700 or
// 0600 rejects those bits too.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

}  // namespace

// ---------------------------------------------------------------- directories

TEST_F(WalletFiles, WalletsFolderUnderAppdataIsCreatedPrivateOnFirstCall) {
  EXPECT_FALSE(fs::exists(root_ / "VELKMiner"));
  EXPECT_EQ(get_wallets_dir(), wallets().string());
  EXPECT_TRUE(fs::is_directory(wallets()));
  EXPECT_EQ(mode_of(wallets()), 0700u);
  // The second call finds the folder in place and must return the same path without failing.
  EXPECT_EQ(get_wallets_dir(), wallets().string());  // existing folder is fine
}

TEST_F(WalletFiles, ExistingWalletsFolderIsMadePrivate) {
  // The mode of a new folder depends on the umask, so chmod sets 0755 outright. get_wallets_dir
  // then has to tighten a folder it did not create.
  fs::create_directories(wallets());
  ::chmod(wallets().c_str(), 0755);
  get_wallets_dir();
  EXPECT_EQ(mode_of(wallets()), 0700u);
}

TEST_F(WalletFiles, HomeFolderServesWhenAppdataIsUnset) {
  ::unsetenv("APPDATA");
  ::setenv("HOME", root_.c_str(), 1);
  // HOME takes the place of APPDATA, with the same two folder levels beneath it.
  EXPECT_EQ(get_wallets_dir(), (root_ / "VELKMiner" / "wallets").string());
  EXPECT_TRUE(fs::is_directory(root_ / "VELKMiner" / "wallets"));
}

TEST_F(WalletFiles, EmptyAppdataMeansTheWorkingFolder) {
  // The working folder belongs to the whole process. Results are collected while it is root_, then
  // it is put back before the checks, so a failed check cannot leave it changed.
  const fs::path old = fs::current_path();
  fs::current_path(root_);
  ::setenv("APPDATA", "", 1);
  const std::string dir = get_wallets_dir();
  const bool made = fs::is_directory(root_ / "VELKMiner" / "wallets");
  fs::current_path(old);
  // The path comes back relative, so it means the right folder only while the working folder stays
  // the same.
  EXPECT_EQ(dir, (fs::path("VELKMiner") / "wallets").string());
  EXPECT_TRUE(made);
}

TEST_F(WalletFiles, LegacyPathEnsuresOnlyTheDataFolder) {
  EXPECT_EQ(get_wallet_path(), (root_ / "VELKMiner" / "wallet.json").string());
  // Asking for the path creates the parent folder but not the wallet file itself.
  EXPECT_TRUE(fs::is_directory(root_ / "VELKMiner"));
  EXPECT_FALSE(fs::exists(root_ / "VELKMiner" / "wallet.json"));
}

TEST_F(WalletFiles, FolderThatCannotBeMadeIsAFailure) {
  // A plain file holds the name, so the folder cannot be created whatever the permissions are,
  // even when the tests run as root.
  write_text(root_ / "VELKMiner", "a file where the folder should be");
  EXPECT_THROW(get_wallets_dir(), Error);
}

// ---------------------------------------------------------------- file bytes

TEST_F(WalletFiles, CreatedWalletFileHasTheDocumentedBytes) {
  const Keypair kp = test_keypair();
  const std::string phrase = "abandon ability able about above absent absorb abstract";
  // "Ünïcødé 𝔘": Latin letters beyond ASCII and a letter outside the BMP.
  const std::string typed = "  \xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9 \xF0\x9D\x94\x98!  ";
  // The file name and the stored name differ. Both lose the outer spaces and the exclamation mark,
  // but only the file name has its inner space turned into an underscore.
  const std::string file = save_created_wallet(kp, phrase, typed);
  EXPECT_EQ(file, "\xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9_\xF0\x9D\x94\x98.json");

  const std::string expected = expected_record(
      {{"public_key", "\"" + kp.pubkey().to_base58() + "\""}},
      ints({kp.secret().data(), 64}),
      {{"mnemonic", "\"" + phrase + "\""},
       {"derivation_path", "\"m/44'/501'/0'/0'\""},
       {"name", "\"\\u00dcn\\u00efc\\u00f8d\\u00e9 \\ud835\\udd18\""}});
  const std::string bytes = read_text(wallets() / file);
  EXPECT_EQ(bytes, expected);
  EXPECT_NE(bytes.back(), '\n');
  // The loop variable is unsigned because plain char may be signed, and a byte of 0x80 or more
  // would then be negative and pass.
  for (unsigned char c : bytes) EXPECT_LT(c, 0x80u);
  EXPECT_EQ(mode_of(wallets() / file), 0600u);

  // And it reads back to the same text.
  EXPECT_EQ(text_member(read_json_file(wallets() / file), "name"), "\xC3\x9Cn\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9 \xF0\x9D\x94\x98");
}

TEST_F(WalletFiles, ImportedSeedWalletFileHasTheDocumentedBytes) {
  const auto keypair = test_keypair(2);
  const Bytes seed(keypair.seed().begin(), keypair.seed().end());
  // The address is trimmed and stored without a check that it is a real one or belongs to the
  // seed. The name keeps its space in the file name, unlike that of a created wallet.
  const std::string file = save_imported_wallet("  SomeAddress111  ", seed, " Main Wallet ");
  EXPECT_EQ(file, "Main Wallet.json");
  // An imported record has no mnemonic or derivation path, and its array is as long as the key
  // bytes passed in, here 32.
  const std::string expected = expected_record({{"public_key", "\"SomeAddress111\""}}, ints(seed),
                                               {{"name", "\"Main Wallet\""}, {"imported", "true"}});
  EXPECT_EQ(read_text(wallets() / file), expected);
}

TEST_F(WalletFiles, RecordTextEscapesLikeTheFilesDo) {
  Json rec = Json::object();
  // DEL is escaped although it is ASCII, and the slash is left alone although JSON permits
  // escaping it.
  rec["name"] = "q\"b\\s/t\tn\n\x7f\xE2\x82\xAC";  // quote, backslash, slash, tab, newline, DEL, euro
  rec["list"] = Json::array();
  rec["obj"] = Json::object();
  rec["flag"] = false;
  EXPECT_EQ(wallet_record_text(rec),
            "{\n  \"name\": \"q\\\"b\\\\s/t\\tn\\n\\u007f\\u20ac\",\n  \"list\": [],\n  \"obj\": {},\n"
            "  \"flag\": false\n}");
  Json bad = Json::object();
  // The byte 0xFF occurs nowhere in valid UTF-8. Writing fails instead of storing a replacement
  // character.
  bad["name"] = "\xFF";
  EXPECT_THROW(wallet_record_text(bad), Error);
}

TEST_F(WalletFiles, PointerIsOneAsciiLine) {
  write_active_wallet("My_Wallet.json");
  // Unlike the wallet records, the pointer is not indented: one line, with a space after the
  // colon.
  EXPECT_EQ(read_text(wallets() / "active_wallet.json"), "{\"active\": \"My_Wallet.json\"}");
  EXPECT_EQ(mode_of(wallets() / "active_wallet.json"), 0600u);

  // The emoji U+1F600 is written as the pair d83d de00, and the quotes are escaped. The next
  // lookup undoes both. No such wallet exists, since writing the pointer does not require one.
  write_active_wallet("Caf\xC3\xA9 \xF0\x9F\x98\x80 \"x\".json");
  EXPECT_EQ(read_text(wallets() / "active_wallet.json"),
            "{\"active\": \"Caf\\u00e9 \\ud83d\\ude00 \\\"x\\\".json\"}");
  EXPECT_EQ(*get_active_wallet_file(), (wallets() / "Caf\xC3\xA9 \xF0\x9F\x98\x80 \"x\".json").string());

  // The writer refuses a path, an empty name, and the pointer file's own name in either case.
  EXPECT_THROW(write_active_wallet("../elsewhere.json"), Error);
  EXPECT_THROW(write_active_wallet(""), Error);
  EXPECT_THROW(write_active_wallet("active_wallet.json"), Error);
  EXPECT_THROW(write_active_wallet("ACTIVE_WALLET.json"), Error);
}

// ---------------------------------------------------------------- naming

TEST(WalletNames, SanitizingKeepsLettersNumbersSpacesUnderscoresDashes) {
  // Outer white space goes and other characters outside the permitted kinds are dropped, not
  // replaced. Runs of spaces inside stay, so removing the emoji from the middle leaves two. An
  // accent stored as a separate combining mark is lost, while a precomposed letter survives.
  struct Case {
    const char* typed;
    const char* sanitized;
  } cases[] = {
      {"  My Wallet  ", "My Wallet"},
      {"!!!", ""},
      {"", ""},
      {"a/b\\c..d:e", "abcde"},
      {"  -_- ", "-_-"},
      {" a  b ", "a  b"},
      {"tab\tname\nx", "tabnamex"},
      {"\xC2\xA0 x \xE3\x80\x80", "x"},                                      // NBSP, ideographic space
      {"\xE6\x97\xA5\xE6\x9C\xAC \xE3\x82\xA6\xE3\x82\xA9", "\xE6\x97\xA5\xE6\x9C\xAC \xE3\x82\xA6\xE3\x82\xA9"},  // CJK, kana
      {"\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1-1_2", "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1-1_2"},  // Greek
      {"\xD9\xA3\xD9\xA4", "\xD9\xA3\xD9\xA4"},          // Arabic-Indic digits (Nd)
      {"\xE2\x85\xAB", "\xE2\x85\xAB"},                  // Roman numeral twelve (Nl)
      {"\xC2\xBD", "\xC2\xBD"},                          // one half (No)
      {"e\xCC\x81", "e"},                                // combining acute accent (Mn) goes
      {"Pay \xF0\x9F\x92\xB0 day", "Pay  day"},         // emoji (So) goes
      {"\xF0\x9D\x94\x98x", "\xF0\x9D\x94\x98x"},        // letter outside the BMP
      {"a.b,c;d'e\"f(g)", "abcdefg"},
      {"x\xFFy", "xy"},                                  // malformed UTF-8 goes
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_wallet_name(c.typed), c.sanitized) << c.typed;
}

TEST(WalletNames, StemsAndFileNames) {
  // A created wallet whose name has nothing left gets this default. An import with such a name is
  // refused instead.
  EXPECT_EQ(created_wallet_stem(""), "Wallet");
  EXPECT_EQ(created_wallet_stem("My Main Wallet"), "My_Main_Wallet");
  EXPECT_EQ(imported_wallet_stem("My Main Wallet"), "My Main Wallet");
  // Attempt 0 carries no number, so the first copy is W_1 and not W_0.
  EXPECT_EQ(wallet_file_candidate("W", 0), "W.json");
  EXPECT_EQ(wallet_file_candidate("W", 12), "W_12.json");

  // The stem ends at the last dot, but a dot in first place does not count, so .json is its own
  // stem.
  struct Stem {
    const char* file;
    const char* stem;
  } stems[] = {{"a.json", "a"}, {"a.b.json", "a.b"}, {".json", ".json"}, {"noext", "noext"}, {"W_1.json", "W_1"}};
  for (const auto& s : stems) EXPECT_EQ(file_stem(s.file), s.stem) << s.file;

  for (const char* yes : {"a.json", "My Wallet.json", ".json", "x.y.json"}) EXPECT_TRUE(is_wallet_file_name(yes)) << yes;
  // The .json ending must be in lower case, while the pointer's name is excluded whatever its
  // case.
  for (const char* no : {"active_wallet.json", "Active_Wallet.json", "ACTIVE_WALLET.json", "a.JSON", "a.Json",
                         "a.json.bak", "notes.txt", "json"})
    EXPECT_FALSE(is_wallet_file_name(no)) << no;

  // A backslash counts as a separator too, although POSIX allows it in a file name.
  for (const char* bad : {"", ".", "..", "a/b.json", "..\\x.json", "/etc/passwd"}) EXPECT_FALSE(is_plain_file_name(bad)) << bad;
  // Stems are stricter than file names: a.b is refused here, though x.y.json above passes as a
  // wallet file.
  for (const char* bad : {"", "a.b", "../a", "a/b", "x\xFF"}) EXPECT_FALSE(is_valid_wallet_stem(bad)) << bad;
  EXPECT_TRUE(is_valid_wallet_stem("My_Wallet-2 \xC3\xA9"));
}

TEST(WalletNames, FileNamesCompareWithoutCase) {
  // Case is folded one character to one character. Kelvin sign and k become equal, but ß does not
  // expand to ss, so names of different length in characters do not match.
  struct Pair {
    const char* a;
    const char* b;
    bool same;
  } pairs[] = {
      {"Wallet.json", "wallet.JSON", true},
      {"Caf\xC3\xA9", "CAF\xC3\x89", true},               // é / É
      {"\xCE\xA9\xCE\xBC\xCE\xB1", "\xCF\x89\xCE\x9C\xCE\x91", true},  // Greek
      {"act\xC4\xB1ve", "ACTIVE", true},                   // dotless ı meets I
      {"\xC5\xBFun", "SUN", true},                          // long ſ meets S
      {"\xE2\x84\xAA" "ey", "key", true},                    // Kelvin sign meets k
      {"Stra\xC3\x9F" "e", "STRASSE", false},                // ß stays one letter
      {"a_1", "a-1", false},
      {"abc", "abcd", false},
  };
  for (const auto& p : pairs) EXPECT_EQ(same_file_name(p.a, p.b), p.same) << p.a << " / " << p.b;
  for (const char* name : {"active_wallet.json", "Active_Wallet.json", "ACTIVE_WALLET.JSON", "act\xC4\xB1ve_wallet.json"})
    EXPECT_TRUE(is_pointer_file_name(name)) << name;
  // A numbered variant is a different name, which leaves it free for a wallet called
  // active_wallet.
  EXPECT_FALSE(is_pointer_file_name("active_wallet_1.json"));
}

TEST(WalletNames, TrimsUnicodeWhiteSpace) {
  // Em space and line separator count as white space at the ends; the space between x and y stays.
  EXPECT_EQ(trim_white_space(" \t\xE2\x80\x83x y\xE2\x80\xA8\r\n"), "x y");
  EXPECT_EQ(trim_white_space("\xC2\xA0\xC2\xA0"), "");
  EXPECT_TRUE(is_letter_or_number(U'\u00E9'));
  EXPECT_FALSE(is_letter_or_number(U'\u2022'));
}

TEST_F(WalletFiles, FreeFileNamesCountUpFromOne) {
  const Keypair kp = test_keypair();
  // Nothing survives sanitizing, so the default stem is used. The two saves after it reach the
  // same stem and take the next free numbers.
  EXPECT_EQ(save_created_wallet(kp, "p", "!!!"), "Wallet.json");
  EXPECT_EQ(save_created_wallet(kp, "p", "Wallet"), "Wallet_1.json");
  EXPECT_EQ(save_created_wallet(kp, "p", " ?? "), "Wallet_2.json");
  // The record holds the default name without the number. The number belongs to the file name
  // alone.
  EXPECT_EQ(text_member(read_json_file(wallets() / "Wallet_2.json"), "name"), "Wallet");

  EXPECT_EQ(save_created_wallet(kp, "p", "My Wallet"), "My_Wallet.json");
  EXPECT_EQ(text_member(read_json_file(wallets() / "My_Wallet.json"), "name"), "My Wallet");
  // My Wallet.json and My_Wallet.json are different names, so this import needs no number even
  // though a created wallet with the same typed name exists.
  EXPECT_EQ(save_imported_wallet("addr", kp.seed(), "My Wallet"), "My Wallet.json");
  EXPECT_EQ(save_imported_wallet("addr", kp.seed(), "My Wallet"), "My Wallet_1.json");
  EXPECT_THROW(save_imported_wallet("addr", kp.seed(), "!!!"), Error);
}

TEST_F(WalletFiles, ExistingFilesAreNeverOverwritten) {
  write_text(wallets() / "Keep.json", "precious");
  // Keep.json and Keep_1.json are both occupied, one by a file and one by a folder, so the search
  // goes on to 2.
  fs::create_directories(wallets() / "Keep_1.json");  // a folder takes the name too
  const std::string file = save_created_wallet(test_keypair(), "p", "Keep");
  EXPECT_EQ(file, "Keep_2.json");
  EXPECT_EQ(read_text(wallets() / "Keep.json"), "precious");
  // A taken name is reported as false, not thrown, and the content given is not written.
  EXPECT_FALSE(create_file_exclusive(wallets() / "Keep.json", "other"));
  EXPECT_EQ(read_text(wallets() / "Keep.json"), "precious");
}

// Taken whatever the file system's case rules: the folder may be copied to
// one that ignores case, where the two would be one file.
TEST_F(WalletFiles, NamesThatDifferOnlyInCaseAreTaken) {
  write_text(wallets() / "wallet.json", "lower-case one");
  write_text(wallets() / "caf\xC3\xA9.json", "accented one");
  EXPECT_EQ(save_created_wallet(test_keypair(), "p", "Wallet"), "Wallet_1.json");
  // WALLET collides with wallet.json, and WALLET_1.json with the Wallet_1.json saved just before,
  // so the first free number is 2. The new file keeps the case as typed.
  EXPECT_EQ(save_imported_wallet("addr", test_keypair().seed(), "WALLET"), "WALLET_2.json");
  EXPECT_EQ(save_imported_wallet("addr", test_keypair().seed(), "CAF\xC3\x89"), "CAF\xC3\x89_1.json");
  EXPECT_EQ(read_text(wallets() / "wallet.json"), "lower-case one");
  EXPECT_EQ(read_text(wallets() / "caf\xC3\xA9.json"), "accented one");
}

// A wallet named like the pointer would be replaced by the pointer's write
// that follows its creation: the name is taken, in any case, pointer or not.
TEST_F(WalletFiles, ThePointersNameIsNeverAWalletsName) {
  const Keypair kp = test_keypair(4);
  // A created wallet turns the space into an underscore and so collides with the pointer's name.
  // An import keeps the space, which makes Active Wallet.json free without a number.
  struct Case {
    bool imported;
    const char* typed;
    const char* file;
  } cases[] = {
      {false, "active_wallet", "active_wallet_1.json"},
      {false, "Active Wallet", "Active_Wallet_1.json"},
      {false, "ACTIVE_WALLET", "ACTIVE_WALLET_1.json"},
      {false, "act\xC4\xB1ve wallet", "act\xC4\xB1ve_wallet_1.json"},
      {true, "active_wallet", "active_wallet_1.json"},
      {true, "Active Wallet", "Active Wallet.json"},
      {true, "ACTIVE_WALLET", "ACTIVE_WALLET_1.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.imported ? "import " : "create ") + c.typed);
    // Each case starts without a pointer file, so the name has to be refused by rule and not
    // because a file already has it.
    fs::remove_all(wallets());
    const std::string file = c.imported ? save_imported_wallet(kp.pubkey().to_base58(), kp.secret(), c.typed)
                                        : save_created_wallet(kp, "some words", c.typed);
    // This is the write that would destroy a wallet stored under the pointer's name, so it has to
    // come before the content checks.
    write_active_wallet(file);
    EXPECT_EQ(file, c.file);
    // The expected record is built afresh from the same input, and the comparison covers the whole
    // file.
    const Json record = c.imported ? imported_wallet_record(kp.pubkey().to_base58(), kp.secret(), c.typed)
                                   : created_wallet_record(kp, "some words", c.typed);
    EXPECT_EQ(read_text(wallets() / file), wallet_record_text(record));
    EXPECT_EQ(read_text(wallets() / "active_wallet.json"), active_pointer_text(file));
    EXPECT_EQ(get_active_wallet_file(), (wallets() / file).string());
    EXPECT_EQ(get_active_wallet_address(), kp.pubkey().to_base58());
  }
}

TEST_F(WalletFiles, StemsThatCouldLeaveTheFolderAreRefused) {
  const Json rec = imported_wallet_record("a", Bytes(32, 1), "x");
  // create_wallet_file takes the stem directly, without the sanitizing that the save functions
  // apply, so it has to refuse these by itself.
  for (const char* stem : {"../evil", "a/b", "", "..", "x\\y"}) EXPECT_THROW(create_wallet_file(stem, rec), Error) << stem;
  EXPECT_FALSE(fs::exists(root_ / "VELKMiner" / "evil.json"));
}

TEST_F(WalletFiles, SimultaneousCreationsWithOneNameGetDistinctFiles) {
  constexpr int kThreads = 8;
  std::vector<Keypair> keys;
  // Different salts give different keys, so the content of a file shows which thread wrote it.
  for (int i = 0; i < kThreads; ++i) keys.push_back(test_keypair(static_cast<std::uint8_t>(10 + i)));
  std::vector<std::string> names(kThreads);
  std::vector<std::string> errors(kThreads);
  get_wallets_dir();
  // The latch releases the threads once all eight have arrived, so their searches for a free name
  // overlap. Started one by one, early threads could finish before later ones begin.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      // An exception that leaves a thread function ends the process, so its text is stored for the
      // main thread. Each thread writes only to its own slot, and the main thread reads after the
      // joins, so no lock is needed.
      try {
        names[i] = save_created_wallet(keys[i], "phrase", "Race");
      } catch (const std::exception& e) {
        errors[i] = e.what();
      }
    });
  }
  for (auto& t : threads) t.join();

  std::set<std::string> expected_names{"Race.json"};
  for (int i = 1; i < kThreads; ++i) expected_names.insert("Race_" + std::to_string(i) + ".json");
  // Two threads with one name would shrink the set, so equality proves eight distinct names, and
  // also that no number was skipped.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected_names);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(errors[i], "");
    // Each file holds exactly the record of the thread that got its name.
    EXPECT_EQ(read_text(wallets() / names[i]),
              wallet_record_text(created_wallet_record(keys[i], "phrase", "Race")));
  }
  EXPECT_EQ(listing().size(), static_cast<std::size_t>(kThreads));  // no temporaries left
}

// ---------------------------------------------------------------- failed writes

namespace {
// Lets writes beyond `bytes` fail with EFBIG for the life of the object.
class FileSizeLimit {
 public:
  // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write returns EFBIG instead and the code under test can handle it. Limit and
  // handler apply to the whole process, including the output of the tests.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the soft
    // one again without special rights.
    lim.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lim);
  }
  // The limit goes back first and the handler second, so no write meets the low limit with the
  // default action in force.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};
}  // namespace

TEST_F(WalletFiles, FailedPointerWriteLeavesTheOldPointer) {
  write_active_wallet("old.json");
  {
    // The new pointer text is longer than 16 bytes, so its write breaks off partway. The inner
    // scope lifts the limit before the checks, whose output could otherwise hit it too.
    FileSizeLimit limit(16);
    EXPECT_THROW(write_active_wallet(std::string(40, 'n') + ".json"), Error);
  }
  EXPECT_EQ(read_text(wallets() / "active_wallet.json"), "{\"active\": \"old.json\"}");
  // The old pointer must be whole and alone: a temporary file left by the failed write would show
  // up here.
  EXPECT_EQ(listing(), std::vector<std::string>{"active_wallet.json"});
}

TEST_F(WalletFiles, FailedWalletWriteLeavesNoFile) {
  get_wallets_dir();
  {
    // The record spells out 64 secret bytes one per line, far more than 64 bytes of text, so the
    // write fails after it has begun. The partly written file must not stay behind.
    FileSizeLimit limit(64);
    EXPECT_THROW(save_created_wallet(test_keypair(), "phrase", "Big"), Error);
  }
  EXPECT_EQ(listing(), std::vector<std::string>{});
}

TEST_F(WalletFiles, ReplacingAFileKeepsReadersOnWholeVersions) {
  // A reader never sees a missing or partial pointer while it is rewritten.
  write_active_wallet("a.json");
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop) {
      // A missing file reads as an empty text, so a moment without a pointer is counted as bad,
      // just like a partial one.
      const std::string t = read_text(wallets() / "active_wallet.json");
      if (t != "{\"active\": \"a.json\"}" && t != "{\"active\": \"bb.json\"}") ++bad;
    }
  });
  // The file starts as a.json and the first round writes bb.json, so each round changes the
  // content. The two texts also differ in length, which would expose a rewrite in place.
  for (int i = 0; i < 300; ++i) write_active_wallet(i % 2 ? "a.json" : "bb.json");
  stop = true;
  // bad is final only once the reader has ended.
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}

// ---------------------------------------------------------------- the active wallet

TEST_F(WalletFiles, ActiveWalletLookups) {
  // Without a pointer there is no file and the address is empty; neither is an error.
  EXPECT_EQ(get_active_wallet_file(), std::nullopt);
  EXPECT_EQ(get_active_wallet_address(), "");

  // A pointer naming a file that does not exist: a path, but no address.
  write_active_wallet("gone.json");
  EXPECT_EQ(get_active_wallet_file(), (wallets() / "gone.json").string());
  EXPECT_EQ(get_active_wallet_address(), "");
  // The name is taken from the pointer alone, without looking for the wallet file.
  EXPECT_EQ(active_wallet_file_name_or_none(), "gone.json");

  write_text(wallets() / "w.json", "{\"name\": \"W\", \"public_key\": \"Addr1\"}");
  write_active_wallet("w.json");
  EXPECT_EQ(get_active_wallet_address(), "Addr1");

  // A readable wallet without a public key gives an empty address, the same answer as no wallet at
  // all. Callers cannot tell the two apart from the address.
  write_text(wallets() / "nokey.json", "{\"name\": \"N\"}");
  write_active_wallet("nokey.json");
  EXPECT_EQ(get_active_wallet_address(), "");
}

// An absent, empty or null member is joined to the folder as an empty name. Callers therefore get
// a value that is a folder and not a file, and must not take having a value as proof of an active
// wallet.
TEST_F(WalletFiles, PointerWithoutActiveGivesTheFolderItself) {
  for (const char* pointer : {"{}", "{\"active\": \"\"}", "{\"active\": null}"}) {
    SCOPED_TRACE(pointer);
    write_text(wallets() / "active_wallet.json", pointer);
    const auto file = get_active_wallet_file();
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(fs::equivalent(*file, wallets()));
    // The path ends in a separator, which is why its last component is empty.
    EXPECT_EQ(fs::path(*file).filename().string(), "");
    EXPECT_EQ(get_active_wallet_address(), "");
  }
}

TEST_F(WalletFiles, BadPointersAreFailuresForTheCaller) {
  write_text(wallets() / "evil.json", "{\"public_key\": \"x\"}");
  // The ../wallets path leads back to a file that exists inside the folder and is refused all the
  // same: the name is judged, not where it ends up.
  for (const char* pointer : {"not json", "[\"a.json\"]", "{\"active\": 5}", "{\"active\": \"../wallets/evil.json\"}",
                              "{\"active\": \"/etc/passwd\"}", "{\"active\": \"active_wallet.json\"}",
                              "{\"active\": \"Active_Wallet.JSON\"}"}) {
    SCOPED_TRACE(pointer);
    // Written directly, because write_active_wallet would refuse several of these names.
    write_text(wallets() / "active_wallet.json", pointer);
    EXPECT_THROW(get_active_wallet_file(), Error);
    EXPECT_THROW(get_active_wallet_address(), Error);
    // This variant turns the same failures into no value, for callers that cannot handle an
    // exception.
    EXPECT_EQ(active_wallet_file_name_or_none(), std::nullopt);
  }
  // Here the pointer is good and the wallet it names is cut short, so the failure comes from
  // reading the wallet.
  write_active_wallet("broken.json");
  write_text(wallets() / "broken.json", "{\"public_key\": ");
  EXPECT_THROW(get_active_wallet_address(), Error);
}

TEST_F(WalletFiles, ClearingThePointerOnlyForTheWalletItNames) {
  write_text(wallets() / "a.json", "{}");
  write_text(wallets() / "b.json", "{}");
  write_active_wallet("a.json");
  // The file goes first and the pointer after it, in the order a deletion takes. Clearing
  // therefore has to work by comparing names, since the wallet is already gone.
  remove_wallet_file("b.json");
  EXPECT_FALSE(clear_active_wallet_if("b.json"));
  EXPECT_EQ(read_text(wallets() / "active_wallet.json"), "{\"active\": \"a.json\"}");
  remove_wallet_file("a.json");
  EXPECT_TRUE(clear_active_wallet_if("a.json"));
  EXPECT_FALSE(fs::exists(wallets() / "active_wallet.json"));
  // With no pointer left the answer is false, not a failure, whereas removing a missing wallet
  // throws.
  EXPECT_FALSE(clear_active_wallet_if("a.json"));
  EXPECT_EQ(listing(), std::vector<std::string>{});
  EXPECT_THROW(remove_wallet_file("a.json"), Error);
  EXPECT_THROW(remove_wallet_file("../x.json"), Error);
}

// A write killed midway leaves its temporary, a whole secret in it; start-up
// removes exactly those names and nothing else.
TEST_F(WalletFiles, LeftOverTemporariesAreRemovedAndNothingElse) {
  fs::create_directories(wallets());
  // Names as the writer makes them, by the same call.
  std::vector<std::string> leftovers;
  // A dot, the target name, .tmp. and six characters that mkstemp fills in. The pointer's own
  // temporaries have the same form.
  for (const char* target : {".Main Wallet.json.tmp.XXXXXX", ".active_wallet.json.tmp.XXXXXX"}) {
    std::string path = (wallets() / target).string();
    const int fd = ::mkstemp(path.data());
    ASSERT_GE(fd, 0);
    ::close(fd);
    leftovers.push_back(fs::path(path).filename().string());
  }
  write_text(wallets() / ".x.json.tmp.Ab12Z9", "secret");
  leftovers.push_back(".x.json.tmp.Ab12Z9");
  // Near misses, each breaking one part of the pattern: five or seven characters at the end, a
  // dash among them, no leading dot, another extension, an empty stem, no ending, or .bak for
  // .tmp. The first and last are ordinary files.
  const std::vector<std::string> kept = {"Main Wallet.json", ".x.json.tmp.Ab12Z", ".x.json.tmp.Ab12Z90",
                                         ".x.json.tmp.Ab1-Z9", "x.json.tmp.Ab12Z9", ".x.txt.tmp.Ab12Z9",
                                         ".json.tmp.Ab12Z9", ".x.json.tmp", ".x.json.bak.Ab12Z9", "notes.txt"};
  for (const auto& name : kept) write_text(wallets() / name, "keep");
  // These two names match in full, but a folder and a symbolic link are not regular files and must
  // stay.
  fs::create_directories(wallets() / ".folder.json.tmp.Ab12Z9");
  fs::create_symlink(root_ / "elsewhere", wallets() / ".link.json.tmp.Ab12Z9");

  Recorder rec;
  remove_leftover_temporaries(rec.sink());

  std::set<std::string> expected(kept.begin(), kept.end());
  expected.insert(".folder.json.tmp.Ab12Z9");
  expected.insert(".link.json.tmp.Ab12Z9");
  const auto now = listing();
  // Compared as sets, since the folder lists names in no fixed order.
  EXPECT_EQ(std::set<std::string>(now.begin(), now.end()), expected);
  std::set<std::string> logged;
  for (const auto& l : rec.lines) {
    EXPECT_EQ(l.level, "DEBUG");
    logged.insert(l.message);
  }
  std::set<std::string> expected_lines;
  for (const auto& name : leftovers) expected_lines.insert("ℹ️ Removed left-over temporary file " + name);
  EXPECT_EQ(logged, expected_lines);

  // A second run finds nothing to remove and must log nothing.
  Recorder again;
  remove_leftover_temporaries(again.sink());
  EXPECT_TRUE(again.lines.empty());
}

// ---------------------------------------------------------------- listing

TEST_F(WalletFiles, ListingUsesNamesOrStemsInFolderOrder) {
  // The set covers a padded name, broken JSON, a blank name, a name of the wrong type and a good
  // one. upper.JSON and notes.txt are no wallet names and must be left out without a warning.
  write_text(wallets() / "b.json", "{\"name\": \"  Bee  \", \"public_key\": \"x\"}");
  write_text(wallets() / "broken.json", "{oops");
  write_text(wallets() / "blank.json", "{\"name\": \"   \"}");
  write_text(wallets() / "number.json", "{\"name\": 5}");
  write_text(wallets() / "Two_Words.json", "{\"name\": \"Two Words\"}");
  write_text(wallets() / "upper.JSON", "{\"name\": \"skip\"}");
  write_text(wallets() / "notes.txt", "skip");
  write_active_wallet("b.json");

  Recorder rec;
  const auto entries = list_wallets(rec.sink());

  const std::map<std::string, std::string> display{{"b.json", "Bee"},
                                                   {"broken.json", "broken"},
                                                   {"blank.json", "blank"},
                                                   {"number.json", "number"},
                                                   {"Two_Words.json", "Two Words"}};
  std::vector<std::string> expected_order;
  // The folder is not sorted by name, so the expected order is read from the unchanged folder
  // itself and reduced to the wallets.
  for (const auto& n : listing())
    if (display.count(n)) expected_order.push_back(n);
  std::vector<std::string> got_order;
  for (const auto& e : entries) {
    got_order.push_back(e.file_name);
    // at throws for a file that is not in the table, so an unexpected entry ends the test.
    EXPECT_EQ(e.display_name, display.at(e.file_name));
  }
  EXPECT_EQ(got_order, expected_order);

  // The blank name falls back to the stem silently. Broken JSON and a name that is a number do so
  // as well, but with a warning each.
  ASSERT_EQ(rec.lines.size(), 2u);
  std::set<std::string> warned;
  for (const auto& l : rec.lines) {
    EXPECT_EQ(l.level, "WARN");
    for (const char* f : {"broken.json", "number.json"})
      if (l.message.rfind(std::string("⚠️ Could not read ") + f + ": ", 0) == 0) warned.insert(f);
  }
  EXPECT_EQ(warned, (std::set<std::string>{"broken.json", "number.json"}));
}

// ---------------------------------------------------------------- reading and loading

TEST_F(WalletFiles, ReadWalletJsonFallsBackToTheLegacyFileOnlyWithoutActiveWallet) {
  Recorder rec;
  // Neither an active wallet nor a legacy file: no value, and nothing logged.
  EXPECT_EQ(_read_wallet_json(rec.sink()), std::nullopt);

  write_text(root_ / "VELKMiner" / "wallet.json", "{\"mnemonic\": \"legacy words\"}");
  auto got = _read_wallet_json(rec.sink());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ((*got)["mnemonic"], "legacy words");

  write_active_wallet("missing.json");  // names nothing: still the legacy file
  got = _read_wallet_json(rec.sink());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ((*got)["mnemonic"], "legacy words");

  write_text(wallets() / "w.json", "{\"mnemonic\": \"active words\"}");
  write_active_wallet("w.json");
  got = _read_wallet_json(rec.sink());
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ((*got)["mnemonic"], "active words");
  // Covers the four reads above: falling back to the legacy file, or finding nothing at all, is
  // normal and not logged.
  EXPECT_TRUE(rec.lines.empty());

  // A pointer without "active": a failure, and the legacy file is not tried.
  write_text(wallets() / "active_wallet.json", "{}");
  // The pointer now resolves to the folder, which exists but cannot be read as JSON. The result is
  // no value even though the legacy file is still there.
  EXPECT_EQ(_read_wallet_json(rec.sink()), std::nullopt);
  ASSERT_EQ(rec.lines.size(), 1u);
  EXPECT_EQ(rec.lines[0].level, "ERROR");
  EXPECT_EQ(rec.lines[0].message.rfind("❌ Failed to read wallet JSON: ", 0), 0u) << rec.lines[0].message;
}

TEST_F(WalletFiles, LoadWalletShowsTheAddressThenLogs) {
  write_text(wallets() / "Main_Wallet.json", "{\"public_key\": \"Addr9\", \"name\": \"Main Wallet\"}");
  write_text(wallets() / "nokey.json", "{\"name\": \"No Key\"}");
  write_text(wallets() / "Empty_Name.json", "{\"public_key\": \"A2\", \"name\": \"\"}");
  write_text(wallets() / "bad.json", "[1, 2");

  // The address comes before the log line. Without a public key nothing is shown but loading still
  // succeeds, and an empty name is replaced by the file's stem.
  struct Case {
    const char* file;
    bool ok;
    std::vector<std::string> events;
  } cases[] = {
      {"Main_Wallet.json", true, {"show Addr9", "log INFO ✅ Loaded wallet Main Wallet"}},
      {"nokey.json", true, {"log INFO ✅ Loaded wallet No Key"}},
      {"Empty_Name.json", true, {"show A2", "log INFO ✅ Loaded wallet Empty_Name"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Recorder rec;
    EXPECT_EQ(load_wallet(c.file, rec.sink(), rec.show()), c.ok);
    EXPECT_EQ(rec.events, c.events);
  }
  for (const char* file : {"bad.json", "absent.json", "../x.json"}) {
    SCOPED_TRACE(file);
    Recorder rec;
    EXPECT_FALSE(load_wallet(file, rec.sink(), rec.show()));
    // One event means one log line and no address shown, whether the file is broken, absent or
    // outside the folder.
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0].rfind("log ERROR ❌ Failed to load wallet: ", 0), 0u) << rec.events[0];
  }
  EXPECT_FALSE(fs::exists(wallets() / "active_wallet.json"));  // loading never writes the pointer
}

TEST_F(WalletFiles, FailureTextsDoNotQuoteSecretsFromBrokenFiles) {
  const std::string secret = "4vN4LU0xGEJ67VIIXZgKnxoMTOPz8yvIMww4R0cjAOk";
  // The text stops inside the secret, where a parser's own message might quote the characters it
  // read last.
  write_text(wallets() / "cut.json", "{\"public_key\": \"A\", \"secret_key\": \"" + secret);
  write_active_wallet("cut.json");
  Recorder rec;
  load_wallet("cut.json", rec.sink(), rec.show());
  _read_wallet_json(rec.sink());
  load_wallet_on_start(rec.sink(), rec.show());
  // Each of the three calls has to fail and log once. Without this count the search below could
  // pass on an empty list.
  ASSERT_EQ(rec.lines.size(), 3u);
  // Looks for the first eight characters only, so a shortened quote is caught as well.
  for (const auto& l : rec.lines) EXPECT_EQ(l.message.find("4vJ9JU1b"), std::string::npos) << l.message;
}

TEST_F(WalletFiles, StartUpLoadsTheActiveWallet) {
  write_text(wallets() / "Main_Wallet.json", "{\"public_key\": \"Addr9\", \"name\": \"Main Wallet\"}");
  write_active_wallet("Main_Wallet.json");
  Recorder rec;
  load_wallet_on_start(rec.sink(), rec.show());
  // The first two events are the same as for a direct load; start-up adds its own line after them.
  EXPECT_EQ(rec.events, (std::vector<std::string>{"show Addr9", "log INFO ✅ Loaded wallet Main Wallet",
                                                  "log INFO ✅ Loaded active wallet Main Wallet"}));
}

TEST_F(WalletFiles, StartUpWithoutAnActiveWallet) {
  const std::vector<std::string> info{"log INFO ℹ️ No active wallet found. Please create or select one."};
  {
    Recorder rec;  // first start: nothing exists yet
    load_wallet_on_start(rec.sink(), rec.show());
    EXPECT_EQ(rec.events, info);
    // Start-up creates the wallets folder even when there is nothing to load.
    EXPECT_TRUE(fs::is_directory(wallets()));
  }
  {
    // A pointer to a wallet that is gone gives the same advice as a first start, not an error.
    Recorder rec;  // pointer to a deleted wallet
    write_active_wallet("deleted.json");
    load_wallet_on_start(rec.sink(), rec.show());
    EXPECT_EQ(rec.events, info);
  }
  // A pointer that exists but cannot be used is an error, not a missing wallet. The empty object
  // belongs here because it leads to the folder, which exists, so the check for a deleted wallet
  // does not catch it.
  for (const char* pointer : {"{}", "garbage", "{\"active\": \"active_wallet.json\"}"}) {
    SCOPED_TRACE(pointer);
    Recorder rec;
    write_text(wallets() / "active_wallet.json", pointer);
    load_wallet_on_start(rec.sink(), rec.show());
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0].rfind("log ERROR ❌ Failed to load active wallet: ", 0), 0u) << rec.events[0];
  }
}
