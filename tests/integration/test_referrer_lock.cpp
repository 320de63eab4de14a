// The one-time referrer lock and its failure rules.
#include "ops_fixture.h"

#include "core/flows/referrer_lock.h"

namespace velk::testing {
namespace {

// Runs _lock_referrer_onchain against the test cluster and checks what it leaves behind in three
// places: the instructions recorded on the cluster, the messages and events at the reporter, and
// the session's own view in state_->referrer. Most tests begin with miner(), so that the reporter
// and the cluster's counts hold only what the lock itself did. While ref_locked is true a further
// call sends nothing; once state_->referrer is cleared, the lock has to be learned from the chain
// again. The tests that use restored_last() expect LockRestore as the closing event, whether the
// lock succeeded, was skipped or failed.
class ReferrerLock : public OpsTest {
 protected:
  // A registered, connected wallet.
  Keypair miner() {
    // Registration comes before the two resets, so its messages, events and sends cannot be taken
    // for those of the lock.
    connect_new_wallet();
    run(_ensure_registered(env(), session_, state_->chain.program()));
    reporter_->clear();
    cluster_->reset_stats();
    return wallet_;
  }
  // Only the last event counts, so a LockRestore followed by another event gives false. An empty
  // list gives false too, before back() is reached.
  bool restored_last() const {
    const auto events = reporter_->events();
    return !events.empty() && events.back().what == UiEvent::LockRestore;
  }
};

TEST_F(ReferrerLock, LocksOnceAndShowsTheLockedState) {
  const Keypair kp = miner();
  const Pubkey referrer = Keypair::generate().pubkey();
  run(_lock_referrer_onchain(env(), referrer));
  const std::string sig = signature_after("✅ set_referrer submitted: ");
  ASSERT_FALSE(sig.empty()) << reporter_->dump();
  EXPECT_EQ(reporter_->level_of("🔒 Referrer locked on-chain: " + referrer.to_base58()), "INFO") << reporter_->dump();
  EXPECT_TRUE(state_->referrer.get().ref_locked);
  EXPECT_EQ(state_->referrer.get().onchain_referrer, referrer);
  EXPECT_GE(reporter_->event_count(UiEvent::UpdateRefUi), 1);
  EXPECT_TRUE(restored_last());
  // The referral count alone, with the miners not counted yet.
  EXPECT_EQ(reporter_->last_label(UiLabel::Miners), "Miners (registered): ? | Your referrals: 0");

  // Without fee settings the transaction is set_referrer alone.
  const auto ixs = recorded(sig);
  ASSERT_EQ(ixs.size(), 1u);
  EXPECT_EQ(ixs[0].program, program().program_id().to_base58());
  const Discriminator d = instruction_discriminator("set_referrer");
  // The data is an 8-byte discriminator followed directly by the referrer's raw key bytes, with
  // nothing after them.
  EXPECT_EQ(Bytes(ixs[0].data.begin(), ixs[0].data.begin() + 8), Bytes(d.begin(), d.end()));
  EXPECT_EQ(Bytes(ixs[0].data.begin() + 8, ixs[0].data.end()), Bytes(referrer.bytes.begin(), referrer.bytes.end()));

  // Known as locked: the task skips.
  reporter_->clear();
  // The first lock did send a transaction, so without this reset the check for zero sends would
  // count it.
  cluster_->reset_stats();
  run(_lock_referrer_onchain(env(), Keypair::generate().pubkey()));
  EXPECT_TRUE(reporter_->has("ℹ️ Referrer already locked; skipping.")) << reporter_->dump();
  EXPECT_EQ(sends(), 0);
  EXPECT_TRUE(restored_last());
}

TEST_F(ReferrerLock, FeeSettingsComeBeforeSetReferrer) {
  struct Case {
    std::uint64_t limit, price;
    std::vector<Bytes> budget;  // the compute-budget instructions' data, in order
  };
  // Tag byte 2, then the limit as a little-endian u32: 0x000493E0 = 300,000.
  const Bytes limit_300k{2, 0xE0, 0x93, 0x04, 0x00};  // 300,000
  // Tag byte 3, then the price as a little-endian u64; 5000 is 0x1388, so its bytes start 88 13.
  Bytes price_5000{3};
  const Bytes p = u64_le(5000);
  price_5000.insert(price_5000.end(), p.begin(), p.end());
  const std::vector<Case> cases = {
      {300000, 5000, {limit_300k, price_5000}},
      {300000, 0, {limit_300k}},  // a limit raised by a claim, no price set
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit) + ", price " + std::to_string(c.price));
    // The lock is one-time per wallet, so each case needs a fresh registered one.
    miner();
    state_->user_cu_limit = c.limit;
    state_->user_cu_price_micro = c.price;
    run(_lock_referrer_onchain(env(), Keypair::generate().pubkey()));
    const auto ixs = recorded(signature_after("✅ set_referrer submitted: "));
    // The budget instructions plus set_referrer itself: three for the first case, two for the
    // second.
    ASSERT_EQ(ixs.size(), c.budget.size() + 1) << reporter_->dump();
    for (std::size_t i = 0; i < c.budget.size(); ++i) {
      EXPECT_EQ(ixs[i].program, std::string(COMPUTE_BUDGET_PROGRAM_ADDRESS));
      EXPECT_EQ(ixs[i].data, c.budget[i]);
    }
    EXPECT_EQ(ixs.back().program, program().program_id().to_base58());
    EXPECT_TRUE(state_->referrer.get().ref_locked);
    // A ref_locked left true makes the call skip without sending, so the next case must not
    // inherit it.
    state_->referrer.clear();
  }
}

