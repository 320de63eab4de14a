// The mining-thread count: the variable, the saved file and its damage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "core/config/config.h"
#include "core/config/settings.h"
#include "core/util/error.h"
#include "core/wallet/wallet_files.h"

using namespace velk;
namespace fs = std::filesystem;

namespace {

// Answers for one variable and reports others as unset. nullopt means not set, while an empty
// string means set but empty, and the table below expects different results for the two.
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
    // Process id plus test name keeps parallel test processes apart. A folder left by an earlier
    // run with the same id is removed first.
    dir_ = fs::temp_directory_path() / ("velk_settings_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv("APPDATA")) old_ = old;
    ::setenv("APPDATA", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (old_) ::setenv("APPDATA", old_->c_str(), 1);
    else ::unsetenv("APPDATA");
    fs::remove_all(dir_);
  }
  fs::path dir_;
  std::optional<std::string> old_;
};

}  // namespace

TEST(MiningThreads, VariableTable) {
  const int cores = logical_cores();
  ASSERT_GE(cores, 1);
  EXPECT_FALSE(config_from_env(threads_env(std::nullopt)).mining_threads);
  EXPECT_EQ(config_from_env(threads_env("1")).mining_threads, 1);
  EXPECT_EQ(config_from_env(threads_env(std::to_string(cores))).mining_threads, cores);
  // With 8 cores the table holds 0 and 9, just outside both ends of 1 to 8. " 2" shows that a
  // leading space is not trimmed.
  for (const std::string& bad : {std::string("0"), std::to_string(cores + 1), std::string("two"), std::string(""),
                                std::string("2.5"), std::string("-1"), std::string(" 2")}) {
    SCOPED_TRACE(bad);
    try {
      config_from_env(threads_env(bad));
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      // rfind from position 0 can match only at the start, so this checks a prefix.
      EXPECT_EQ(std::string(e.what()).rfind("Invalid VELK_MINING_THREADS '" + bad + "': ", 0), 0u) << e.what();
      EXPECT_NE(std::string(e.what()).find("from 1 to " + std::to_string(cores)), std::string::npos);
    }
  }
}

TEST_F(SettingsFolder, SavedCountSurvivesAndDamageGivesTheDefault) {
  EXPECT_EQ(load_settings().mining_threads, 1);  // no file yet
  save_settings(Settings{logical_cores()});
  EXPECT_EQ(load_settings().mining_threads, logical_cores());
  EXPECT_TRUE(fs::exists(fs::path(app_data_dir()) / "settings.json"));

  std::string warned;
  auto sink = [&](const std::string& m, std::string_view level) { warned += std::string(level) + " " + m; };
  // The JSON ends after the colon, like a write cut short. The temporary stream closes at the end
  // of the statement, so the bytes are in the file before the load.
  std::ofstream(settings_path(), std::ios::trunc) << "{\"mining_threads\": ";
  EXPECT_EQ(load_settings(sink).mining_threads, 1);
  EXPECT_NE(warned.find("WARN ⚠️ Settings file"), std::string::npos) << warned;

  warned.clear();
  // Valid JSON with a count one too high: 9 on 8 cores gives 1, not 8.
  std::ofstream(settings_path(), std::ios::trunc) << "{\"mining_threads\": " << logical_cores() + 1 << "}";
  EXPECT_EQ(load_settings(sink).mining_threads, 1);
  EXPECT_NE(warned.find("does not fit this machine"), std::string::npos) << warned;
}
