// Mining runs against the local cluster: the search with its claims and the
// chain state refresh beside it.
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "core/anchor/velk_program.h"
#include "core/solana/programs.h"
#include "mining_fixture.h"

namespace velk::testing {
namespace {

using namespace std::chrono_literals;

class SearchTest : public MiningTest {
 protected:
  std::uint64_t attempts() const { return state_->counters.attempts.load(); }
  int lines_with(std::string_view text) const { return reporter_->count(text); }
};

TEST_F(SearchTest, MinesAndClaimsEveryNewChallengeOnce) {
  connect_new_wallet();
  const Pubkey token = get_associated_token_address(wallet_.pubkey(), mint());
  start_run();
  ASSERT_TRUE(wait_for([&] { return state_->counters.accepted.load() >= 2; }, 120s)) << reporter_->dump();
  stop_run();
  EXPECT_TRUE(reporter_->has("🛑 Mining loop cancelled")) << reporter_->dump();

  const auto& c = state_->counters;
  // Every solution handed to a claim ended in one outcome; each was logged once.
  EXPECT_EQ(c.found.load(), c.accepted.load() + c.stale.load() + c.failed.load()) << reporter_->dump();
  EXPECT_EQ(lines_with("🎉 Nonce found! "), static_cast<int>(c.found.load()));
  EXPECT_EQ(lines_with("🧮 Difficulty: 8 bits"), 1);
  EXPECT_GE(lines_with("🔗 Challenge updated: "), 1);
  EXPECT_GT(token_amount(token), 0);
  EXPECT_EQ(reporter_->last_label(UiLabel::Balance).find("VELK: 0.000000"), std::string::npos)
      << reporter_->last_label(UiLabel::Balance);
  const std::string status = reporter_->last_label(UiLabel::Status);
  EXPECT_TRUE(std::regex_match(status, std::regex(R"(Block: \d+ \| Era: \d+ \| Reward: \d+\.\d{6} VELK \| Difficulty: 8 bits .*)")))
      << status;
  // The nonce line names the attempts made so far.
  EXPECT_TRUE(std::regex_search(reporter_->dump(), std::regex(R"(🎉 Nonce found! \d+ \(Attempts: \d+\))")));
  EXPECT_EQ(reporter_->level_of("❌ Miner crash"), "");
}

TEST_F(SearchTest, ASolvedChallengeIsClaimedOnceUntilItChanges) {
  connect_new_wallet();
  prepare(session_);  // registered, token accounts made: the next send is the claim's
  cluster_->reset_stats();
  // The first claim lands but fails (its budget runs out), so the challenge stays as it was.
  cluster_->call("velkTest_setComputeCost", {"claim_reward", 1'000'000});
  cluster_->fault({{"method", "sendTransaction"}, {"kind", "landWithoutPreflight"}});
  start_run();
  ASSERT_TRUE(reporter_->wait_for_line("⚠️ Tx likely expired or not landed in time")) << reporter_->dump();
  cluster_->call("velkTest_setComputeCost", {"claim_reward", 30'000});
  // Many more solutions of the same challenge come by (difficulty 8: one in 256).
  const std::uint64_t after_claim = attempts();
  ASSERT_TRUE(wait_for([&] { return attempts() > after_claim + 100'000; })) << reporter_->dump();
  EXPECT_EQ(state_->counters.found.load(), 1u);
  EXPECT_EQ(cluster_->requests("sendTransaction"), 1);
  // Nobody served the statistics request (no GUI here): it stayed the only one.
  EXPECT_EQ(reporter_->event_count(UiEvent::RefreshStats), 1);
  // Once the GUI has served it, the next skipped solution asks again, once.
  state_->stats_refresh_pending = false;
  ASSERT_TRUE(wait_for([&] { return reporter_->event_count(UiEvent::RefreshStats) == 2; }));

  // A new challenge allows the next claim.
  cluster_->call("velkTest_setChallenge", {std::string(64, 'a')});
  ASSERT_TRUE(wait_for([&] { return state_->counters.accepted.load() >= 1; }, 120s)) << reporter_->dump();
  EXPECT_GE(state_->counters.found.load(), 2u);
  EXPECT_TRUE(reporter_->has("🔗 Challenge updated: " + std::string(64, 'a') + " | Difficulty: 8 bits"))
      << reporter_->dump();
}

TEST_F(SearchTest, ModeLinesFollowTheDifficultyModeAcrossRuns) {
  connect_new_wallet();
  set_difficulty(60);
  start_run();
  ASSERT_TRUE(reporter_->wait_for_line("🧮 Difficulty: 60 bits")) << reporter_->dump();
  set_difficulty(300);
  ASSERT_TRUE(reporter_->wait_for_line("🧮 Difficulty: 300 (raw target)")) << reporter_->dump();
  EXPECT_TRUE(reporter_->wait_for_line("⚙️ Difficulty changed: 60 → 300 bits"));
  set_difficulty(61);
  ASSERT_TRUE(reporter_->wait_for_line("🧮 Difficulty: 61 bits")) << reporter_->dump();
  set_difficulty(62);  // the same mode: the refresh loop logs the change, the search nothing
  ASSERT_TRUE(reporter_->wait_for_line("⚙️ Difficulty changed: 61 → 62 bits")) << reporter_->dump();
  const std::uint64_t seen = attempts();
  ASSERT_TRUE(wait_for([&] { return attempts() > seen; }));
  EXPECT_EQ(lines_with("🧮 Difficulty: "), 3) << reporter_->dump();
  stop_run();

  // A later run in the same mode logs no mode line; its first cycle no change either.
  start_run();
  ASSERT_TRUE(wait_for([&] { return attempts() > 0; })) << reporter_->dump();
  EXPECT_EQ(lines_with("🧮 Difficulty: "), 3) << reporter_->dump();
  EXPECT_EQ(lines_with("⚙️ Difficulty changed: "), 3);
}

TEST_F(SearchTest, ProgressLinesComeAtMultiplesOf5000) {
  connect_new_wallet();
  set_difficulty(60);
  config().progress_every = 100ms;
  start_run();
  ASSERT_TRUE(wait_for([&] { return lines_with("💡 Attempts: ") >= 3; })) << reporter_->dump();
  ASSERT_TRUE(wait_for([&] { return reporter_->last_label(UiLabel::Status).find(" | Expected Solve ≈ ") != std::string::npos; }));
  stop_run();
  const std::regex progress(R"(💡 Attempts: (\d+)k)");
  std::uint64_t last = 0;
  for (const auto& m : reporter_->messages()) {
    std::smatch match;
    if (!std::regex_match(m, match, progress)) continue;
    const std::uint64_t k = std::stoull(match[1]);
    EXPECT_EQ(k % 5, 0u) << m;
    EXPECT_GT(k, last) << m;
    last = k;
  }
  EXPECT_GT(state_->hashrate.load(), 0.0);
  EXPECT_EQ(reporter_->level_of("💡 Attempts: "), "INFO");
}

TEST_F(SearchTest, NoChallengeOrDifficultyMeansNoAttempts) {
  connect_new_wallet();
  set_difficulty(0);
  start_run();
  ASSERT_TRUE(wait_for([&] { return reporter_->label_history(UiLabel::Status).size() >= 3; })) << reporter_->dump();
  EXPECT_EQ(attempts(), 0u);
  EXPECT_EQ(lines_with("🧮 Difficulty"), 0);
  set_difficulty(60);
  ASSERT_TRUE(wait_for([&] { return attempts() > 0; })) << reporter_->dump();
}

TEST_F(SearchTest, MiningEndedOnTheFirstCycle) {
  connect_new_wallet();
  cluster_->call("velkTest_finishMining", {true});
  start_run();
  ASSERT_TRUE(search_ended()) << reporter_->dump();
  EXPECT_FALSE(search_->error());
  EXPECT_EQ(attempts(), 0u);
  EXPECT_TRUE(state_->state_ready.load());
  EXPECT_TRUE(state_->force_stop_active.load());
  EXPECT_EQ(reporter_->mining_end_count(MiningEnd::Cause::EndedOnChain), 1);
  EXPECT_FALSE(reporter_->last_label(UiLabel::Status).empty());
  EXPECT_TRUE(reporter_->has("🏁 Mining stopped: jackpot mined, no further rewards."));
  // The refresh loop ends by itself after its last pause.
  auto refresh = state_->refresh_future();
  ASSERT_TRUE(refresh);
  EXPECT_TRUE(refresh->wait_for(30s));
  const auto lines = reporter_->messages();
  const auto ended = std::find(lines.begin(), lines.end(), "🏁 Mining has ended on-chain. Final reward paid.");
  ASSERT_NE(ended, lines.end()) << reporter_->dump();
  EXPECT_NE(std::find(ended, lines.end(), "✅ Mining completed. All controls unlocked."), lines.end());
  EXPECT_EQ(lines_with("🛑 Mining loop cancelled"), 0);
}

TEST_F(SearchTest, MiningEndedWhileHashing) {
  connect_new_wallet();
  set_difficulty(60);
  start_run();
  ASSERT_TRUE(wait_for([&] { return attempts() > 0; })) << reporter_->dump();
  cluster_->call("velkTest_finishMining", {true});
  ASSERT_TRUE(search_ended()) << reporter_->dump();
  EXPECT_FALSE(search_->error());
  EXPECT_TRUE(reporter_->has("🏁 Mining stopped: jackpot mined, no further rewards."));
  EXPECT_EQ(reporter_->mining_end_count(MiningEnd::Cause::EndedOnChain), 1);
}

TEST_F(SearchTest, AStopInsideTheSetUpLeavesNoRefreshLoop) {
  // A new wallet: the set-up registers it and makes its token account, slowly.
  connect_new_wallet();
  cluster_->fault({{"method", "getAccountInfo"}, {"kind", "delay"}, {"ms", 300}, {"count", -1}});
  start_run();
  stop_run();
  EXPECT_TRUE(reporter_->has("🛑 Mining loop cancelled")) << reporter_->dump();
  EXPECT_FALSE(state_->refresh_future());
  EXPECT_TRUE(reporter_->label_history(UiLabel::Status).empty());

  // The run ends while its cancellation is still on the way: the set-up
  // starts no refresh loop for it and the search ends by itself.
  cluster_->clear_faults();
  reporter_->clear();
  start_run();
  state_->current_run = 0;
  ASSERT_TRUE(search_ended()) << reporter_->dump();
  EXPECT_TRUE(reporter_->has("🛑 Mining loop cancelled")) << reporter_->dump();
  EXPECT_FALSE(state_->refresh_future());
  EXPECT_TRUE(reporter_->label_history(UiLabel::Status).empty());
}

TEST_F(SearchTest, ARefreshLoopEndsWhenItsRunIsOver) {
  connect_new_wallet();
  auto program = state_->chain.program();
  const Pubkey state_pda = get_state_pda(program->program_id());

  // Started for a run that is no longer current: ends without a cycle.
  state_->current_run = 8;
  auto late = loop_->submit(_refresh_loop(env(), program, state_pda, 7));
  EXPECT_TRUE(late.wait_for(30s));
  EXPECT_TRUE(reporter_->label_history(UiLabel::Status).empty());

  // A current run's loop reads; the next run makes it end by itself, uncancelled.
  auto current = loop_->submit(_refresh_loop(env(), program, state_pda, 8));
  ASSERT_TRUE(wait_for([&] { return !reporter_->label_history(UiLabel::Status).empty(); }));
  state_->current_run = 9;
  EXPECT_TRUE(current.wait_for(30s));
  EXPECT_FALSE(current.error());

  // A Start right after a Stop: the first run's refresh loop ends.
  set_difficulty(60);
  start_run();
  ASSERT_TRUE(wait_for([&] { return attempts() > 0; })) << reporter_->dump();
  auto first = state_->refresh_future();
  ASSERT_TRUE(first);
  stop_run();
  start_run();
  EXPECT_TRUE(first->wait_for(30s));
  ASSERT_TRUE(wait_for([&] { return attempts() > 0 && state_->refresh_future().has_value(); }));
  EXPECT_FALSE(state_->refresh_future()->done());
}

TEST_F(SearchTest, RefreshLogsChangesAcrossAFailedCycle) {
  connect_new_wallet();
  auto program = state_->chain.program();
  const Pubkey state_pda = get_state_pda(program->program_id());
  state_->current_run = 5;
  auto refresh = loop_->submit(_refresh_loop(env(), program, state_pda, 5));
  ASSERT_TRUE(wait_for([&] { return reporter_->label_history(UiLabel::Status).size() >= 2; }));
  // The first cycles of a loop log no change.
  EXPECT_EQ(lines_with("🔗 Challenge updated"), 0);
  state_->set_last_submitted_challenge(Bytes(32, 1));

  // A failing cycle, then a new challenge and difficulty.
  cluster_->fault({{"method", "getAccountInfo"}, {"kind", "rpcError"}, {"code", -32005}, {"message", "behind"}, {"count", 2}});
  ASSERT_TRUE(reporter_->wait_for_line("⚠️ Refresh error: ")) << reporter_->dump();
  EXPECT_EQ(reporter_->level_of("⚠️ Refresh error: "), "ERROR");
  const std::string challenge = std::string(62, '0') + "ff";
  cluster_->call("velkTest_setChallenge", {challenge});
  set_difficulty(9);
  ASSERT_TRUE(reporter_->wait_for_line("🔗 Challenge updated: " + challenge + " | Difficulty: 9 bits")) << reporter_->dump();
  EXPECT_TRUE(reporter_->wait_for_line("⚙️ Difficulty changed: 8 → 9 bits"));
  EXPECT_FALSE(state_->last_submitted_challenge());
  state_->current_run = 0;
  EXPECT_TRUE(refresh.wait_for(30s));
}

TEST_F(SearchTest, AFailedSetUpIsACrash) {
  connect_new_wallet();
  config().idl_path = "/nonexistent/velk.json";
  start_run();
  ASSERT_TRUE(search_ended()) << reporter_->dump();
  EXPECT_EQ(reporter_->mining_end_count(MiningEnd::Cause::Crashed), 1);
  const std::string dump = reporter_->dump();
  EXPECT_EQ(reporter_->level_of("❌ Miner crash: Cannot open IDL file /nonexistent/velk.json"), "ERROR") << dump;
  EXPECT_NE(dump.find("\n  at _mine_loop, set-up: program load"), std::string::npos) << dump;
  EXPECT_FALSE(reporter_->has("🛑 Mining loop cancelled"));
}

}  // namespace
}  // namespace velk::testing
