/*
 * Checks how settings are built from environment variables and how resource paths are worked out
 * from a layout of directories. The settings tests pass a table through env_of to config_from_env
 * or load_startup_config in place of the process environment. The resource tests build a small
 * directory tree for each test, write or leave out the marker and data files, and compare what
 * detect_resource_layout, resolve_resource and documents_dir make of it. The current configuration
 * outlives a test, so the one that replaces it must put the old one back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "core/config/config.h"
#include "core/config/resources.h"
#include "core/util/error.h"

using namespace velk;
namespace fs = std::filesystem;

namespace {

// An environment given as a table; names missing from it are unset.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  // Captures the table by value, because callers pass temporaries that are gone when the lookup
  // runs. A name mapped to "" is returned as a set, empty value, not as nullopt; the "stays empty"
  // rows depend on that difference.
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Decodes to exactly 32 bytes and differs from the default mint, so a test can tell which of the
// two was used. With one more character it decodes to 33 bytes, one of the invalid cases below.
const std::string kOtherMint = "So11111111111111111111111111111111111111112";

}  // namespace

TEST(Config, DefaultMintIsAValidAddress) {
  // The round trip shows that the constant decodes to a key and is spelled the way to_base58
  // spells it; the environment table compares mints as text.
  EXPECT_EQ(Pubkey::from_base58(DEFAULT_VELK_MINT).to_base58(), DEFAULT_VELK_MINT);
  EXPECT_EQ(AppConfig{}.velk_mint.to_base58(), DEFAULT_VELK_MINT);
  EXPECT_EQ(AppConfig{}.rpc_url, DEFAULT_RPC_URL);
  EXPECT_EQ(AppConfig{}.log_level, "INFO");
}

// An unset name gives the default, while a set one is kept exactly as written, even when empty,
// padded or not a URL. Only the mint is checked on the way in.
TEST(Config, EnvironmentTable) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> vars;
    std::string rpc, mint, level;
  };
  const std::string def_rpc(DEFAULT_RPC_URL), def_mint(DEFAULT_VELK_MINT);
  const Case cases[] = {
      {"all unset", {}, def_rpc, def_mint, "INFO"},
      {"all set",
       {{"VELK_RPC_URL", "http://127.0.0.1:8899"}, {"VELK_MINT", kOtherMint}, {"VELK_LOG_LEVEL", "DEBUG"}},
       "http://127.0.0.1:8899", kOtherMint, "DEBUG"},
      {"empty url stays empty", {{"VELK_RPC_URL", ""}}, "", def_mint, "INFO"},
      {"empty level stays empty", {{"VELK_LOG_LEVEL", ""}}, def_rpc, def_mint, ""},
      {"lower-case level kept", {{"VELK_LOG_LEVEL", "debug"}}, def_rpc, def_mint, "debug"},
      {"level not trimmed", {{"VELK_LOG_LEVEL", " INFO "}}, def_rpc, def_mint, " INFO "},
      {"url unchecked", {{"VELK_RPC_URL", "not a url"}}, "not a url", def_mint, "INFO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const AppConfig cfg = config_from_env(env_of(c.vars));
    EXPECT_EQ(cfg.rpc_url, c.rpc);
    EXPECT_EQ(cfg.velk_mint.to_base58(), c.mint);
    EXPECT_EQ(cfg.log_level, c.level);
    // Reading the environment leaves both facility flags false; load_startup_config is what probes
    // for them.
    EXPECT_FALSE(cfg.has_bip);
    EXPECT_FALSE(cfg.has_qr);
  }
}

TEST(Config, InvalidMintIsAnErrorNamingTheReason) {
  // Each leading 1 in base58 stands for a zero byte, so "111" is well formed but only 3 bytes
  // long. A character added at the end multiplies the number by 58 instead, which pushes a 32-byte
  // mint to 33 bytes.
  const struct {
    std::string value, reason;
  } cases[] = {
      {"", "empty"},
      {"not-base58-0OIl", "Invalid base58 character"},
      {"111", "expected 32 bytes, got 3"},
      {kOtherMint + "1", "expected 32 bytes, got 33"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    try {
      config_from_env(env_of({{"VELK_MINT", c.value}}));
      // Reached only if nothing was thrown. It records the failure without leaving the loop, so
      // the remaining rows still run.
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("Invalid VELK_MINT"), std::string::npos) << what;
      EXPECT_NE(what.find(c.reason), std::string::npos) << what;
    }
  }
}

TEST(Config, StartupConfigProbesTheFacilities) {
  // The build tree holds the shipped word list beside the test binaries, and
  // libqrencode is installed here.
  const AppConfig cfg = load_startup_config(env_of({{"VELK_LOG_LEVEL", "WARN"}}));
  EXPECT_EQ(cfg.log_level, "WARN");
  EXPECT_TRUE(cfg.has_bip);
  EXPECT_TRUE(cfg.has_qr);
  // The startup path refuses a bad mint as well: "x" is valid base58 but decodes to a single byte.
  EXPECT_THROW(load_startup_config(env_of({{"VELK_MINT", "x"}})), Error);
}

TEST(Config, SetConfigReplacesTheConfiguration) {
  const AppConfig saved = config();
  AppConfig cfg = config_from_env(env_of({{"VELK_RPC_URL", "http://x"}}));
  cfg.has_qr = true;
  set_config(cfg);
  EXPECT_EQ(config().rpc_url, "http://x");
  EXPECT_TRUE(config().has_qr);
  set_config(saved);
  EXPECT_EQ(config().rpc_url, saved.rpc_url);
}

// ---------------------------------------------------------------- resources

class ResourcePath : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name keeps the folders of different tests apart. The seed can be the same in two
    // runs, so anything left by an earlier run is removed before the tree is built.
    root = fs::temp_directory_path() /
           ("velk_res_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    exe = root / "bin";
    unpacked = root / "unpacked";
    fs::create_directories(exe / "images");
    fs::create_directories(unpacked / "images");
  }
  void TearDown() override { fs::remove_all(root); }
  // The temporary stream closes at the end of the statement, so the file is on disk on return. The
  // parent directory must already exist: a failed open is not reported here.
  static void touch(const fs::path& p) { std::ofstream(p) << "x"; }

  // exe is the directory that holds the executable (root/bin), not the program file itself.
  fs::path root, exe, unpacked;
};

// The executable's directory is tried first, then the package directory. A file found in neither
// resolves to the path beside the executable, and backslashes count as separators.
TEST_F(ResourcePath, PackagedCandidates) {
  touch(exe / "images" / "both.png");
  touch(unpacked / "images" / "both.png");
  touch(unpacked / "images" / "only_unpacked.png");
  const ResourceLayout layout{exe.string(), unpacked.string()};
  const struct {
    const char* rel;
    fs::path expected;
  } cases[] = {
      {"images/both.png", exe / "images" / "both.png"},
      {"images/only_unpacked.png", unpacked / "images" / "only_unpacked.png"},
      {"images/nowhere.png", exe / "images" / "nowhere.png"},
      {"images\\only_unpacked.png", unpacked / "images" / "only_unpacked.png"},
      {"images\\both.png", exe / "images" / "both.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    EXPECT_EQ(resolve_resource(layout, c.rel), c.expected.string());
  }
}

TEST_F(ResourcePath, OutsideAPackageIsBesideTheExecutableUntested) {
  touch(unpacked / "images" / "only_unpacked.png");
  // With no package directory the answer is beside the executable without a look at the disk: the
  // file exists only under unpacked, yet the path under exe is returned.
  const ResourceLayout layout{exe.string(), std::nullopt};
  EXPECT_EQ(resolve_resource(layout, "images/only_unpacked.png"),
            (exe / "images" / "only_unpacked.png").string());
  EXPECT_EQ(resolve_resource(layout, "images\\a\\b.png"), (exe / "images" / "a" / "b.png").string());
  EXPECT_EQ(resolve_resource(layout, "images\\a/b.png"), resolve_resource(layout, "images/a/b.png"));
}

TEST_F(ResourcePath, MarkerFileMakesAPackagedLayout) {
  EXPECT_FALSE(detect_resource_layout(exe.string()).package_dir.has_value());

  // Each write truncates the marker, so every step below sees only its own content. The line
  // ending is not part of the path.
  std::ofstream(exe / std::string(PACKAGE_MARKER)) << unpacked.string() << "\n";
  EXPECT_EQ(detect_resource_layout(exe.string()).package_dir, unpacked.string());

  // A relative path is taken from the executable's directory: root/bin/../unpacked. Both sides are
  // made canonical because the result may still contain the "..".
  std::ofstream(exe / std::string(PACKAGE_MARKER)) << "../unpacked\r\n";
  const ResourceLayout rel = detect_resource_layout(exe.string());
  ASSERT_TRUE(rel.package_dir.has_value());
  EXPECT_EQ(fs::weakly_canonical(*rel.package_dir), fs::weakly_canonical(unpacked));

  // An empty marker still makes a package, with the executable's own directory as its package
  // directory.
  std::ofstream(exe / std::string(PACKAGE_MARKER)) << "";
  EXPECT_EQ(detect_resource_layout(exe.string()).package_dir, exe.string());
}

TEST_F(ResourcePath, AnInstallTreeFindsItsDataDirectory) {
  // root/bin/velk-miner beside root/share/velk-miner/, as cmake --install lays them out.
  const fs::path data = root / "share" / "velk-miner";
  fs::create_directories(data / "images");
  touch(data / "images" / "logo.png");
  EXPECT_FALSE(detect_resource_layout(exe.string(), "../share/velk-miner").package_dir)
      << "a data directory without the IDL is not an install tree";
  EXPECT_EQ(documents_dir(detect_resource_layout(exe.string(), "../share/velk-miner")), exe.string());

  fs::create_directories(data / "idl");
  touch(data / "idl" / "velk.json");
  const ResourceLayout installed = detect_resource_layout(exe.string(), "../share/velk-miner");
  ASSERT_TRUE(installed.package_dir);
  EXPECT_TRUE(installed.installed);
  EXPECT_EQ(*installed.package_dir, data.string());
  EXPECT_EQ(resolve_resource(installed, "images/logo.png"), (data / "images" / "logo.png").string());
  EXPECT_EQ(resolve_resource(installed, "idl\\velk.json"), (data / "idl" / "velk.json").string());
  EXPECT_EQ(documents_dir(installed), data.string());
  // Nothing to look for: a build tree.
  EXPECT_FALSE(detect_resource_layout(exe.string(), "").package_dir);

  // A package's marker wins over the install tree; its documents stay beside the executable.
  std::ofstream(exe / std::string(PACKAGE_MARKER)) << unpacked.string() << "\n";
  // The install tree is still complete here, so only the marker's precedence can give this result.
  const ResourceLayout packaged = detect_resource_layout(exe.string(), "../share/velk-miner");
  EXPECT_EQ(packaged.package_dir, unpacked.string());
  EXPECT_FALSE(packaged.installed);
  EXPECT_EQ(documents_dir(packaged), exe.string());
}

TEST(ResourcePathOfThisProcess, IsBesideTheRunningBinary) {
  // The test binary runs from the build tree: outside a package.
  const fs::path self = fs::read_symlink("/proc/self/exe");
  // The kernel's link names the running binary whatever the working directory is, which gives an
  // answer independent of executable_dir().
  EXPECT_EQ(executable_dir(), self.parent_path().string());
  EXPECT_EQ(resource_path("images/logo.png"), (self.parent_path() / "images" / "logo.png").string());
  EXPECT_TRUE(fs::exists(resource_path("wordlist\\english.txt")));
}
