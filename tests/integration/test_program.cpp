// The mining program's instructions sent through the recipe: registration,
// a claim with a nonce actually mined, the referrer lock, and the failure
// texts that later code sorts by substring.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "chain_fixture.h"
#include "core/anchor/borsh.h"
#include "core/chain/ata.h"
#include "core/chain/send.h"
#include "core/pow/pow.h"
#include "core/solana/programs.h"

namespace velk::testing {
namespace {

// Sends the mining program's instructions to the local cluster and checks the balances, account
// data or failure text that result. The fixture's builders turn wallets and solutions into
// instructions; tests pass these to send_and_confirm when they should land and to send_failure
// when they should be refused. A claim needs a fixed order: set the difficulty, read the state,
// mine against that state, then send. The solution is tied to the challenge and block count it was
// mined for, so an accepted claim makes it stale.
struct Solution {
  std::uint64_t nonce = 0;
  Hash32 digest{};
};

class ProgramTest : public ChainTest {
 protected:
  Pubkey program_id() { return program().program_id(); }
  Pubkey miner_data(const Pubkey& wallet) { return get_miner_data_pda(program_id(), wallet); }

  // The wallet is passed as "user" here but as "miner" in claim_ix and set_referrer_ix; the
  // account names go with each instruction. The null argument means that the instruction takes no
  // arguments.
  Instruction register_ix(const Pubkey& wallet) {
    return program().instruction("register_user", nullptr,
                                 {{"miner_data", miner_data(wallet)},
                                  {"state", get_state_pda(program_id())},
                                  {"user", wallet},
                                  {"system_program", system_program_id()}});
  }

  // Without a referrer token the miner's own token account fills that slot, so the instruction
  // carries the same nine accounts either way.
  Instruction claim_ix(const Pubkey& wallet, const Solution& s, const Pubkey& miner_token,
                       std::optional<Pubkey> referrer_token = std::nullopt) {
    // The digest is passed as a JSON array of numbers, one per byte, not as text.
    ojson digest = ojson::array();
    for (auto b : s.digest) digest.push_back(b);
    // One derived address plays two parts: it owns the token account given as distributor_token
    // and is itself given as distributor_authority.
    const Pubkey distributor = get_distributor_pda(program_id());
    return program().instruction(
        "claim_reward", ojson{{"nonce", s.nonce}, {"digest", digest}},
        {{"miner", wallet},
         {"state", get_state_pda(program_id())},
         {"miner_token", miner_token},
         {"distributor_token", get_associated_token_address(distributor, mint())},
         {"distributor_authority", distributor},
         {"miner_data", miner_data(wallet)},
         {"referrer_token", referrer_token.value_or(miner_token)},
         {"token_program", token_program_id()},
         {"system_program", system_program_id()}});
  }

  // The referrer is an argument in base58, not an account of the instruction, so it needs no
  // account on the chain.
  Instruction set_referrer_ix(const Pubkey& wallet, const Pubkey& referrer) {
    return program().instruction("set_referrer", ojson{{"referrer", referrer.to_base58()}},
                                 {{"miner_data", miner_data(wallet)},
                                  {"miner", wallet},
                                  {"system_program", system_program_id()}});
  }

  // Each call fetches the account anew, so a test can hold one result as "before" and compare it
  // with a later one.
  VelkState state() {
    return velk_state_from_json(run(program().fetch("State", get_state_pda(program_id()))));
  }

  // A registered wallet with its VELK token account.
  std::pair<Keypair, Pubkey> miner() {
    Keypair w = funded_wallet();
    const Pubkey token = run(_ensure_ata(ctx(w), w.pubkey(), mint()));
    // EXPECT is used because the ASSERT macros return without a value, which a function returning
    // a pair cannot do.
    EXPECT_TRUE(run(send_and_confirm(ctx(w), {register_ix(w.pubkey())})).confirmed);
    return {std::move(w), token};
  }

  // Counts nonces up from 0 until one meets the state's difficulty.
  static Solution mine(const VelkState& st, const Pubkey& wallet) {
    // The challenge, wallet and block count are fixed here and only the nonce varies below, so a
    // solution serves this wallet and this state alone.
    const PowContext pow(st.challenge_number, wallet.view(), st.block_count);
    const PowTarget target(static_cast<std::uint64_t>(st.difficulty_high));
    // The loop has no upper bound and ends only on a hit, which is why the tests set a low
    // difficulty before they mine.
    for (std::uint64_t n = 0;; ++n) {
      const Hash32 d = pow.digest(n);
      if (target.accepts(d)) return {n, d};
    }
  }

