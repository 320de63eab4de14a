// Deeply nested JSON in any file the program reads at start-up is refused
// with a clear failure instead of overflowing the stack.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/anchor/idl.h"
#include "core/anchor/program.h"
#include "core/config/settings.h"
#include "core/util/error.h"
#include "core/util/json_depth.h"
#include "core/wallet/key_formats.h"
#include "core/wallet/wallet_files.h"
#include "temp_appdata.h"

using namespace velk;
namespace fs = std::filesystem;

namespace {

// "[[[...]]]" nested `levels` deep: 200 KB for 100,000 levels.
std::string nested_arrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// A wallet record whose "name" is nested 100,000 levels deep.
std::string deep_wallet_record() {
  // The public_key ahead of the nested value is well formed, so nesting is the only thing that can
  // get this record refused.
  return "{\"public_key\": \"11111111111111111111111111111111\", \"name\": " + nested_arrays(100000) + "}";
}

// One captured log call. Both members own their text, because the level reaches the sink as a
// string_view that need not outlive the call.
struct LogLine {
  std::string message, level;
};

// Tests write their files below the wallets folder, hand sink() to the code under test and then
// ask logged() what was reported.
class DeepFiles : public velk_test::TempAppDataTest {
 protected:
  fs::path wallets() const { return fs::path(get_wallets_dir()); }
  // The folders come first because an ofstream does not create them. The stream is a temporary, so
  // it is flushed and closed at the end of its statement, before the code under test opens the
  // file.
  static void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // The sink holds a pointer to the fixture and must not be called after the test ends. Sinks from
  // separate calls append to the same lines_.
  LogSink sink() {
    return [this](const std::string& m, std::string_view level) { lines_.push_back({m, std::string(level)}); };
  }
  // Message and level must both match in full, on the same line; a message that merely contains
  // the text does not count.
  bool logged(const std::string& text, const std::string& level) const {
    for (const auto& l : lines_)
      if (l.message == text && l.level == level) return true;
    return false;
  }

  // Grows until a test clears it, in call order.
  std::vector<LogLine> lines_;
};

}  // namespace

TEST(JsonDepth, CountsBracketsOutsideStrings) {
  struct Case {
    std::string text;
    std::size_t depth;
  };
  // Objects and arrays both count: {"a": [1, {"b": []}]} opens an object, an array, an object and
  // an array, so 4. Brackets inside strings add nothing, and a closing brace there must not lower
  // the count. The last row sits exactly on the limit and must still pass.
  const std::vector<Case> cases = {
      {"1", 0},
      {"\"[[[\"", 0},
      {"{\"a\": [1, {\"b\": []}]}", 4},
      {"[\"\\\"[\", [2]]", 2},  // an escaped quote does not end the string
      {"{\"x\": \"}}}}\", \"y\": {}}", 2},
      {nested_arrays(64), 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(json_nesting_depth(c.text), c.depth);
    EXPECT_NO_THROW(check_json_depth(c.text));
  }
  // For 100,000 levels the result is just one past the limit, which is all a caller needs to
  // refuse the text.
  EXPECT_EQ(json_nesting_depth(nested_arrays(100000)), MAX_JSON_DEPTH + 1);  // stops counting early
  try {
    // 65 is the smallest refused depth; with the accepted row of 64 it pins the limit from both
    // sides.
    check_json_depth(nested_arrays(65));
    ADD_FAILURE() << "65 levels accepted";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "JSON nested deeper than 64 levels");
  }
}