TEST_F(ReferrerLock, AReferrerSetEarlierIsReadBackAsLocked) {
  const Keypair kp = miner();
  const Pubkey first = Keypair::generate().pubkey();
  run(_lock_referrer_onchain(env(), first));
  ASSERT_TRUE(state_->referrer.get().ref_locked) << reporter_->dump();
  // This session does not know (say, another copy of the program locked it).
  state_->referrer.clear();
  // The first lock left its own LockRestore and log lines, which could otherwise satisfy the
  // checks on the second call.
  reporter_->clear();
  run(_lock_referrer_onchain(env(), Keypair::generate().pubkey()));
  EXPECT_EQ(reporter_->level_of("ℹ️ Referrer is already locked on-chain."), "INFO") << reporter_->dump();
  EXPECT_FALSE(reporter_->has("❌"));
  EXPECT_TRUE(state_->referrer.get().ref_locked);
  // The second call asked for a different key; the state must hold the one read from the chain,
  // not the one requested.
  EXPECT_EQ(state_->referrer.get().onchain_referrer, first);
  EXPECT_TRUE(restored_last());
}

// The text "16004" contains "6004", so a plain search of the error text for the already-set code
// would match here although the real error is 6003. The lock must then be reported as failed and
// stay unlocked.
TEST_F(ReferrerLock, AFailureWhoseLogsHold6004IsNoAlreadySet) {
  const Keypair kp = miner();
  // The program's own units show in its logs: "consumed 16004 of ...".
  cluster_->call("velkTest_setComputeCost", {"set_referrer", 16004});
  // The program refuses the wallet itself as its referrer (6003).
  run(_lock_referrer_onchain(env(), kp.pubkey()));
  // Takes the first failure line, or an empty string if there is none, which the assertion below
  // turns into a test failure.
  const std::string line = [&] {
    for (const auto& m : reporter_->messages())
      if (m.rfind("❌ set_referrer failed: ", 0) == 0) return m;
    return std::string();
  }();
  ASSERT_FALSE(line.empty()) << reporter_->dump();
  // Guards the premise: without a 6004 in the text the remaining checks would prove nothing.
  EXPECT_NE(line.find("6004"), std::string::npos) << "the case needs a 6004 in the text: " << line;
  EXPECT_NE(line.find("Custom(6003)"), std::string::npos) << line;
  EXPECT_FALSE(reporter_->has("already locked")) << reporter_->dump();
  EXPECT_FALSE(state_->referrer.get().ref_locked);
  EXPECT_TRUE(restored_last());
}

