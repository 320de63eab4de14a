// The mining-thread count: the variable, the saved file and its damage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/config/config.h"
#include "core/config/settings.h"
#include "core/util/error.h"
#include "core/wallet/wallet_files.h"

using namespace velk;
namespace fs = std::filesystem;

namespace {

// The settings file holding `json`, read; each line it logged as "LEVEL message".
Settings load_settings_text(const std::string& json, std::vector<std::string>& lines) {
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // `load_settings` opens the file. The parent folder must already exist, because opening a stream
  // does not create it and fails without an exception.
  std::ofstream(settings_path(), std::ios::trunc) << json;
  return load_settings([&](const std::string& m, std::string_view level) { lines.push_back(std::string(level) + " " + m); });
}

// Answers for one variable and reports every other as unset, so results do not depend on the
// machine's environment. `value` is captured by copy because the lookup outlives this call.
EnvLookup threads_env(std::optional<std::string> value) {
  return [value](const char* name) -> std::optional<std::string> {
    if (std::string(name) == "VELK_MINING_THREADS") return value;
    return std::nullopt;
  };
}

// APPDATA pointed at a fresh folder for one test.
class SettingsFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time out of each other's
    // folders. A folder left by an earlier run with the same name is removed before use.
    dir_ = fs::temp_directory_path() / ("velk_settings_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Copied into a string before `setenv` runs, since the pointer from `getenv` may not stay
    // valid after the variable is changed.
    if (const char* old = std::getenv("APPDATA")) old_ = old;
    ::setenv("APPDATA", dir_.c_str(), 1);
  }
  void TearDown() override {
    // An unset variable and an empty one are different states, so a variable that was not set
    // before is removed again instead of being set to "".
    if (old_) ::setenv("APPDATA", old_->c_str(), 1);
    else ::unsetenv("APPDATA");
    fs::remove_all(dir_);
  }
  fs::path dir_;
  // Empty when APPDATA was not set before the test.
  std::optional<std::string> old_;
};

}  // namespace

