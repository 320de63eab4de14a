// `velk-miner --headless` as a miner runs it: the program itself, against
// this process's cluster, with no display in its environment (no DISPLAY,
// WAYLAND_DISPLAY or QT_QPA_PLATFORM: a window would fail to start there).
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "core/config/settings.h"
#include "core/solana/keypair.h"
#include "core/solana/programs.h"
#include "core/wallet/wallet_crypto.h"
#include "core/wallet/wallet_files.h"
#include "test_cluster.h"

namespace velk::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class HeadlessRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cluster_ = &TestCluster::instance();
    cluster_->call("velkTest_reset");
    char tmpl[] = "/tmp/velk-headless-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    data_ = tmpl;
    // The wallet files of this test are made where the program will read them.
    setenv("APPDATA", data_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(data_, ec);
  }

  // A wallet file "{name}.json" holding a new key, funded with `lamports`.
  Keypair wallet(const std::string& name, std::uint64_t lamports) {
    Keypair kp = Keypair::generate();
    save_imported_wallet(kp.pubkey().to_base58(), ByteView(kp.secret().data(), kp.secret().size()), name);
    if (lamports) cluster_->call("velkTest_airdrop", {kp.pubkey().to_base58(), lamports});
    return kp;
  }

  // A wallet file protected by `password` (at the lowest key-derivation cost: tests only).
  Keypair protected_wallet(const std::string& name, const std::string& password, std::uint64_t lamports) {
    Keypair kp = Keypair::generate();
    const Json record =
        imported_wallet_record(kp.pubkey().to_base58(), ByteView(kp.secret().data(), kp.secret().size()), name);
    create_wallet_file(name, protect_record(record, password, MIN_KDF_COST));
    if (lamports) cluster_->call("velkTest_airdrop", {kp.pubkey().to_base58(), lamports});
    return kp;
  }

  std::map<std::string, std::string> env() const {
    const char* path = std::getenv("PATH");
    return {{"APPDATA", data_},
            {"HOME", data_},
            {"PATH", path ? path : "/usr/bin:/bin"},
            {"VELK_RPC_URL", cluster_->url()},
            {"VELK_MINT", cluster_->info().at("mint").get<std::string>()}};
  }

  std::unique_ptr<ChildProcess> start(const std::vector<std::string>& args,
                                      std::map<std::string, std::string> extra = {}) {
    auto e = env();
    for (auto& [k, v] : extra) e[k] = v;
    return std::make_unique<ChildProcess>(std::string(VELK_BINARY_DIR) + "/velk-miner", args, e);
  }

  long long velk_units(const Pubkey& owner) {
    const Pubkey mint = Pubkey::from_base58(cluster_->info().at("mint").get<std::string>());
    try {
      return std::stoll(cluster_->call("getTokenAccountBalance", {get_associated_token_address(owner, mint).to_base58()})
                            .at("value").at("amount").get<std::string>());
    } catch (const std::exception&) {
      return -1;
    }
  }

  // The accepted count of the last status line, -1 before the first.
  static int last_accepted(const ChildProcess& p) {
    static const std::regex re("Accepted: (\\d+) / Stale: \\d+ / Failed: \\d+ \\| VELK: ");
    int n = -1;
    for (const auto& line : p.out_lines()) {
      std::smatch m;
      if (line.find("📊 Status: ") != std::string::npos && std::regex_search(line, m, re)) n = std::stoi(m[1]);
    }
    return n;
  }

  TestCluster* cluster_ = nullptr;
  std::string data_;
};