TEST_F(ReferrerLock, AnUnfundedWalletAsksForFundingOfTheConnectedWallet) {
  const Keypair kp = Keypair::generate();  // never funded
  connect_directly(kp);
  run(_lock_referrer_onchain(env(), Keypair::generate().pubkey()));
  EXPECT_EQ(reporter_->level_of("❌ Transaction failed: wallet likely unfunded for fees. Fund ~0.1 SOL and retry."),
            "ERROR")
      << reporter_->dump();
  const auto events = reporter_->events();
  ASSERT_GE(events.size(), 2u);
  // The funding prompt comes right before the closing LockRestore, and its argument is the
  // connected wallet, not the referrer.
  EXPECT_EQ(events[events.size() - 2].what, UiEvent::ShowUnfunded);
  EXPECT_EQ(events[events.size() - 2].arg, kp.pubkey().to_base58());
  EXPECT_TRUE(restored_last());
  EXPECT_FALSE(state_->referrer.get().ref_locked);
}

TEST_F(ReferrerLock, ATokenAccountIsRefusedAsReferrer) {
  const Keypair kp = miner();
  const Keypair other = funded_wallet(100'000'000);
  const Pubkey account =
      Pubkey::from_base58(cluster_->call("velkTest_mintTo", {other.pubkey().to_base58(), 1}).get<std::string>());
  // Counting restarts after the funding and the mint, so sends() covers the lock attempt alone.
  cluster_->reset_stats();
  run(_lock_referrer_onchain(env(), account));
  const auto events = reporter_->events();
  ASSERT_GE(events.size(), 2u);
  // miner() cleared the reporter, so the refusal is the first event of the lock.
  EXPECT_EQ(events[0].what, UiEvent::InvalidReferrer);
  EXPECT_EQ(events[0].arg, "Referrer " + account.to_base58() + " is a token account, not a wallet address");
  EXPECT_EQ(sends(), 0);
  EXPECT_TRUE(restored_last());
  EXPECT_FALSE(state_->referrer.get().ref_locked);
}

// In an automatic mode without a price applied by hand, the lock carries the
// percentile of the recent fees over its miner-data account.
TEST_F(ReferrerLock, AnAutomaticModePricesTheLockFromItsMinerDataFees) {
  miner();
  cluster_->call("velkTest_feeMarket", {{{"samples", {100, 200, 300, 400}}, {"floor", 0}}});
  state_->fee_mode = 3;  // Automatic — High
  run(_lock_referrer_onchain(env(), Keypair::generate().pubkey()));
  // Set back before the assertions, since a failing ASSERT returns from the test at once.
  state_->fee_mode = 0;
  const auto ixs = recorded(signature_after("✅ set_referrer submitted: "));
  // The price and set_referrer, with no limit instruction. Of the samples 100, 200, 300 and 400,
  // this mode is expected to pick 300.
  ASSERT_EQ(ixs.size(), 2u) << reporter_->dump();
  EXPECT_EQ(ixs[0].data, set_compute_unit_price(300).data);
  const auto stats = cluster_->call("velkTest_busyStats");
  const Pubkey miner_data = get_miner_data_pda(program().program_id(), wallet_.pubkey());
  // The latest fee query must name exactly one account, the miner-data address derived from the
  // program and this wallet.
  EXPECT_EQ(stats.at("feeQueries").back(), nlohmann::json::array({miner_data.to_base58()}));
}

}  // namespace
}  // namespace velk::testing