TEST_F(DeepFiles, OneDeepWalletFileIsSkippedAndTheOthersLoad) {
  const std::string deep = deep_wallet_record();
  // Two brackets per level make 200,000 bytes before the rest of the record is added.
  ASSERT_GE(deep.size(), 200000u);
  write_text(wallets() / "Deep.json", deep);
  write_text(wallets() / "Good.json", "{\"public_key\": \"So11111111111111111111111111111111111111112\", \"name\": \"Good\"}");

  const auto entries = list_wallets(sink());
  ASSERT_EQ(entries.size(), 2u);
  // The deep record's own name cannot be read, so its entry falls back to the file name without
  // its extension. The good entry takes the name from its record.
  for (const auto& e : entries) EXPECT_EQ(e.display_name, e.file_name == "Good.json" ? "Good" : "Deep");
  EXPECT_TRUE(logged("⚠️ Could not read Deep.json: JSON nested deeper than 64 levels", "WARN"));

  // Start-up with the deep file active reports it and goes on.
  write_active_wallet("Deep.json");
  // Drops the listing's warning, so that the match below can only come from load_wallet_on_start.
  lines_.clear();
  load_wallet_on_start(sink(), nullptr);
  EXPECT_TRUE(logged("❌ Failed to load active wallet: JSON nested deeper than 64 levels", "ERROR"));
  // The same damage surfaces in two ways: this getter throws, while _read_wallet_json returns no
  // value.
  EXPECT_THROW(get_active_wallet_address(), Error);
  EXPECT_FALSE(_read_wallet_json(sink()).has_value());

  // The good wallet still loads.
  lines_.clear();
  std::string shown;
  // The callback captures the address, since a true result alone would not show that the right
  // record was read.
  EXPECT_TRUE(load_wallet("Good.json", sink(), [&](const std::string& a) { shown = a; }));
  EXPECT_EQ(shown, "So11111111111111111111111111111111111111112");
}

TEST_F(DeepFiles, DeepPointerCountsAsUnreadable) {
  write_text(wallets() / "Good.json", "{\"public_key\": \"So11111111111111111111111111111111111111112\", \"name\": \"Good\"}");
  write_text(wallets() / "active_wallet.json", "{\"active\": " + nested_arrays(100000) + "}");
  // The pointer file lies in the same folder as the wallets but is not listed as one.
  EXPECT_EQ(list_wallets(sink()).size(), 1u);
  // An unreadable pointer gives no name here instead of throwing, yet start-up still logs it as an
  // error.
  EXPECT_FALSE(active_wallet_file_name_or_none().has_value());
  load_wallet_on_start(sink(), nullptr);
  EXPECT_TRUE(logged("❌ Failed to load active wallet: JSON nested deeper than 64 levels", "ERROR"));
}

TEST_F(DeepFiles, DeepSettingsGiveTheDefaults) {
  write_text(settings_path(), "{\"mining_threads\": " + nested_arrays(100000) + "}");
  // The unreadable value does not stop loading: the field comes back as its default of 1.
  EXPECT_EQ(load_settings(sink()).mining_threads, 1);
  EXPECT_TRUE(logged("⚠️ Settings file " + settings_path() + " is damaged; using the defaults", "WARN"));
}

TEST(JsonDepthElsewhere, InterfaceDescriptionAndKeyArray) {
  const std::string deep_idl = "{\"address\": \"11111111111111111111111111111111\", \"types\": " + nested_arrays(100000) + "}";
  // The unary plus turns each captureless lambda into a plain function pointer. Without it the two
  // would have different types and could not share one braced list.
  for (auto* load : {+[](const std::string& t) { (void)_fix_idl_dict(t); },
                     +[](const std::string& t) { (void)AnchorProgram::from_idl_text(t, Pubkey{}, nullptr); }}) {
    try {
      load(deep_idl);
      ADD_FAILURE() << "deep description accepted";
    } catch (const Error& e) {
      // Both entry points put the same prefix before the depth message.
      EXPECT_STREQ(e.what(), "Invalid IDL JSON: JSON nested deeper than 64 levels");
    }
  }
  try {
    _keypair_from_any(nested_arrays(100000));
    ADD_FAILURE() << "deep key array accepted";
  } catch (const Error& e) {
    // A key array is refused with the general text for bad key arrays, not with the depth message.
    EXPECT_EQ(std::string(e.what()), KEY_ARRAY_BYTE_ERROR);
  }
}
