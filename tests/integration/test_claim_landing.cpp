// What becomes of a claim whose transaction is lost, refused or lands with an
// error: the mark of its challenge, a rebuilt transaction, the search going on.
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "core/solana/programs.h"
#include "mining_fixture.h"

namespace velk::testing {
namespace {

class ClaimLandingTest : public MiningTest {
 protected:
  void ready() {
    connect_new_wallet();
    acc_ = prepare(session_);
    reporter_->clear();
    config().confirm.status_interval = std::chrono::milliseconds(50);
  }
  Bytes challenge() { return from_hex(chain_state().at("challenge").get<std::string>()); }
  // A claim of `s` as the search hands it over: its challenge marked first.
  ClaimOutcome claim_marked(const Solution& s) {
    state_->set_last_submitted_challenge(challenge());
    return claim(session_, acc_, s);
  }
  std::vector<std::string> submitted_signatures() const {
    std::vector<std::string> out;
    const std::string prefix = "✅ claim_reward submitted: ";
    for (const auto& m : reporter_->messages())
      if (m.rfind(prefix, 0) == 0) out.push_back(m.substr(prefix.size()));
    return out;
  }

  ClaimAccounts acc_;
};

// A claim that never landed gives its challenge back; one that landed
// (accepted, stale, or recorded with an error) keeps it.
TEST_F(ClaimLandingTest, OnlyAClaimThatNeverLandedReleasesItsChallenge) {
  ready();
  struct Case {
    const char* name;
    std::vector<nlohmann::json> faults;
    bool solution;  // else a digest the program refuses (of another state)
    bool released;
  };
  const nlohmann::json busy = {{"method", "sendTransaction"}, {"kind", "rpcError"}, {"code", -32005},
                               {"message", "node busy"}};
  const nlohmann::json lost = {{"method", "sendTransaction"}, {"kind", "neverLand"}, {"count", -1}};
  const nlohmann::json unchecked = {{"method", "sendTransaction"}, {"kind", "landWithoutPreflight"}};
  const std::vector<Case> cases = {
      {"refused by the node", {busy}, true, true},
      {"every copy lost", {lost}, true, true},
      {"landed with an error", {unchecked}, false, false},
      {"stale at preflight", {}, false, false},
      {"accepted", {}, true, false},
  };
  config().claim_confirm_limit = std::chrono::milliseconds(1500);
  std::uint8_t flip = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reporter_->clear();
    cluster_->clear_faults();
    for (const auto& f : c.faults) cluster_->fault(f);
    const Bytes before = challenge();
    Solution s = solve(wallet_.pubkey());
    // A bit of its own per case: no two cases send the same transaction.
    if (!c.solution) s.digest[31] ^= static_cast<std::uint8_t>(1u << (flip++ % 8));
    EXPECT_EQ(claim_marked(s), ClaimOutcome::Done);
    const std::optional<Bytes> mark = state_->last_submitted_challenge();
    EXPECT_EQ(mark.has_value(), !c.released) << reporter_->dump();
    if (!c.released && mark) {
      EXPECT_EQ(*mark, before);
    }
    EXPECT_FALSE(state_->in_flight.load());
  }
  cluster_->clear_faults();
}

// After a claim that never landed, the very next solution of the same
// challenge is claimed, and accepted.
TEST_F(ClaimLandingTest, AFailedClaimIsFollowedByAClaimOfTheSameChallenge) {
  connect_new_wallet();
  prepare(session_);
  reporter_->clear();
  const std::string first = chain_state().at("challenge").get<std::string>();
  cluster_->fault({{"method", "sendTransaction"}, {"kind", "rpcError"}, {"code", -32002},
                   {"message", "Transaction simulation failed: Insufficient funds for fee"}});
  start_run();
  ASSERT_TRUE(wait_for([&] { return state_->counters.accepted.load() >= 1; }, 120s)) << reporter_->dump();
  stop_run();
  const auto& c = state_->counters;
  EXPECT_GE(c.found.load(), 2u);
  EXPECT_GE(c.failed.load(), 1u);
  EXPECT_TRUE(reporter_->has("❌ claim send error: Transaction simulation failed: Insufficient funds for fee"));
  // The accepted claim was the first challenge's: no "Challenge updated" came between.
  const auto lines = reporter_->messages();
  std::size_t failed_at = lines.size(), confirmed_at = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (failed_at == lines.size() && lines[i].find("Insufficient funds for fee") != std::string::npos) failed_at = i;
    if (confirmed_at == lines.size() && lines[i].rfind("🟢 Confirmed: ", 0) == 0) confirmed_at = i;
  }
  ASSERT_LT(failed_at, confirmed_at) << reporter_->dump();
  for (std::size_t i = failed_at; i < confirmed_at; ++i)
    EXPECT_EQ(lines[i].find("🔗 Challenge updated"), std::string::npos) << lines[i];
  EXPECT_NE(chain_state().at("challenge").get<std::string>(), first);
}

