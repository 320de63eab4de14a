// Re-sending a transaction's bytes while its confirmation waits, against the
// test cluster's lost sends.
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "chain_fixture.h"
#include "core/chain/rebroadcast.h"
#include "core/chain/send.h"
#include "core/solana/programs.h"
#include "quick_timing.h"

namespace velk::testing {
namespace {

// Stage 1 long enough for several re-sends.
ConfirmTiming resend_timing() { return quick_timing(40); }

RebroadcastTiming every_100ms() { return RebroadcastTiming{std::chrono::milliseconds(100)}; }

class RebroadcastTest : public ChainTest {
 protected:
  template <typename Pred>
  static bool wait_until(Pred pred, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  // The sends the cluster saw since the reset.
  std::vector<nlohmann::json> send_log() {
    const auto stats = cluster_->call("velkTest_busyStats");
    return stats.at("sendLog").get<std::vector<nlohmann::json>>();
  }
};

// The first send is lost; then what happens to the re-sends decides how many
// it takes.
TEST_F(RebroadcastTest, ATransactionLandsThroughItsReSends) {
  struct Case {
    const char* name;
    std::vector<nlohmann::json> resend_faults;
    int sends;
    std::size_t reached;  // sends that reached the cluster's send handler
  };
  const std::vector<Case> cases = {
      {"second send lands", {}, 2, 2},
      {"second send lost too", {{{"method", "sendTransaction"}, {"kind", "neverLand"}}}, 3, 3},
      {"second send refused",
       {{{"method", "sendTransaction"}, {"kind", "rpcError"}, {"code", -32005}, {"message", "node busy"}}},
       3, 2},
  };
  const Keypair wallet = funded_wallet();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cluster_->call("velkTest_reset");
    LogRecorder rec;
    const ChainContext c_ctx{*client_, wallet, rec.sink()};
    const Pubkey to = Keypair::generate().pubkey();
    cluster_->fault({{"method", "sendTransaction"}, {"kind", "neverLand"}});
    SentTransaction sent = run(send_instructions(c_ctx, {system_transfer(wallet.pubkey(), to, 1'000'000)}));
    for (const auto& f : c.resend_faults) cluster_->fault(f);
    const Landing landing = run(confirm_rebroadcasting(c_ctx, sent.wire, sent.signature,
                                                       sent.last_valid_block_height, resend_timing(), every_100ms()));
    EXPECT_TRUE(landing.confirmed);
    EXPECT_TRUE(landing.landed);
    EXPECT_FALSE(landing.expired);
    EXPECT_EQ(landing.sends, c.sends);
    EXPECT_EQ(lamports(to), 1'000'000u);  // landed once
    const auto log = send_log();
    ASSERT_EQ(log.size(), c.reached);
    // The first send with preflight, every re-send without and with no retries of the node's own.
    EXPECT_FALSE(log.front().at("skipPreflight").get<bool>());
    for (std::size_t i = 1; i < log.size(); ++i) {
      EXPECT_TRUE(log[i].at("skipPreflight").get<bool>());
      EXPECT_EQ(log[i].at("maxRetries"), 0);
    }
    for (const auto& e : log) EXPECT_EQ(e.at("signature").get<std::string>(), sent.signature);
    EXPECT_EQ(rec.level_of("DEBUG: sends of " + sent.signature + ": " + std::to_string(c.sends)), "DEBUG")
        << rec.dump();
    // A re-send's own failure is no news for the user.
    EXPECT_EQ(rec.level_of("node busy"), c.reached < static_cast<std::size_t>(c.sends) ? "DEBUG" : "") << rec.dump();
    for (const auto& [line, level] : rec.lines()) EXPECT_EQ(level, "DEBUG") << line;
  }
}

// Every copy lost: the wait ends at the expiry with no status, the re-sends
// stop there, and every copy was the very same transaction.
TEST_F(RebroadcastTest, AllSendsLostEndsExpiredWithOneSignature) {
  const Keypair wallet = funded_wallet();
  cluster_->call("velkTest_setSlotTime", {0});
  cluster_->call("velkTest_dropSends", {{{"rate", 1}, {"seed", 3}}});
  const Pubkey to = Keypair::generate().pubkey();
  SentTransaction sent = run(send_instructions(ctx(wallet), {system_transfer(wallet.pubkey(), to, 1'000'000)}));
  auto waiting = loop_->submit(confirm_rebroadcasting(ctx(wallet), sent.wire, sent.signature,
                                                      sent.last_valid_block_height, resend_timing(), every_100ms()));
  ASSERT_TRUE(wait_until([&] { return send_log().size() >= 3; }));
  cluster_->call("velkTest_advanceBlocks", {200});
  const Landing landing = waiting.get(60s);
  EXPECT_FALSE(landing.confirmed);
  EXPECT_FALSE(landing.landed);
  EXPECT_TRUE(landing.expired);
  const auto sends = send_log().size();
  EXPECT_EQ(static_cast<std::size_t>(landing.sends), sends);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(send_log().size(), sends);  // nothing more after the end
  std::set<std::string> signatures;
  for (const auto& e : send_log()) signatures.insert(e.at("signature").get<std::string>());
  EXPECT_EQ(signatures, std::set<std::string>{sent.signature});
  EXPECT_EQ(lamports(to), 0u);
}

// The recipe every caller uses re-sends at its own pace of 2 s.
TEST_F(RebroadcastTest, SendAndConfirmReSendsEveryTwoSeconds) {
  const Keypair wallet = funded_wallet();
  const Pubkey to = Keypair::generate().pubkey();
  cluster_->fault({{"method", "sendTransaction"}, {"kind", "neverLand"}});
  const auto start = std::chrono::steady_clock::now();
  const auto out = run(send_and_confirm(ctx(wallet), {system_transfer(wallet.pubkey(), to, 2'000'000)}));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(out.confirmed);
  EXPECT_EQ(lamports(to), 2'000'000u);
  EXPECT_EQ(send_log().size(), 2u);
  EXPECT_GE(took, 2s);
}

}  // namespace
}  // namespace velk::testing
