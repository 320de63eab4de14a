// The search with four hashing threads against the local cluster.
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/solana/programs.h"
#include "mining_fixture.h"

namespace velk::testing {
namespace {

using namespace std::chrono_literals;

class ThreadedSearchTest : public MiningTest {
 protected:
  void SetUp() override {
    MiningTest::SetUp();
    set_difficulty(8);
    connect_new_wallet();
    state_->mining_threads = 4;
  }
  // Threads of this process: the hashing threads show up here while they run.
  static int process_threads() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
  }
};

TEST_F(ThreadedSearchTest, ClaimsEachChallengeOnceAndStopEndsEveryThread) {
  prepare(session_);
  const int threads_before = process_threads();
  start_run();
  ASSERT_TRUE(reporter_->wait_for_line(" on 4 thread(s)")) << reporter_->dump();
  EXPECT_TRUE(reporter_->has("⛏️ Hashing with ")) << reporter_->dump();
  ASSERT_TRUE(wait_for([&] { return state_->counters.accepted.load() >= 2; }, 120s)) << reporter_->dump();
  EXPECT_GE(process_threads(), threads_before + 4);

  stop_run();  // the cancellation lands in the task's wait; the pool is joined on the way out
  EXPECT_TRUE(reporter_->has("🛑 Mining loop cancelled")) << reporter_->dump();
  EXPECT_EQ(process_threads(), threads_before);
  const std::uint64_t attempts = state_->counters.attempts.load();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(state_->counters.attempts.load(), attempts);  // nobody hashes on

  const auto& c = state_->counters;
  // One claim per solution handed over, one outcome per claim, and every claim
  // was for a different challenge (each accepted claim moves the challenge on).
  EXPECT_EQ(c.found.load(), c.accepted.load() + c.stale.load() + c.failed.load()) << reporter_->dump();
  EXPECT_EQ(reporter_->count("🎉 Nonce found! "), static_cast<int>(c.found.load()));
  EXPECT_EQ(c.stale.load(), 0u) << reporter_->dump();
  EXPECT_GT(token_amount(get_associated_token_address(wallet_.pubkey(), mint())), 0);
}

TEST_F(ThreadedSearchTest, AChallengeChangeReachesEveryThreadBeforeTheNextClaim) {
  prepare(session_);
  cluster_->reset_stats();
  // The first claim lands but fails (its budget runs out), so its challenge stays claimed.
  cluster_->call("velkTest_setComputeCost", {"claim_reward", 1'000'000});
  cluster_->fault({{"method", "sendTransaction"}, {"kind", "landWithoutPreflight"}});
  start_run();
  ASSERT_TRUE(reporter_->wait_for_line("⚠️ Tx likely expired or not landed in time")) << reporter_->dump();
  cluster_->call("velkTest_setComputeCost", {"claim_reward", 30'000});
  const std::uint64_t after = state_->counters.attempts.load();
  ASSERT_TRUE(wait_for([&] { return state_->counters.attempts.load() > after + 200'000; })) << reporter_->dump();
  EXPECT_EQ(state_->counters.found.load(), 1u);  // many solutions, all for the claimed challenge
  EXPECT_EQ(cluster_->requests("sendTransaction"), 1);

  // A new challenge: the next claim is for it, and no solution of the old one is claimed.
  cluster_->call("velkTest_setChallenge", {std::string(64, 'c')});
  ASSERT_TRUE(wait_for([&] { return state_->counters.accepted.load() >= 1; }, 120s)) << reporter_->dump();
  // Read once the run is over: a running search may have found the next
  // solution before its claim is counted.
  stop_run();
  EXPECT_EQ(state_->counters.stale.load(), 0u) << reporter_->dump();
  EXPECT_EQ(state_->counters.found.load(), state_->counters.accepted.load() + 1) << reporter_->dump();
}

// The refresh loop writes a reading far more often than the task looks at its
// threads here, and each reading repeats challenge, difficulty and block: the
// threads keep their job, so the solutions they queue meanwhile are claimed.
TEST_F(ThreadedSearchTest, AReadingThatRepeatsTheInputsKeepsTheHashingJob) {
  config().refresh_every = 1ms;
  config().thread_poll = 40ms;
  prepare(session_);
  start_run();
  ASSERT_TRUE(wait_for([&] { return state_->state_version.load() > 20; })) << reporter_->dump();
  ASSERT_TRUE(wait_for([&] { return state_->counters.accepted.load() >= 1; }, 60s)) << reporter_->dump();
  stop_run();
  EXPECT_EQ(state_->counters.stale.load(), 0u) << reporter_->dump();
  EXPECT_EQ(state_->counters.found.load(), state_->counters.accepted.load() + state_->counters.failed.load())
      << reporter_->dump();
}

}  // namespace
}  // namespace velk::testing
