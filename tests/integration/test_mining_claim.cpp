// Reward claims against the local cluster: one solution at a time, as the
// search hands them over.
#include <algorithm>
#include <string>
#include <vector>

#include "core/anchor/velk_program.h"
#include "core/chain/send.h"
#include "core/flows/balances.h"
#include "core/flows/mining_text.h"
#include "core/solana/programs.h"
#include "mining_fixture.h"

namespace velk::testing {
namespace {

// Sends single claims to the local test cluster and checks their outcome, counters, log lines and
// effect on token balances. A test calls ready() first, which connects a wallet and prepares the
// accounts its claims reuse; solve or non_solution then supplies a nonce and digest for claim_now.
// Tests that must act while a claim is under way submit _claim_reward to the loop themselves and
// set in_flight beforehand. The counters keep adding up within a test, even across
// reporter_->clear(), so expected Counts include the earlier claims.
struct Counts {
  std::uint64_t submitted, accepted, stale, failed;
  bool operator==(const Counts&) const = default;
};
// Lets a failed comparison print the counters by name. The order matches the braces in the tests:
// {1, 0, 0, 1} is one submitted and one failed.
std::ostream& operator<<(std::ostream& os, const Counts& c) {
  return os << "{submitted " << c.submitted << ", accepted " << c.accepted << ", stale " << c.stale << ", failed "
            << c.failed << "}";
}

class ClaimTest : public MiningTest {
 protected:
  // A connected, registered wallet with its token accounts ready.
  void ready(std::uint64_t lamports = 2'000'000'000) {
    connect_new_wallet(lamports);
    // Needs the session that connect_new_wallet has just set up. The log is cleared afterwards, so
    // tests that count lines see only those of their claims.
    acc_ = prepare(session_);
    reporter_->clear();
  }
  ClaimOutcome claim_now(const Solution& s) { return claim(session_, acc_, s); }
  ClaimOutcome claim_solution() { return claim_now(solve(wallet_.pubkey())); }

  // The four counters are loaded one after another, not as one snapshot, so compare them only once
  // the claim has returned.
  Counts counts() const {
    const auto& c = state_->counters;
    return {c.submitted.load(), c.accepted.load(), c.stale.load(), c.failed.load()};
  }