TEST(MiningThreads, VariableTable) {
  const int cores = logical_cores();
  ASSERT_GE(cores, 1);
  EXPECT_FALSE(config_from_env(threads_env(std::nullopt)).mining_threads);
  EXPECT_EQ(config_from_env(threads_env("1")).mining_threads, 1);
  EXPECT_EQ(config_from_env(threads_env(std::to_string(cores))).mining_threads, cores);
  // The bounds depend on the machine: with 8 cores, "8" passes above and "9" is refused here. An
  // empty text counts as a bad value, unlike an absent variable, and " 2" shows that leading
  // blanks are not skipped.
  for (const std::string& bad : {std::string("0"), std::to_string(cores + 1), std::string("two"), std::string(""),
                                std::string("2.5"), std::string("-1"), std::string(" 2")}) {
    SCOPED_TRACE(bad);
    try {
      config_from_env(threads_env(bad));
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      // The message must open with the variable's name and the exact text given, and further on
      // state the allowed range for this machine.
      EXPECT_EQ(std::string(e.what()).rfind("Invalid VELK_MINING_THREADS '" + bad + "': ", 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find("from 1 to " + std::to_string(cores)), std::string::npos);
    }
  }
}

TEST_F(SettingsFolder, SavedCountSurvivesAndDamageGivesTheDefault) {
  EXPECT_EQ(load_settings().mining_threads, 1);  // no file yet
  // The thread count is the first member of `Settings`, which this brace form relies on; the other
  // members keep their defaults.
  save_settings(Settings{logical_cores()});
  EXPECT_EQ(load_settings().mining_threads, logical_cores());
  EXPECT_TRUE(fs::exists(fs::path(app_data_dir()) / "settings.json"));

  std::string warned;
  // Appends to `warned` by reference, so the text has to be cleared between the two kinds of
  // damage or the second check could match the first warning.
  auto sink = [&](const std::string& m, std::string_view level) { warned += std::string(level) + " " + m; };
  // JSON cut off after the colon: nothing can be parsed, so the count falls back to 1.
  std::ofstream(settings_path(), std::ios::trunc) << "{\"mining_threads\": ";
  EXPECT_EQ(load_settings(sink).mining_threads, 1);
  EXPECT_NE(warned.find("WARN ⚠️ Settings file"), std::string::npos) << warned;

  warned.clear();
  // This file is valid JSON and only the number is wrong, one above the core count, as after
  // moving the file from a larger machine. It must get its own warning, not the one for a broken
  // file.
  std::ofstream(settings_path(), std::ios::trunc) << "{\"mining_threads\": " << logical_cores() + 1 << "}";
  EXPECT_EQ(load_settings(sink).mining_threads, 1);
  EXPECT_NE(warned.find("does not fit this machine"), std::string::npos) << warned;
}

TEST_F(SettingsFolder, FeeWindowAndAssetSurviveARestart) {
  // The callback edits the stored settings in place, and whatever it leaves alone must be written
  // back unchanged. The second call below relies on that.
  update_settings([](Settings& s) {
    s.cu_price_micro = 5000;
    s.cu_limit = 1'400'000;
    // A negative x is a valid position, as on a screen left of the main one, so it must not be
    // treated as damage.
    s.window = WindowPlacement{-40, 25, 1180, 860};
    s.asset = "VELK";
    s.explorer = "solscan";
    s.fee_mode = "medium";
    s.cu_price_cap = 25'000;
  });
  update_settings([](Settings& s) { s.mining_threads = logical_cores(); });  // keeps the others

  std::string lines;
  const Settings s = load_settings([&](const std::string& m, std::string_view) { lines += m; });
  // No line at all means that every value written above also passes the checks made on loading.
  EXPECT_EQ(lines, "");
  EXPECT_EQ(s.cu_price_micro, 5000u);
  EXPECT_EQ(s.cu_limit, 1'400'000u);
  EXPECT_EQ(s.window, (WindowPlacement{-40, 25, 1180, 860}));
  EXPECT_EQ(s.asset, "VELK");
  EXPECT_EQ(s.explorer, "solscan");
  EXPECT_EQ(s.fee_mode, "medium");
  EXPECT_EQ(s.cu_price_cap, 25'000u);
  EXPECT_EQ(s.mining_threads, logical_cores());
}

TEST_F(SettingsFolder, EachInvalidValueIsIgnoredWithItsLine) {
  struct Case {
    const char* json;     // the whole file
    const char* line;     // part of the one WARN line
    std::uint64_t price;  // what is still restored
    std::uint64_t limit;
  };
  // Each row pairs one bad value with one good one, and the good one must still be restored. 1e30
  // is a proper JSON number that does not fit 64 bits, "5000" in quotes is not converted, and a
  // window given as a list is refused even with four numbers.
  const std::vector<Case> cases = {
      {R"({"cu_price_micro": 5000, "cu_limit": 1400001})",
       "Saved compute unit limit 1400001 is invalid; ignored: Compute Unit Limit cannot exceed 1,400,000.", 5000, 0},
      {R"({"cu_price_micro": -5, "cu_limit": 300000})", "Saved compute unit price -5 is invalid; ignored", 0, 300000},
      {R"({"cu_price_micro": "5000", "cu_limit": 300000})", "Saved compute unit price \"5000\" is invalid", 0, 300000},
      {R"({"cu_price_micro": 0, "cu_limit": 300000})", "Saved compute unit price 0 is invalid", 0, 300000},
      {R"({"cu_price_micro": 1e30, "cu_limit": 300000})", "Saved compute unit price 1e+30 is invalid", 0, 300000},
      {R"({"cu_price_micro": 7, "asset": "BTC"})", "Saved asset \"BTC\" is invalid; ignored", 7, 0},
      {R"({"cu_price_micro": 7, "explorer": "etherscan"})", "Saved explorer \"etherscan\" is invalid; ignored", 7, 0},
      {R"({"cu_price_micro": 7, "window": {"x": 1, "y": 2, "width": 0, "height": 5}})", "Saved window frame", 7, 0},
      {R"({"cu_price_micro": 7, "window": [1, 2, 3, 4]})", "Saved window frame [1,2,3,4] is invalid", 7, 0},
      {R"({"cu_price_micro": 7, "fee_mode": "Automatic — Medium"})", "Saved fee mode", 7, 0},
      {R"({"cu_price_micro": 7, "cu_price_cap": 0})", "Saved compute unit price cap 0 is invalid", 7, 0},
  };
  // The tests write the file directly, so the folder has to be made first.
  fs::create_directories(fs::path(settings_path()).parent_path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    std::vector<std::string> lines;
    const Settings s = load_settings_text(c.json, lines);
    // An ASSERT, because the checks below read `lines[0]`. It also shows that the valid neighbour
    // caused no line of its own.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("WARN ⚠️ ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
    EXPECT_EQ(s.cu_price_micro, c.price);
    EXPECT_EQ(s.cu_limit, c.limit);
    // No row holds a valid asset, explorer, window, fee mode or price cap, so the defaults below
    // hold for the whole table.
    EXPECT_EQ(s.asset, "");
    EXPECT_EQ(s.explorer, "");
    EXPECT_FALSE(s.window);
    EXPECT_EQ(s.fee_mode, "fixed");
    EXPECT_EQ(s.cu_price_cap, 100'000u);
  }
}

TEST_F(SettingsFolder, ADamagedFileGivesTheDefaultsAndTheNextSaveRepairsIt) {
  fs::create_directories(fs::path(settings_path()).parent_path());
  // The price is complete and readable, but the text breaks off inside the next key. Nothing is
  // salvaged from such a file, so the price below is 0 and not 5000.
  std::ofstream(settings_path(), std::ios::trunc) << "{\"cu_price_micro\": 5000, \"cu_li";
  std::string lines;
  const Settings s = load_settings([&](const std::string& m, std::string_view) { lines += m; });
  EXPECT_NE(lines.find("is damaged; using the defaults"), std::string::npos) << lines;
  EXPECT_EQ(s.cu_price_micro, 0u);
  EXPECT_EQ(s.cu_limit, 0u);

  // The update starts from the defaults, since the damaged file gives nothing else, and writes a
  // whole new file. That is why the next load logs nothing and the price stays 0.
  update_settings([](Settings& v) { v.cu_limit = 250'000; });
  lines.clear();
  const Settings repaired = load_settings([&](const std::string& m, std::string_view) { lines += m; });
  EXPECT_EQ(lines, "");
  EXPECT_EQ(repaired.cu_limit, 250'000u);
  EXPECT_EQ(repaired.cu_price_micro, 0u);
}

// The node list: the older single text, a text with commas, a list; a bad
// entry drops the list with a line that names no path or key.
TEST_F(SettingsFolder, NodeListReadsTheOldTextAndTheNewList) {
  struct Case {
    const char* json;
    std::vector<std::string> urls;
    const char* line;  // part of the one WARN line; "" for none
  };
  const std::vector<Case> cases = {
      {R"({"rpc_url": "https://one.example/k?api-key=S3CRET"})", {"https://one.example/k?api-key=S3CRET"}, ""},
      {R"({"rpc_url": "http://a:1, http://b:2"})", {"http://a:1", "http://b:2"}, ""},
      {R"({"rpc_url": ["http://a:1", "https://b.example/S3CRET"]})", {"http://a:1", "https://b.example/S3CRET"}, ""},
      {R"({"rpc_url": []})", {}, ""},
      {R"({"rpc_url": null})", {}, ""},
      {R"({"rpc_url": "ftp://x/S3CRET"})", {},
       "Saved RPC node list is invalid; ignored: entry 1 of 1: only http:// and https:// are supported"},
      {R"({"rpc_url": ["http://a:1", "http://b:0/S3CRET"]})", {},
       "Saved RPC node list is invalid; ignored: Invalid RPC URL list: entry 2 of 2: bad port"},
      {R"({"rpc_url": ["http://a:1", 5]})", {}, "ignored: an entry is not a text"},
      {R"({"rpc_url": 5})", {}, "ignored: not a text or a list"},
  };
  fs::create_directories(fs::path(settings_path()).parent_path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    std::vector<std::string> lines;
    const Settings s = load_settings_text(c.json, lines);
    EXPECT_EQ(s.rpc_urls, c.urls);
    if (std::string(c.line).empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].rfind("WARN ⚠️ ", 0), 0u) << lines[0];
      EXPECT_NE(lines[0].find(c.line), std::string::npos) << lines[0];
      // Node addresses can carry an access key in the path or query, so the log may give an
      // entry's position but not its text.
      EXPECT_EQ(lines[0].find("S3CRET"), std::string::npos) << lines[0];
    }
  }
}

TEST_F(SettingsFolder, NodeListSurvivesOtherSavesInItsForm) {
  fs::create_directories(fs::path(settings_path()).parent_path());
  std::ofstream(settings_path(), std::ios::trunc) << R"({"rpc_url": "https://one.example/k"})";
  update_settings([](Settings& s) { s.cu_price_micro = 9; });
  // The raw file is read because `load_settings` returns a list for both forms and would hide a
  // change from text to list.
  std::ifstream in(settings_path());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(R"("rpc_url": "https://one.example/k")"), std::string::npos) << text;

  update_settings([](Settings& s) { s.rpc_urls = {"http://a:1", "http://b:2"}; });
  update_settings([](Settings& s) { s.cu_limit = 300'000; });
  const Settings s = load_settings();
  EXPECT_EQ(s.rpc_urls, (std::vector<std::string>{"http://a:1", "http://b:2"}));
  // The price was set two updates earlier, so it has survived both the change of the node list and
  // the save after it.
  EXPECT_EQ(s.cu_price_micro, 9u);
}