// A claim whose blockhash expired before any status came is built again with
// a new blockhash while its challenge is current, and not when it moved on.
TEST_F(ClaimLandingTest, AnExpiredUnseenClaimIsRebuiltOnlyWhileItsChallengeIsCurrent) {
  ready();
  for (const bool move : {false, true}) {
    SCOPED_TRACE(move ? "challenge moved on" : "challenge current");
    state_->counters.reset();
    reporter_->clear();
    cluster_->call("velkTest_setSlotTime", {0});
    cluster_->fault({{"method", "sendTransaction"}, {"kind", "neverLand"}, {"count", -1}});
    const Solution s = solve(wallet_.pubkey());
    state_->set_last_submitted_challenge(challenge());
    state_->in_flight = true;
    auto claiming = loop_->submit(_claim_reward(env(), session_, acc_, s.nonce, s.digest));
    ASSERT_TRUE(reporter_->wait_for_line("✅ claim_reward submitted: "));
    cluster_->clear_faults();
    if (move) cluster_->call("velkTest_setChallenge", {std::string(64, 'b')});
    cluster_->call("velkTest_advanceBlocks", {200});
    EXPECT_EQ(claiming.get(std::chrono::seconds(90)), ClaimOutcome::Done);
    const auto sigs = submitted_signatures();
    const auto& c = state_->counters;
    EXPECT_EQ(c.submitted.load(), 1u);
    if (move) {
      EXPECT_EQ(sigs.size(), 1u) << reporter_->dump();
      EXPECT_EQ(c.failed.load(), 1u);
      EXPECT_EQ(c.accepted.load(), 0u);
    } else {
      ASSERT_EQ(sigs.size(), 2u) << reporter_->dump();
      EXPECT_NE(sigs[0], sigs[1]);
      EXPECT_EQ(c.accepted.load(), 1u) << reporter_->dump();
      EXPECT_EQ(c.failed.load(), 0u);
      EXPECT_TRUE(reporter_->has("🟢 Confirmed: " + sigs[1]));
      // The first never landed, so only one of the two versions could.
      EXPECT_TRUE(cluster_->call("getSignatureStatuses", {{sigs[0]}}).at("value").at(0).is_null());
    }
    cluster_->call("velkTest_reset");
  }
}

// An accepted claim has moved the State on: it is read at once, not at the
// refresh loop's next tick (here ten minutes away), so claims follow each
// other as fast as solutions come.
TEST_F(ClaimLandingTest, AnAcceptedClaimHasTheStateReadAtOnce) {
  connect_new_wallet();
  config().refresh_every = std::chrono::minutes(10);
  start_run();
  ASSERT_TRUE(wait_for([&] { return state_->counters.accepted.load() >= 3; }, 120s)) << reporter_->dump();
  stop_run();
  EXPECT_GE(reporter_->count("🔗 Challenge updated: "), 2) << reporter_->dump();
  EXPECT_EQ(state_->counters.stale.load(), 0u);
}


// A node that refuses every claim, with solutions found at once: each refused
// claim gives its challenge back, so without a pause the search would claim
// again at once, round after round. The claims in a row that never landed
// are spaced by pauses that grow to their bound, and a landed claim ends the row.
TEST_F(ClaimLandingTest, ClaimsANodeRefusesAreSpacedByGrowingBoundedPauses) {
  connect_new_wallet();
  prepare(session_);
  reporter_->clear();
  set_difficulty(8);
  cluster_->fault({{"method", "sendTransaction"}, {"kind", "rpcError"}, {"code", -32005}, {"message", "node busy"},
                   {"count", -1}});
  start_run();
  ASSERT_TRUE(wait_for([&] { return state_->counters.failed.load() >= 1; }, 60s)) << reporter_->dump();
  const std::uint64_t at_start = state_->counters.failed.load();
  const auto period = std::chrono::seconds(3);
  std::this_thread::sleep_for(period);
  const std::uint64_t in_period = state_->counters.failed.load() - at_start;
  // The most claims the pauses leave room for in the period, however quick
  // everything else is: the pauses after claims at_start, at_start + 1, ...
  std::uint64_t room = 0;
  SteadyDuration paused = SteadyDuration::zero();
  for (std::uint64_t n = at_start;; ++n) {
    paused += unlanded_claim_pause(n, config().claim_unlanded_pause, config().claim_unlanded_pause_max);
    if (paused > period) break;
    ++room;
  }
  EXPECT_LE(in_period, room + 1) << reporter_->dump();
  EXPECT_GE(in_period, 2u) << "the refusals went on through the period";

  // The pauses announced: from the second refusal on, doubling to the bound.
  std::vector<std::string> announced;
  const std::string tail = " claims in a row did not land; next claim in ";
  for (const auto& m : reporter_->messages()) {
    const auto at = m.find(tail);
    if (m.rfind("⏳ ", 0) == 0 && at != std::string::npos) announced.push_back(m.substr(at + tail.size()));
  }
  ASSERT_GE(announced.size(), 4u) << reporter_->dump();
  EXPECT_EQ(std::vector<std::string>(announced.begin(), announced.begin() + 4),
            (std::vector<std::string>{"0.2 s", "0.4 s", "0.8 s", "0.8 s"}));
  EXPECT_EQ(reporter_->level_of("⏳ 2 claims in a row did not land; next claim in 0.2 s"), "WARN");
  EXPECT_FALSE(reporter_->has("⏳ 1 claims")) << "no pause after a single refusal";

  // The node answers again: a claim lands and the row is over.
  cluster_->clear_faults();
  ASSERT_TRUE(wait_for([&] { return state_->counters.accepted.load() >= 1; }, 60s)) << reporter_->dump();
  // The row ends once the accepted claim has ended.
  EXPECT_TRUE(wait_for([&] { return state_->counters.unlanded_in_row.load() == 0; }, 30s))
      << state_->counters.unlanded_in_row.load();
  stop_run();
}

}  // namespace
}  // namespace velk::testing