  // Two budget instructions go first, so the wrapped one has index 2 in the transaction, and
  // failure texts name it by that index.
  std::vector<Instruction> with_budget(Instruction ix, std::uint32_t limit = 200'000) {
    return {set_compute_unit_limit(limit), set_compute_unit_price(50), std::move(ix)};
  }

  // Runs the send without a confirmation step, so the refusal has to come out of send_instructions
  // itself.
  std::string send_failure(const Keypair& wallet, std::vector<Instruction> ixs) {
    return failure_text([&] { run(send_instructions(ctx(wallet), std::move(ixs))); });
  }
};

TEST_F(ProgramTest, RegisterCreatesMinerDataWithoutReferrer) {
  const Keypair w = funded_wallet();
  // The fetch must fail first; otherwise the successful one below would not show that registration
  // created the account.
  EXPECT_THROW(run(program().fetch("MinerData", miner_data(w.pubkey()))), Error);
  const auto out = run(send_and_confirm(ctx(w), {register_ix(w.pubkey())}));
  ASSERT_TRUE(out.confirmed);
  const ojson md = run(program().fetch("MinerData", miner_data(w.pubkey())));
  EXPECT_EQ(miner_data_referrer(md), std::nullopt);
  EXPECT_EQ(md.at("miner").get<std::string>(), w.pubkey().to_base58());

  // Registering again fails inside the System program.
  const std::string err = send_failure(w, {set_compute_unit_price(1), register_ix(w.pubkey())});
  // The price instruction makes this transaction differ from the first registration even under the
  // same blockhash. An exact repeat would have the same signature and be treated as a duplicate
  // instead of being executed.
  EXPECT_NE(err.find("Custom(0)"), std::string::npos) << err;
  EXPECT_NE(err.find("already in use"), std::string::npos) << err;

  const auto listed = run(program().all("MinerData"));
  EXPECT_TRUE(std::any_of(listed.begin(), listed.end(),
                          [&](const DecodedAccount& a) { return a.pubkey == miner_data(w.pubkey()); }));
}

TEST_F(ProgramTest, AMinedClaimPaysTheRewardAndMovesTheChallenge) {
  cluster_->call("velkTest_setDifficulty", {8});
  auto [w, token] = miner();
  const VelkState before = state();
  ASSERT_EQ(before.difficulty_high, 8u);
  const Solution s = mine(before, w.pubkey());
  // Read after miner() has paid for the token account and the registration, so the difference
  // below holds the claim's fee alone.
  const std::uint64_t sol_before = lamports(w.pubkey());
  const auto out = run(send_and_confirm(ctx(w), with_budget(claim_ix(w.pubkey(), s, token))));
  EXPECT_TRUE(out.confirmed);
  // Scales the fixed-point reward down by 10^12 and drops the fraction: 2,500,000,000,000 would
  // give 2. The u128 operand also keeps the product of the two millions from overflowing int.
  const auto reward = static_cast<long long>(before.reward_fp / (u128(1'000'000) * 1'000'000));
  EXPECT_GT(reward, 0);
  EXPECT_EQ(token_amount(token), reward);
  EXPECT_EQ(sol_before - lamports(w.pubkey()), 5000u + 10u);  // 200,000 CUs at 50 micro-lamports
  const VelkState after = state();
  EXPECT_EQ(after.block_count, before.block_count + 1);
  EXPECT_NE(after.challenge_number, before.challenge_number);

  // The same solution again is stale now.
  const std::string err = send_failure(w, with_budget(claim_ix(w.pubkey(), s, token), 200'001));
  // The limit of 200,001 instead of 200,000 makes this a new transaction, so the program judges
  // the old solution again.
  EXPECT_NE(err.find("Custom(6000)"), std::string::npos) << err;
  EXPECT_NE(err.find("InvalidDigest"), std::string::npos) << err;
  EXPECT_NE(err.find("InstructionError(2, Custom(6000))"), std::string::npos) << err;
}

TEST_F(ProgramTest, ClaimFailureTexts) {
  cluster_->call("velkTest_setDifficulty", {6});
  auto [w, token] = miner();
  const VelkState st = state();
  // One solution serves the whole test, because refused claims leave the challenge and block count
  // as they were.
  const Solution good = mine(st, w.pubkey());
  Solution wrong = good;
  wrong.digest[31] ^= 1;  // outside the difficulty test, but not the digest of the nonce

  struct Case {
    const char* name;
    std::uint64_t difficulty;
    Solution solution;
    std::uint32_t cu_cost;  // the program's own compute units
    std::vector<const char*> expected;
  };
  // Each row breaks one thing: a flipped digest bit, a difficulty raised from 6 to 60 after
  // mining, or a cost of 250,000 units against the 200,000 that with_budget allows.
  const std::vector<Case> cases{
      {"wrong digest", 6, wrong, 30'000, {"Custom(6000)", "InvalidDigest", "Error Number: 6000"}},
      {"difficulty raised", 60, good, 30'000, {"Custom(6001)", "InvalidDifficulty"}},
      {"budget exhausted", 6, good, 250'000, {"exceeded CUs", "ComputationalBudgetExceeded"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both settings are made for every row, so none inherits the last one's: the third row needs
    // the difficulty back at 6 after the second used 60.
    cluster_->call("velkTest_setDifficulty", {c.difficulty});
    cluster_->call("velkTest_setComputeCost", {"claim_reward", c.cu_cost});
    const std::string err = send_failure(w, with_budget(claim_ix(w.pubkey(), c.solution, token)));
    for (const char* e : c.expected) EXPECT_NE(err.find(e), std::string::npos) << e << " in:\n" << err;
  }
  // A larger limit gets the expensive claim through.
  cluster_->call("velkTest_setDifficulty", {6});
  // The cost is still 250,000 from the last row, so 400,000 covers it. Success also shows that the
  // refused claims did not use up the solution.
  EXPECT_TRUE(run(send_and_confirm(ctx(w), with_budget(claim_ix(w.pubkey(), good, token), 400'000))).confirmed);
  // Puts the cost back to the figure of the first two rows, so the raised one does not outlast
  // this test.
  cluster_->call("velkTest_setComputeCost", {"claim_reward", 30'000});
}

TEST_F(ProgramTest, FinishedMiningRefusesClaims) {
  cluster_->call("velkTest_setDifficulty", {4});
  auto [w, token] = miner();
  // Mined while mining is still open, so the finished flag is what stands between this solution
  // and a reward.
  const Solution s = mine(state(), w.pubkey());
  cluster_->call("velkTest_finishMining", {true});
  EXPECT_TRUE(state().mining_finished);
  const std::string err = send_failure(w, with_budget(claim_ix(w.pubkey(), s, token)));
  EXPECT_NE(err.find("MiningFinished"), std::string::npos) << err;
}

TEST_F(ProgramTest, ReferrerLocksOnceAndEarnsFromReferredClaims) {
  cluster_->call("velkTest_setDifficulty", {4});
  auto [w, token] = miner();
  auto [referrer, referrer_token] = miner();
  ASSERT_TRUE(run(send_and_confirm(ctx(w), {set_referrer_ix(w.pubkey(), referrer.pubkey())})).confirmed);
  const ojson md = run(program().fetch("MinerData", miner_data(w.pubkey())));
  EXPECT_EQ(miner_data_referrer(md), referrer.pubkey());

  const std::string again =
      send_failure(w, {set_compute_unit_price(7), set_referrer_ix(w.pubkey(), Keypair::generate().pubkey())});
  EXPECT_NE(again.find("6004"), std::string::npos) << again;
  EXPECT_NE(again.find("ReferrerAlreadySet"), std::string::npos) << again;

  const VelkState st = state();
  const Solution s = mine(st, w.pubkey());
  // The referrer's token account has to be passed explicitly; left out, claim_ix would put the
  // miner's own account in its place.
  ASSERT_TRUE(run(send_and_confirm(ctx(w), with_budget(claim_ix(w.pubkey(), s, token, referrer_token)))).confirmed);
  const auto reward = static_cast<long long>(st.reward_fp / (u128(1'000'000) * 1'000'000));
  EXPECT_EQ(token_amount(token), reward);
  // The referrer's tenth comes on top, since the miner still gets the full reward. Integer
  // division rounds it down: a reward of 1,005 would give 100.
  EXPECT_EQ(token_amount(referrer_token), reward / 10);
}

// A key that was never funded has no account on the chain, so the send fails over the fee before
// the registration can run.
TEST_F(ProgramTest, AnUnfundedWalletCannotPayTheFee) {
  const Keypair w = Keypair::generate();
  const std::string err = send_failure(w, {register_ix(w.pubkey())});
  EXPECT_NE(err.find("Attempt to debit an account but found no record of a prior credit"), std::string::npos) << err;
  EXPECT_NE(err.find("AccountNotFound"), std::string::npos) << err;
}

}  // namespace
}  // namespace velk::testing
