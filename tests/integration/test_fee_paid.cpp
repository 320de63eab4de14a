// The fee each landed transaction paid, read back from the chain's record of
// it: the "💸 Fee paid" line of every kind of send, and the statistics of a
// run holding only the fees of that run's claims.
#include <functional>
#include <string>
#include <vector>

#include "core/flows/fees_auto.h"
#include "core/flows/referrer_lock.h"
#include "core/flows/registration.h"
#include "core/flows/transfers.h"
#include "mining_fixture.h"

namespace velk::testing {
namespace {

constexpr std::string_view kFeeLine = "💸 Fee paid: ";

class FeePaidTest : public MiningTest {
 protected:
  // meta.fee of the chain's record of `signature`.
  std::uint64_t chain_fee(const std::string& signature) {
    const auto tx = cluster_->call("getTransaction", {signature, {{"encoding", "json"}, {"commitment", "confirmed"},
                                                                  {"maxSupportedTransactionVersion", 0}}});
    EXPECT_FALSE(tx.is_null()) << signature;
    return tx.is_null() ? 0 : tx.at("meta").at("fee").get<std::uint64_t>();
  }
  // The amounts of the fee lines so far, in lamports, read back from their text.
  std::vector<std::uint64_t> fee_lines() const {
    std::vector<std::uint64_t> out;
    for (const auto& m : reporter_->messages()) {
      if (m.rfind(kFeeLine, 0) != 0) continue;
      const std::string amount = m.substr(kFeeLine.size(), m.size() - kFeeLine.size() - std::string(" SOL").size());
      EXPECT_EQ(m.substr(m.size() - 4), " SOL") << m;
      out.push_back(parse_amount(amount, 9));
    }
    return out;
  }
  bool fee_lines_reach(std::size_t n) {
    return wait_for([&] { return fee_lines().size() >= n; }, 30s);
  }
};

// Each kind of send logs the fee it paid once it landed, at INFO, and the
// amount is the chain's own fee for that transaction to the lamport. A price
// is set, so the claim and the lock pay a priority fee above the base fee.
TEST_F(FeePaidTest, EverySendLogsTheFeeTheChainCharged) {
  connect_new_wallet();
  cluster_->call("velkTest_mintTo", {wallet_.pubkey().to_base58(), 5'000'000});
  const ClaimAccounts acc = prepare(session_);
  state_->user_cu_price_micro = 20'000;
  struct Case {
    const char* name;
    std::string submitted;  // the prefix of the line naming the signature
    std::function<void()> send;
  };
  const Pubkey someone = Keypair::generate().pubkey();
  const std::vector<Case> cases = {
      {"claim", "✅ claim_reward submitted: ",
       [&] { EXPECT_EQ(claim(session_, acc, solve(wallet_.pubkey())), ClaimOutcome::Done); }},
      {"SOL transfer", "✅ SOL transfer submitted: ",
       [&] { run(_send_sol(env(), someone.to_base58(), 1'000'000)); }},
      {"VELK transfer", "✅ VELK transfer submitted: ",
       [&] { run(_send_velk(env(), someone.to_base58(), 250'000)); }},
      {"referrer lock", "✅ set_referrer submitted: ", [&] { run(_lock_referrer_onchain(env(), someone)); }},
  };
  std::uint64_t claim_fee = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reporter_->clear();
    c.send();
    const std::string signature = signature_after(c.submitted);
    ASSERT_FALSE(signature.empty()) << reporter_->dump();
    ASSERT_TRUE(fee_lines_reach(1)) << reporter_->dump();
    const std::uint64_t fee = chain_fee(signature);
    EXPECT_EQ(fee_lines(), std::vector<std::uint64_t>{fee}) << reporter_->dump();
    EXPECT_EQ(reporter_->level_of(kFeeLine), "INFO");
    if (std::string_view(c.name) == "claim") claim_fee = fee;
    if (std::string_view(c.name) == "claim" || std::string_view(c.name) == "referrer lock") {
      EXPECT_GT(fee, 5000u);  // the base fee and the priority fee of the price set
    }
  }
  // Only the claim's fee is the mining statistics'.
  EXPECT_EQ(state_->counters.fee_lamports.load(), claim_fee);
  state_->user_cu_price_micro = 0;
}

// A fee read is slow to answer (the node has no record at first) and the
// next run's counts start meanwhile: its fee is logged but stays out of the
// new run's total, which counts its own claim alone.
TEST_F(FeePaidTest, ALateFeeReadStaysOutOfTheNextRunsTotal) {
  connect_new_wallet();
  const ClaimAccounts acc = prepare(session_);
  reporter_->clear();
  state_->counters.reset();
  // The read's first two looks find nothing: its line comes about a second late.
  cluster_->fault({{"method", "getTransaction"}, {"kind", "rpcError"}, {"code", -32009}, {"message", "not yet"},
                   {"count", 2}});
  ASSERT_EQ(claim(session_, acc, solve(wallet_.pubkey())), ClaimOutcome::Done);
  const std::string first = signature_after("✅ claim_reward submitted: ");
  ASSERT_FALSE(first.empty()) << reporter_->dump();
  EXPECT_TRUE(fee_lines().empty()) << "the read answered before the faults were used up";
  state_->counters.reset();  // the next run starts
  ASSERT_TRUE(fee_lines_reach(1)) << reporter_->dump();
  EXPECT_EQ(state_->counters.fee_lamports.load(), 0u);

  reporter_->clear();
  ASSERT_EQ(claim(session_, acc, solve(wallet_.pubkey())), ClaimOutcome::Done);
  const std::string second = signature_after("✅ claim_reward submitted: ");
  ASSERT_TRUE(fee_lines_reach(1)) << reporter_->dump();
  EXPECT_EQ(state_->counters.fee_lamports.load(), chain_fee(second));
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace velk::testing
