// Mining through two nodes of the local cluster while the first one goes
// away, drowns in 429s or falls behind: mining goes on through the second,
// every accepted claim is one block of the chain (none counted twice), and
// no log line names a URL's path or query.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "mining_fixture.h"

namespace velk::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Where real nodes keep their API keys.
const std::string kKeyPath = "/rpc/SECRET-PATH?api-key=SECRET-KEY";

class NodeFailoverTest : public MiningTest {
 protected:
  void SetUp() override {
    MiningTest::SetUp();
    config().rpc.max_retries = 2;
    config().rpc.node_check_every = 500ms;
    config().rpc.node_wait = 3s;
    // The program's own pacing, so the figures are what a miner sees.
    config().refresh_every = FlowConfig{}.refresh_every;
    config().confirm = FlowConfig{}.confirm;
    wallet_ = funded_wallet(20'000'000'000);
  }
  void TearDown() override {
    MiningTest::TearDown();
    for (const auto& m : reporter_->messages()) EXPECT_EQ(m.find("SECRET"), std::string::npos) << m;
  }

  struct AddedNode {
    int port = 0;
    std::string url;
    std::string label() const { return "127.0.0.1:" + std::to_string(port); }
  };
  AddedNode add_node() {
    const auto n = cluster_->call("velkTest_addNode");
    return {n.at("port").get<int>(), n.at("url").get<std::string>() + kKeyPath};
  }
  std::string main_label() const { return "127.0.0.1:" + std::to_string(cluster_->port()); }

  // The wallet connected through `urls`, as the connection routine makes its
  // client: the moves reach the recorder.
  void connect_through(const std::string& urls) {
    auto client = std::make_shared<RpcClient>(loop_->executor(), urls, config().rpc, env().sink());
    state_->chain.set_wallet(std::make_shared<const Keypair>(wallet_), wallet_.pubkey());
    state_->chain.set_client(client);
    state_->chain.set_provider(true);
    session_ = state_->chain.session();
    load_program_for(env(), *session_);
    state_->wallet_connected = true;
  }
  std::uint64_t block_count() {
    const auto n = chain_state().at("blockCount");
    return n.is_string() ? std::stoull(n.get<std::string>()) : n.get<std::uint64_t>();
  }
  std::uint64_t accepted() const { return state_->counters.accepted.load(); }
  bool accepted_beyond(std::uint64_t n, std::chrono::milliseconds limit) {
    return wait_for([&] { return accepted() > n; }, limit);
  }
  // Every accepted claim is one block on chain: none was counted twice, none lost.
  void expect_each_claim_once(std::uint64_t blocks_before) {
    stop_run();
    EXPECT_EQ(block_count() - blocks_before, accepted()) << reporter_->dump();
    EXPECT_EQ(state_->counters.found.load(),
              accepted() + state_->counters.stale.load() + state_->counters.failed.load())
        << reporter_->dump();
  }
  std::string switched(const std::string& from, const std::string& to) const {
    return "🔀 Switched node: " + from + " → " + to;
  }
};

// The first node killed mid-run, several times over: the time from the
// kill to the first claim accepted through the second node.
TEST_F(NodeFailoverTest, MiningGoesOnThroughTheSecondNodeWhenTheFirstIsKilled) {
  constexpr int kRuns = 5;
  std::vector<double> seconds;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    reporter_->clear();
    const AddedNode first = add_node();
    connect_through(first.url + "," + cluster_->url() + kKeyPath);
    const std::uint64_t blocks_before = block_count();
    start_run();
    ASSERT_TRUE(accepted_beyond(0, 60s)) << reporter_->dump();
    EXPECT_EQ(session_->client->current_node(), first.label());
    // Let the kill land anywhere in the search or a claim.
    std::this_thread::sleep_for(std::chrono::milliseconds(137 * run));
    const auto killed = Clock::now();
    cluster_->call("velkTest_nodeAway", {first.port});
    // The first claim sent after the move, through the second node, accepted.
    const std::string moved = switched(first.label(), main_label());
    std::string through_second;
    const bool claimed = wait_for(
        [&] {
          bool after_move = false;
          for (const auto& m : reporter_->messages()) {
            if (m == moved) after_move = true;
            const std::string sent = "✅ claim_reward submitted: ";
            if (after_move && through_second.empty() && m.rfind(sent, 0) == 0) through_second = m.substr(sent.size());
            if (!through_second.empty() && m == "🟢 Confirmed: " + through_second) return true;
          }
          return false;
        },
        10s);
    ASSERT_TRUE(claimed) << reporter_->dump();
    seconds.push_back(std::chrono::duration<double>(Clock::now() - killed).count());
    EXPECT_EQ(session_->client->current_node(), main_label());
    EXPECT_EQ(reporter_->count(moved), 1) << reporter_->dump();
    EXPECT_EQ(reporter_->level_of("🔀 Switched node: "), "INFO");
    // The claims go on.
    ASSERT_TRUE(accepted_beyond(accepted(), 30s)) << reporter_->dump();
    expect_each_claim_once(blocks_before);
  }
  std::vector<double> sorted = seconds;
  std::sort(sorted.begin(), sorted.end());
  std::string all;
  for (double s : seconds) all += " " + std::to_string(s).substr(0, 5);
  std::printf("[ figure ] kill of the first node to the first claim accepted through the second: median %.3f s "
              "over %d runs (each:%s)\n",
              sorted[sorted.size() / 2], kRuns, all.c_str());
  EXPECT_LT(sorted[sorted.size() / 2], 10.0);
}