TEST_F(HeadlessRunTest, MinesClaimsWritesStatusLinesAndStopsOnSigterm) {
  wallet("active one", 2'000'000'000);
  write_active_wallet("active one.json");
  const Keypair rig = wallet("rig1", 2'000'000'000);
  // The price last applied in the window holds; the limit comes from the command line.
  Settings saved;
  saved.cu_price_micro = 777;
  save_settings(saved);

  auto p = start({"--headless", "--wallet", "rig1", "--threads", "2", "--cu-limit", "300000"});
  ASSERT_TRUE(p->wait_for_line("🟢 Confirmed: ", 120s)) << p->dump();
  // The first status line comes 10 s after the start.
  ASSERT_TRUE(p->wait_until([&] { return last_accepted(*p) >= 1; }, 60s)) << p->dump();
  p->signal(SIGTERM);
  const auto status = p->wait_exit(60s);
  ASSERT_TRUE(status) << p->dump();
  EXPECT_EQ(*status, 0) << p->dump();

  EXPECT_EQ(p->count_out("✅ Connected to wallet: " + rig.pubkey().to_base58()), 1) << p->dump();
  EXPECT_EQ(p->count_out("⛏️ Hashing with "), 1);
  EXPECT_EQ(p->count_out("✅ Fee settings → price 777 μ-lamports/CU, limit 300000"), 1) << p->dump();
  EXPECT_NE(p->count_out("⚙️ Compute budget → limit 300,000 CUs, price 777 μ"), 0) << p->dump();
  EXPECT_NE(p->count_out(" on 2 thread(s)"), 0);
  EXPECT_EQ(p->count_out("🛑 SIGTERM received: stopping"), 1) << p->dump();
  EXPECT_EQ(p->count_out("🛑 Mining loop cancelled"), 1) << p->dump();
  EXPECT_EQ(p->count_out("👋 Headless miner stopped"), 1) << p->dump();
  EXPECT_TRUE(p->err_lines().empty()) << p->dump();
  // Every line carries its time and level.
  const std::regex stamped("^\\[\\d\\d:\\d\\d:\\d\\d\\] (DEBUG|INFO |WARN |ERROR) .*");
  for (const auto& line : p->out_lines()) {
    if (!line.empty() && line.rfind("  at ", 0) != 0) {
      EXPECT_TRUE(std::regex_match(line, stamped)) << line;
    }
  }
  // The last status line shows the VELK the claims earned on chain.
  EXPECT_GT(velk_units(rig.pubkey()), 0);
  const auto lines = p->out_lines();
  std::string last_status;
  for (const auto& l : lines)
    if (l.find("📊 Status: ") != std::string::npos) last_status = l;
  EXPECT_EQ(last_status.find("VELK: 0.000000"), std::string::npos) << last_status;
  EXPECT_EQ(last_status.find("VELK: -"), std::string::npos) << last_status;
}

// The fee form's automatic mode and cap from the command line, over the saved Fixed mode.
TEST_F(HeadlessRunTest, TheFeeModeAndCapComeFromTheCommandLine) {
  wallet("rig1", 2'000'000'000);
  save_settings(Settings{});
  cluster_->call("velkTest_feeMarket", {{{"samples", {1000, 2000, 3000, 4000, 5000}}, {"floor", 0}}});
  auto p = start({"--headless", "--wallet", "rig1", "--threads", "1", "--fee-mode", "medium", "--cu-price-cap", "2500"});
  ASSERT_TRUE(p->wait_for_line("🟢 Confirmed: ", 120s)) << p->dump();
  p->signal(SIGTERM);
  const auto status = p->wait_exit(60s);
  ASSERT_TRUE(status) << p->dump();
  EXPECT_EQ(*status, 0) << p->dump();
  EXPECT_EQ(p->count_out("✅ Fee mode → Automatic — Medium"), 1) << p->dump();
  EXPECT_EQ(p->count_out("✅ Max price → 2500 μ-lamports/CU"), 1) << p->dump();
  // The median of the samples is 3,000: the cap holds it at 2,500.
  EXPECT_NE(p->count_out("price 2,500 μ (automatic, medium; "), 0) << p->dump();
  EXPECT_EQ(p->count_out("price 3,000 μ"), 0) << p->dump();
}

TEST_F(HeadlessRunTest, EachFailureHasItsExitCodeAndOneLine) {
  const Keypair rig = wallet("rig1", 2'000'000'000);
  wallet("empty", 0);
  {
    // A record whose address is not its key's (the address itself holds SOL).
    const Keypair other = Keypair::generate();
    const Keypair own = Keypair::generate();
    cluster_->call("velkTest_airdrop", {other.pubkey().to_base58(), 1'000'000'000});
    save_imported_wallet(other.pubkey().to_base58(), ByteView(own.secret().data(), own.secret().size()), "mixed");
    std::ofstream(fs::path(get_wallets_dir()) / "broken.json") << "{not json";
    protected_wallet("locked", "open sesame", 1'000'000'000);
    std::ofstream(fs::path(data_) / "right.pass") << "open sesame\n";
    std::ofstream(fs::path(data_) / "wrong.pass") << "open says me\n";
  }
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int code;
    std::string err;  // in the one line of standard error; "" for none
    std::string out;  // in standard output
  };
  const std::vector<Case> cases = {
      {{"--headless", "--bogus"}, {}, 2, "unknown option '--bogus'", ""},
      {{"--headless", "--threads", "0"}, {}, 2, "--threads '0'", ""},
      {{"--headless", "--rpc", "ftp://x"}, {}, 2, "--rpc: Invalid RPC URL 'ftp://x': only http:// and https:// are supported", ""},
      {{"--headless", "--fee-mode", "auto"}, {}, 2, "--fee-mode: 'auto' is not one of", ""},
      {{"--headless", "--wallet", "rig1"}, {{"VELK_MINT", "bad"}}, 2, "Invalid VELK_MINT 'bad'", ""},
      {{"--headless"}, {}, 3, "No active wallet file found", ""},
      {{"--headless", "--wallet", "nope"}, {}, 3, "no wallet 'nope' in ", ""},
      {{"--headless", "--wallet", "broken"}, {}, 3, "Failed to read wallet file", ""},
      {{"--headless", "--wallet", "mixed"}, {}, 3, "Public/private key mismatch", ""},
      {{"--headless", "--wallet", "locked"}, {}, 3, "protected by a password; give it with --password-file", ""},
      {{"--headless", "--wallet", "locked", "--password-file", data_ + "/wrong.pass"}, {}, 3, "Wrong password.", ""},
      {{"--headless", "--wallet", "locked", "--password-file", data_ + "/none.pass"}, {}, 2, "--password-file", ""},
      {{"--headless", "--wallet", "rig1", "--rpc", "http://127.0.0.1:1"}, {}, 4, "cannot reach the node", ""},
      {{"--headless", "--wallet", "rig1", "--rpc", "http://127.0.0.1:1/KEY,http://127.0.0.1:2/KEY"}, {}, 4,
       "cannot reach the node", ""},
      {{"--headless", "--rpc", "http://127.0.0.1:1,ftp://x/KEY"}, {}, 2,
       "--rpc: Invalid RPC URL list: entry 2 of 2: only http:// and https:// are supported", ""},
      {{"--headless", "--wallet", "empty"}, {}, 5, "holds no SOL", "needs funding"},
      {{"--version"}, {}, 0, "", "velk-miner "},
      {{"--headless", "--help"}, {}, 0, "", "Usage: velk-miner"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    auto p = start(c.args, c.env);
    const auto status = p->wait_exit(90s);
    ASSERT_TRUE(status) << p->dump();
    EXPECT_EQ(*status, c.code) << p->dump();
    const auto err = p->err_lines();
    if (c.err.empty()) {
      EXPECT_TRUE(err.empty()) << p->dump();
    } else {
      ASSERT_EQ(err.size(), 1u) << p->dump();
      EXPECT_EQ(err[0].rfind("velk-miner: ", 0), 0u) << err[0];
      EXPECT_NE(err[0].find(c.err), std::string::npos) << err[0];
    }
    if (!c.out.empty()) {
      EXPECT_NE(p->count_out(c.out), 0) << p->dump();
    }
  }
  // The wallet with the wrong address never got a token account, the good one was never touched.
  EXPECT_EQ(velk_units(rig.pubkey()), -1);
}

TEST_F(HeadlessRunTest, AProtectedWalletOpensWithItsPasswordFile) {
  const Keypair kp = protected_wallet("locked", "open sesame", 2'000'000'000);
  const std::string pass = data_ + "/locked.pass";
  std::ofstream(pass) << "open sesame\n";
  fs::permissions(pass, fs::perms::owner_read);
  auto p = start({"--headless", "--wallet", "locked", "--password-file", pass});
  ASSERT_TRUE(p->wait_for_line("🟢 Confirmed: ", 120s)) << p->dump();
  p->signal(SIGTERM);
  const auto status = p->wait_exit(60s);
  ASSERT_TRUE(status) << p->dump();
  EXPECT_EQ(*status, 0) << p->dump();
  EXPECT_EQ(p->count_out("✅ Connected to wallet: " + kp.pubkey().to_base58()), 1) << p->dump();
  EXPECT_EQ(p->dump().find("open sesame"), std::string::npos) << "the password reached the output";
  // The file on disk stays protected.
  std::ifstream in(fs::path(get_wallets_dir()) / "locked.json");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\"encrypted\""), std::string::npos);
  EXPECT_EQ(text.find("\"solana\""), std::string::npos);
}

TEST_F(HeadlessRunTest, ANodeLostMidRunIsRetriedAndMiningGoesOn) {
  wallet("rig1", 2'000'000'000);
  auto p = start({"--headless", "--wallet", "rig1", "--threads", "1"});
  ASSERT_TRUE(p->wait_for_line("🟢 Confirmed: ", 120s)) << p->dump();
  // The node is gone until the test brings it back: every request fails (refreshes, balances, claims).
  cluster_->fault({{"method", "*"}, {"kind", "drop"}, {"count", -1}});
  ASSERT_TRUE(p->wait_for_line("⚠️ Refresh error: ", 60s)) << p->dump();
  EXPECT_FALSE(p->wait_exit(0ms)) << p->dump();
  const int confirmed_before = p->count_out("🟢 Confirmed: ");
  cluster_->clear_faults();
  ASSERT_TRUE(p->wait_until([&] { return p->count_out("🟢 Confirmed: ") > confirmed_before; }, 120s)) << p->dump();
  EXPECT_FALSE(p->wait_exit(0ms)) << p->dump();
  p->signal(SIGINT);
  const auto status = p->wait_exit(60s);
  ASSERT_TRUE(status) << p->dump();
  EXPECT_EQ(*status, 0) << p->dump();
  EXPECT_EQ(p->count_out("🛑 SIGINT received: stopping"), 1) << p->dump();
}

TEST_F(HeadlessRunTest, AClaimInFlightGetsItsBoundedWaitAtTheStop) {
  wallet("rig1", 2'000'000'000);
  // No solution before the fault is in place: the connection's own transactions land as usual.
  cluster_->call("velkTest_setDifficulty", {120});
  auto p = start({"--headless", "--wallet", "rig1"});
  ASSERT_TRUE(p->wait_for_line("⛏️ Hashing with ", 120s)) << p->dump();
  // From now on a claim lands only long after it was sent: it is in flight when the stop comes.
  cluster_->fault({{"method", "sendTransaction"}, {"kind", "landAfter"}, {"ms", 60000}, {"count", -1}});
  cluster_->call("velkTest_setDifficulty", {12});
  ASSERT_TRUE(p->wait_for_line("✅ claim_reward submitted: ", 120s)) << p->dump();
  p->signal(SIGTERM);
  const auto status = p->wait_exit(60s);
  ASSERT_TRUE(status) << p->dump();
  EXPECT_EQ(*status, 0) << p->dump();
  EXPECT_EQ(p->count_out("⏳ Waiting for the claim in flight…"), 1) << p->dump();
  EXPECT_EQ(p->count_out("🟢 Confirmed: "), 0) << p->dump();
  EXPECT_EQ(p->count_out("👋 Headless miner stopped"), 1) << p->dump();
}

}  // namespace
}  // namespace velk::testing