  ClaimAccounts acc_;
};

TEST_F(ClaimTest, AcceptedClaimCarriesTheBudgetAndRefreshesTheBalance) {
  ready();
  const Pubkey token = get_associated_token_address(wallet_.pubkey(), mint());
  struct Case {
    // A setting of 0 means the default, which the first case pins at price 50 and limit 200,000.
    // Other values must reach the transaction unchanged.
    std::uint64_t price_setting, limit_setting;
    std::uint64_t price, limit;
    std::string line;
  };
  const std::vector<Case> cases = {
      {0, 0, 50, 200'000, "⚙️ Compute budget → limit 200,000 CUs, price 50 μ"},
      {5000, 300'000, 5000, 300'000, "⚙️ Compute budget → limit 300,000 CUs, price 5000 μ"},
  };
  std::uint64_t accepted = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    reporter_->clear();
    state_->user_cu_price_micro = c.price_setting;
    state_->user_cu_limit = c.limit_setting;
    const long long before = token_amount(token);
    // Balance and reward are both read before the claim, so the expected amount rests on the
    // reward in force when the claim was made.
    const std::uint64_t reward = reward_units();

    EXPECT_EQ(claim_solution(), ClaimOutcome::Done);
    ++accepted;
    EXPECT_EQ(counts(), (Counts{accepted, accepted, 0, 0})) << reporter_->dump();
    EXPECT_FALSE(state_->in_flight.load());
    EXPECT_EQ(reporter_->count(c.line), 1) << reporter_->dump();
    EXPECT_EQ(reporter_->level_of("🟢 Confirmed: "), "INFO");
    EXPECT_EQ(token_amount(token), before + static_cast<long long>(reward));
    // The balance line was rewritten after the confirmation, with the new amount.
    const std::string line = reporter_->last_label(UiLabel::Balance);
    // Only the text from the first separator on is compared; what stands before it is left open.
    EXPECT_EQ(line.substr(line.find(" | ")), " | VELK: " + six_decimals(before + reward, 6));

    // The transaction holds limit, price and claim_reward, in that order.
    const auto ixs = recorded(signature_after("✅ claim_reward submitted: "));
    // ASSERT, because the lines below index into the vector.
    ASSERT_EQ(ixs.size(), 3u) << reporter_->dump();
    EXPECT_EQ(ixs[0].program, COMPUTE_BUDGET_PROGRAM_ADDRESS);
    EXPECT_EQ(ixs[1].program, COMPUTE_BUDGET_PROGRAM_ADDRESS);
    EXPECT_EQ(ixs[2].program, state_->chain.program_id()->to_base58());
    EXPECT_EQ(ixs[0].data, set_compute_unit_limit(c.limit).data);
    EXPECT_EQ(ixs[1].data, set_compute_unit_price(c.price).data);
  }
}

TEST_F(ClaimTest, StaleSharesAreCountedAsStale) {
  ready();
  struct Case {
    const char* what;
    Solution solution;
    const char* code;
  };
  Solution wrong_digest = solve(wallet_.pubkey());
  wrong_digest.digest[31] ^= 1;  // the program recomputes the digest: 6000
  // Both solutions are made before the first claim. They stay usable because neither is accepted,
  // so no claim here moves the challenge on.
  const std::vector<Case> cases = {
      {"digest of another state", wrong_digest, "6000"},
      {"digest that misses the difficulty", non_solution(wallet_.pubkey()), "6001"},
  };
  std::uint64_t stale = 0;
  auto expect_stale = [&](const Solution& s) {
    reporter_->clear();
    EXPECT_EQ(claim_now(s), ClaimOutcome::Done);
    // The expected count rises by one with each call: 1 and 2 for the two cases, then 3 to 10 for
    // the eight challenges.
    EXPECT_EQ(counts(), (Counts{0, 0, ++stale, 0})) << reporter_->dump();
    EXPECT_EQ(reporter_->level_of("🔁 Stale share (challenge/difficulty changed); continuing"), "INFO")
        << reporter_->dump();
    // A stale share says nothing about the compute budget, so the limit must stay at 0, the
    // default.
    EXPECT_EQ(state_->user_cu_limit.load(), 0u);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_stale(c.solution);
  }
  // At one bit half of all digests meet the difficulty, so a miss chosen
  // against any harder one would often be a solution here.
  set_difficulty(1);
  // Eight challenges make a lucky pass unlikely: if each miss had an even chance of being a
  // solution, all eight would come out stale only once in 256 runs.
  for (char fill : std::string("12345678")) {
    SCOPED_TRACE(std::string("one bit, challenge ") + fill);
    // 64 hex digits make the 32 bytes of a challenge.
    cluster_->call("velkTest_setChallenge", {std::string(64, fill)});
    expect_stale(non_solution(wallet_.pubkey()));
  }
}

TEST_F(ClaimTest, ComputeBudgetEscalationNeverPassesTheCapOrLowersALimit) {
  ready();
  // This cost lies above every limit in the table, so each claim runs out of budget.
  cluster_->call("velkTest_setComputeCost", {"claim_reward", 1'500'000});
  struct Case {
    std::uint64_t user_limit;
    // The setting expected after each claim in turn. A failure doubles the limit used, up to
    // 1,000,000. From 0 the default 200,000 becomes 400,000, then 800,000, then 1,600,000 cut to
    // the cap, where it stays; 300,000 goes to 600,000 and then to the cap.
    std::vector<std::uint64_t> limits;
  };
  const std::vector<Case> cases = {
      {0, {400'000, 800'000, 1'000'000, 1'000'000}},
      {300'000, {600'000, 1'000'000, 1'000'000}},
      {1'200'000, {1'200'000}},  // above the cap: kept, never lowered
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("user limit " + std::to_string(c.user_limit));
    state_->user_cu_limit = c.user_limit;
    // Holds the setting from before the claim, since the "increased" line is due only when the
    // value changes. The second failure at 1,000,000 must log nothing.
    std::uint64_t before = c.user_limit;
    for (const std::uint64_t expected : c.limits) {
      reporter_->clear();
      const auto failed = state_->counters.failed.load();
      EXPECT_EQ(claim_solution(), ClaimOutcome::Done);
      EXPECT_EQ(state_->user_cu_limit.load(), expected) << reporter_->dump();
      EXPECT_EQ(state_->counters.failed.load(), failed + 1);
      const std::string line = "⚠️ CU limit increased to " + with_commas(expected) + " for next attempt.";
      EXPECT_EQ(reporter_->count("CU limit increased"), expected != before ? 1 : 0) << reporter_->dump();
      if (expected != before) {
        EXPECT_EQ(reporter_->level_of(line), "WARN") << reporter_->dump();
      }
      before = expected;
    }
  }
  // All eight claims failed at the send, and a claim counts as submitted only after the send has
  // succeeded.
  EXPECT_EQ(state_->counters.submitted.load(), 0u);
}

TEST_F(ClaimTest, ALimitAppliedDuringTheClaimIsKept) {
  ready();
  cluster_->call("velkTest_setComputeCost", {"claim_reward", 1'500'000});
  // Holds the send open for three seconds, which gives the test time to change the limit in the
  // middle of a claim.
  cluster_->fault({{"method", "sendTransaction"}, {"kind", "delay"}, {"ms", 3000}});
  const Solution s = solve(wallet_.pubkey());
  state_->in_flight = true;
  auto claiming = loop_->submit(_claim_reward(env(), session_, acc_, s.nonce, s.digest));
  // Once this line is out, the claim has settled on 200,000. Changing the setting earlier could
  // let the claim pick up the new value and miss the case under test.
  ASSERT_TRUE(reporter_->wait_for_line("⚙️ Compute budget → limit 200,000 CUs"));
  state_->user_cu_limit = 350'000;  // the user applies a limit while the send waits
  EXPECT_EQ(claiming.get(std::chrono::seconds(60)), ClaimOutcome::Done);
  // Escalating from the 200,000 in use would have stored 400,000. The user's newer value wins,
  // though the claim itself still counts as failed.
  EXPECT_EQ(state_->user_cu_limit.load(), 350'000u);
  EXPECT_FALSE(reporter_->has("CU limit increased")) << reporter_->dump();
  EXPECT_EQ(state_->counters.failed.load(), 1u);
}

TEST_F(ClaimTest, AFailureThatIsNeitherStaleNorBudgetLeavesTheLimit) {
  ready();
  cluster_->call("velkTest_finishMining", {true});  // claim_reward now fails with 6002
  EXPECT_EQ(claim_solution(), ClaimOutcome::Done);
  EXPECT_EQ(counts(), (Counts{0, 0, 0, 1})) << reporter_->dump();
  EXPECT_EQ(reporter_->level_of("❌ claim send error: "), "ERROR");
  // Its logs name the Compute Budget program, as every claim's do; that alone is no budget failure.
  EXPECT_TRUE(reporter_->has("Program ComputeBudget111111111111111111111111111111 invoke [1]")) << reporter_->dump();
  EXPECT_TRUE(reporter_->has("6002")) << reporter_->dump();
  // Had the failure been taken for a budget problem, this would now be 400,000.
  EXPECT_EQ(state_->user_cu_limit.load(), 0u);
  EXPECT_FALSE(reporter_->has("CU limit increased"));
}

TEST_F(ClaimTest, TooLittleSolSendsNothing) {
  ready();
  struct Case {
    std::uint64_t lamports;
    ClaimOutcome outcome;
    Counts counts;
  };
  // The two rows sit on either side of the threshold: 5,000,000 lamports are enough, one less is
  // not. The failed count of 1 in the second row is carried over from the first.
  const std::vector<Case> cases = {
      {4'999'999, ClaimOutcome::InsufficientBalance, {0, 0, 0, 1}},
      {5'000'000, ClaimOutcome::Done, {1, 1, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lamports) + " lamports");
    reporter_->clear();
    cluster_->call("velkTest_setAccount", {wallet_.pubkey().to_base58(), {{"lamports", c.lamports}}});
    // Reset after the balance is set and right before the claim, so the sendTransaction count
    // below belongs to this claim alone.
    cluster_->reset_stats();
    EXPECT_EQ(claim_solution(), c.outcome);
    EXPECT_EQ(counts(), c.counts) << reporter_->dump();
    EXPECT_EQ(cluster_->requests("sendTransaction"), c.outcome == ClaimOutcome::Done ? 1 : 0);
    EXPECT_EQ(reporter_->count("❌ Insufficient SOL for fees"), c.outcome == ClaimOutcome::Done ? 0 : 1);
    // The flag must be released on the early exit too, not only after a send.
    EXPECT_FALSE(state_->in_flight.load());
  }
  EXPECT_EQ(reporter_->level_of("🟢 Confirmed: "), "INFO");
}

TEST_F(ClaimTest, AnUnconfirmedClaimFailsAndLeavesTheBalanceLine) {
  ready();
  cluster_->fault({{"method", "sendTransaction"}, {"kind", "neverLand"}});
  const Solution s = solve(wallet_.pubkey());
  state_->in_flight = true;
  auto claiming = loop_->submit(_claim_reward(env(), session_, acc_, s.nonce, s.digest));
  // The blocks may advance only after the send. Done earlier, the claim could fetch a newer
  // blockhash that has not yet expired.
  ASSERT_TRUE(reporter_->wait_for_line("✅ claim_reward submitted: "));
  cluster_->call("velkTest_advanceBlocks", {200});  // past the blockhash's last valid height
  EXPECT_EQ(claiming.get(std::chrono::seconds(90)), ClaimOutcome::Done);
  // One claim appears in two counters: the send went through, then the confirmation failed.
  EXPECT_EQ(counts(), (Counts{1, 0, 0, 1})) << reporter_->dump();
  EXPECT_EQ(reporter_->level_of("⚠️ Tx likely expired or not landed in time"), "ERROR");
  EXPECT_TRUE(reporter_->label_history(UiLabel::Balance).empty());
}

TEST_F(ClaimTest, ANodeThatStopsAnsweringCannotHoldTheClaim) {
  ready();
  // A hung balance check ends at the per-call limit.
  config().claim_call_limit = std::chrono::milliseconds(1000);
  // Given without a count, the fault hits a single call, so the balance check of the second claim
  // below gets its answer.
  cluster_->fault({{"method", "getBalance"}, {"kind", "hang"}});
  EXPECT_EQ(claim_solution(), ClaimOutcome::Done);
  EXPECT_EQ(counts(), (Counts{0, 0, 0, 1})) << reporter_->dump();
  EXPECT_TRUE(reporter_->has("❌ claim send error: Balance check timed out")) << reporter_->dump();

  // A confirmation whose every poll hangs ends at the confirmation's limit,
  // long before the polls' own time-outs (each of them 15 s) would end it.
  reporter_->clear();
  // Raised again so that the confirmation limit is clearly the shorter of the two and must be what
  // ends the second claim.
  config().claim_call_limit = std::chrono::seconds(15);
  config().claim_confirm_limit = std::chrono::milliseconds(1500);
  cluster_->fault({{"method", "sendTransaction"}, {"kind", "neverLand"}});
  // A count of -1 keeps the fault in place for every poll, however many the confirmation makes.
  for (const char* m : {"getSignatureStatuses", "getBlockHeight", "getTransaction"})
    cluster_->fault({{"method", m}, {"kind", "hang"}, {"count", -1}});
  EXPECT_EQ(claim_solution(), ClaimOutcome::Done);
  EXPECT_EQ(counts(), (Counts{1, 0, 0, 2})) << reporter_->dump();
  EXPECT_TRUE(reporter_->has("⚠️ Tx likely expired or not landed in time")) << reporter_->dump();
  // Faults with count -1 do not run out, so they have to be removed before the cluster is used
  // again.
  cluster_->clear_faults();
}

TEST_F(ClaimTest, ALockedReferrersTokenAccountIsCreatedBeforeTheClaim) {
  ready();
  const Keypair referrer = funded_wallet();
  const Pubkey referrer_token = get_associated_token_address(referrer.pubkey(), mint());
  // token_amount returns -1 for an account that does not exist, which sets it apart from an empty
  // one with 0.
  ASSERT_EQ(token_amount(referrer_token), -1);
  // The referrer is locked on-chain for this wallet.
  std::vector<Instruction> ixs;
  ixs.push_back(program().instruction(
      "set_referrer", ojson{{"referrer", referrer.pubkey().to_base58()}},
      NamedAccounts{{"miner_data", get_miner_data_pda(program().program_id(), wallet_.pubkey())},
                    {"miner", wallet_.pubkey()},
                    {"system_program", system_program_id()}}));
  ASSERT_TRUE(run(send_and_confirm(ctx(wallet_), std::move(ixs), config().confirm)).confirmed);
  // The lock was made on-chain after ready() had prepared the session, so the local state is
  // brought in line by hand.
  state_->referrer.set(ReferrerState{referrer.pubkey(), true});

  const std::uint64_t reward = reward_units();
  EXPECT_EQ(claim_solution(), ClaimOutcome::Done);
  EXPECT_EQ(counts(), (Counts{1, 1, 0, 0})) << reporter_->dump();
  const auto lines = reporter_->messages();
  // This looks for the whole line, while the search for the budget line compares only its
  // beginning, as rfind with position 0 can match nowhere else.
  const auto created = std::find(lines.begin(), lines.end(), "🔧 ATA created: " + referrer_token.to_base58());
  const auto budget = std::find_if(lines.begin(), lines.end(), [](const std::string& m) {
    return m.rfind("⚙️ Compute budget", 0) == 0;
  });
  ASSERT_NE(created, lines.end()) << reporter_->dump();
  EXPECT_LT(created, budget);
  // The referrer gets a tenth of the reward in token units, rounded down: 25 units would give 2.
  EXPECT_EQ(token_amount(referrer_token), static_cast<long long>(reward / 10));
}

}  // namespace
}  // namespace velk::testing