// A 429 storm on the first node: past its retries the requests go on to the
// second, and so do the claims.
TEST_F(NodeFailoverTest, A429StormMovesTheMiningToTheSecondNode) {
  const AddedNode first = add_node();
  connect_through(first.url + "," + cluster_->url());
  const std::uint64_t blocks_before = block_count();
  start_run();
  ASSERT_TRUE(accepted_beyond(0, 60s)) << reporter_->dump();
  cluster_->fault({{"method", "*"}, {"kind", "http"}, {"status", 429}, {"count", -1}, {"port", first.port}});
  const std::uint64_t before = accepted();
  ASSERT_TRUE(accepted_beyond(before + 1, 30s)) << reporter_->dump();
  EXPECT_EQ(session_->client->current_node(), main_label());
  EXPECT_EQ(reporter_->count(switched(first.label(), main_label())), 1) << reporter_->dump();
  // The first node rests: its slot reads may try it, the requests do not.
  const auto requests_on_first = [&] { return cluster_->call("velkTest_nodes").at(0).at("requests").get<int>(); };
  const int on_first = requests_on_first();
  const auto from = Clock::now();
  ASSERT_TRUE(accepted_beyond(accepted() + 1, 30s)) << reporter_->dump();
  const double periods = std::chrono::duration<double>(Clock::now() - from) / config().rpc.node_check_every;
  const int reads = static_cast<int>(periods) + 2;
  EXPECT_LE(requests_on_first() - on_first, reads * (1 + config().rpc.max_retries))
      << "a resting node was asked for more than its slot reads";
  expect_each_claim_once(blocks_before);
}

// The first node falls far behind: the second node's slot reads show it, and
// the client moves on.
TEST_F(NodeFailoverTest, AFirstNodeFarBehindIsLeftForTheSecond) {
  const AddedNode first = add_node();
  connect_through(first.url + "," + cluster_->url());
  const std::uint64_t blocks_before = block_count();
  start_run();
  ASSERT_TRUE(accepted_beyond(0, 60s)) << reporter_->dump();
  // 40 slots behind is within bounds.
  cluster_->call("velkTest_nodeBehind", {first.port, 40});
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(session_->client->current_node(), first.label());
  EXPECT_FALSE(reporter_->has("🔀 Switched node: ")) << reporter_->dump();
  cluster_->call("velkTest_nodeBehind", {first.port, 200});
  ASSERT_TRUE(reporter_->wait_for_line(switched(first.label(), main_label()), 10s)) << reporter_->dump();
  EXPECT_EQ(session_->client->current_node(), main_label());
  ASSERT_TRUE(accepted_beyond(accepted(), 30s)) << reporter_->dump();
  expect_each_claim_once(blocks_before);
}

}  // namespace
}  // namespace velk::testing
