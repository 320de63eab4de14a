// The program as `cmake --install` lays it out under a prefix: the files a
// desktop and systemd look for, valid as their tools read them, and a program
// that finds its resources there and nowhere else (no build tree beside it).
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "core/solana/keypair.h"
#include "core/wallet/wallet_files.h"
#include "test_cluster.h"

namespace velk::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Installs the built program into a scratch prefix for each test, then runs the installed binary
// as a child process and checks its output and exit code. SetUp fills the prefix, run starts the
// binary with the environment that env builds, and TearDown deletes the whole scratch directory.
// One test looks at the installed files and at how the program finds its resources, the other lets
// it mine against the shared test cluster. Paths reach the shell in single quotes, so they must
// hold no single quote themselves.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

class InstallTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/velk-install-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    prefix_ = root_ / "usr";
    // The log lies beside the prefix, not in it, so the installed tree holds only what the install
    // put there. "2>&1" comes after the redirection so that errors land in the log too.
    const std::string cmd = quoted(VELK_CMAKE_COMMAND) + " --install " + quoted(VELK_BINARY_DIR) + " --prefix " +
                            quoted(prefix_.string()) + " > " + quoted((root_ / "install.log").string()) + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    data_ = root_ / "data";
    fs::create_directories(data_);
  }
  void TearDown() override {
    // With an error_code remove_all reports a failure instead of throwing, so a cleanup problem
    // cannot fail a test. This also runs when an assertion in SetUp has failed.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Entries in extra replace the defaults of the same name. APPDATA and HOME both point into the
  // scratch directory, which keeps the child away from the real user's files.
  std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) const {
    const char* path = std::getenv("PATH");
    std::map<std::string, std::string> e{{"APPDATA", data_.string()}, {"HOME", data_.string()},
                                         {"PATH", path ? path : "/usr/bin:/bin"}};
    for (auto& [k, v] : extra) e[k] = v;
    return e;
  }
  std::unique_ptr<ChildProcess> run(const std::vector<std::string>& args, std::map<std::string, std::string> extra = {}) {
    return std::make_unique<ChildProcess>((prefix_ / "bin" / "velk-miner").string(), args, env(std::move(extra)));
  }

  fs::path root_, prefix_, data_;
};

TEST_F(InstallTreeTest, HoldsTheProgramItsResourcesAndValidDesktopFiles) {
  const std::vector<fs::path> files = {
      "bin/velk-miner",
      "share/velk-miner/idl/velk.json",
      "share/velk-miner/images/logo.png",
      "share/velk-miner/images/logo.ico",
      "share/velk-miner/docs/TERMS.html",
      "share/velk-miner/wordlist/english.txt",
      "share/doc/velk-miner/README.md",
      "share/applications/velk-miner.desktop",
      "share/metainfo/org.velk.VelkMiner.metainfo.xml",
      "share/icons/hicolor/16x16/apps/velk-miner.png",
      "share/icons/hicolor/24x24/apps/velk-miner.png",
      "share/icons/hicolor/32x32/apps/velk-miner.png",
      "share/icons/hicolor/48x48/apps/velk-miner.png",
      "share/icons/hicolor/64x64/apps/velk-miner.png",
      "share/icons/hicolor/128x128/apps/velk-miner.png",
      "lib/systemd/system/velk-miner@.service",
      "lib/sysusers.d/velk-miner.conf",
      "lib/tmpfiles.d/velk-miner.conf",
  };
  // EXPECT rather than ASSERT, so one run names every file that is absent.
  for (const auto& f : files) EXPECT_TRUE(fs::is_regular_file(prefix_ / f)) << f;

  const std::string desktop = "desktop-file-validate " + quoted((prefix_ / "share/applications/velk-miner.desktop").string());
  EXPECT_EQ(std::system(desktop.c_str()), 0) << desktop;
  const std::string metainfo = "appstreamcli validate --no-net " +
                               quoted((prefix_ / "share/metainfo/org.velk.VelkMiner.metainfo.xml").string()) +
                               " > /dev/null";
  EXPECT_EQ(std::system(metainfo.c_str()), 0) << metainfo;

  // Every resource comes from the installed data directory.
  auto paths = run({"--paths"});
  ASSERT_EQ(paths->wait_exit(60s), 0) << paths->dump();
  const std::string data_dir = (prefix_ / "share" / "velk-miner").string();
  int resources = 0;
  for (const auto& line : paths->out_lines()) {
    if (line.find(" (found)") == std::string::npos) continue;
    ++resources;
    // The leading ": " ties the directory to the start of the printed path, and the trailing slash
    // rules out a sibling such as share/velk-miner-old.
    EXPECT_NE(line.find(": " + data_dir + "/"), std::string::npos) << line;
  }
  // Without a lower bound the loop above would pass on output that has no "(found)" line at all.
  EXPECT_GE(resources, 8) << paths->dump();
  EXPECT_EQ(paths->count_out("(missing)"), 0) << paths->dump();

  // Without its data directory the program says what is missing.
  fs::rename(prefix_ / "share" / "velk-miner", root_ / "moved");
  auto missing = run({"--paths"});
  EXPECT_EQ(missing->wait_exit(60s), 1) << missing->dump();
  // With the data directory gone, the path reported is the one beside the executable,
  // bin/idl/velk.json.
  EXPECT_NE(missing->count_out("idl/velk.json: " + (prefix_ / "bin" / "idl" / "velk.json").string() + " (missing)"), 0)
      << missing->dump();
  // The checks since the move are EXPECTs, so the directory is put back even if one of them
  // failed.
  fs::rename(root_ / "moved", prefix_ / "share" / "velk-miner");

  auto version = run({"--version"});
  EXPECT_EQ(version->wait_exit(60s), 0);
  EXPECT_EQ(version->count_out("velk-miner "), 1) << version->dump();
  auto help = run({"--headless", "--help"});
  EXPECT_EQ(help->wait_exit(60s), 0);
  EXPECT_EQ(help->count_out("Usage: velk-miner"), 1) << help->dump();
}

TEST_F(InstallTreeTest, TheInstalledProgramMinesWithItsInstalledIdl) {
  TestCluster& cluster = TestCluster::instance();
  cluster.call("velkTest_reset");
  // The wallet is saved by this process but opened by the child under the name "rig1", so both
  // need the same APPDATA. The 1 replaces a value that is already set.
  setenv("APPDATA", data_.c_str(), 1);
  const Keypair kp = Keypair::generate();
  save_imported_wallet(kp.pubkey().to_base58(), ByteView(kp.secret().data(), kp.secret().size()), "rig1");
  // The amount is in lamports: 2,000,000,000 are 2 SOL, there for the child's transactions.
  cluster.call("velkTest_airdrop", {kp.pubkey().to_base58(), 2'000'000'000});

  auto p = run({"--headless", "--wallet", "rig1"},
               {{"VELK_RPC_URL", cluster.url()}, {"VELK_MINT", cluster.info().at("mint").get<std::string>()}});
  ASSERT_TRUE(p->wait_for_line("🟢 Confirmed: ", 120s)) << p->dump();
  // The signal is sent only after a confirmed claim, so exit code 0 shows that a miner at work
  // ends in an orderly way on SIGTERM.
  p->signal(SIGTERM);
  EXPECT_EQ(p->wait_exit(60s), 0) << p->dump();
}

}  // namespace
}  // namespace velk::testing
