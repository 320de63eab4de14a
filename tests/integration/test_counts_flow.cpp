// Miner and referral counts from the program's MinerData listing.
#include "ops_fixture.h"

#include "core/flows/counts.h"

namespace velk::testing {
namespace {

// Runs the miner and referral counting flows against the test cluster, then checks the text of the
// miners label, the stored counts and the log. Each test connects a wallet with connect_directly
// before it starts a flow, since the referral number belongs to the connected wallet. The expected
// miner total is read from the same MinerData listing that the tests then compare with. Failures
// come from faults put on getProgramAccounts, which stay in force until they are cleared. The last
// test leaves the single flows and runs the periodic loop.
class Counts : public OpsTest {
 protected:
  // Every MinerData of the program, whatever other tests in this process made.
  std::uint64_t listed() { return run(program().all("MinerData")).size(); }
  std::string line() const { return reporter_->last_label(UiLabel::Miners); }
};

TEST_F(Counts, CountsMinersAndTheWalletsReferrals) {
  const Keypair me = funded_wallet();
  register_miner(me);
  register_miner(funded_wallet(), me.pubkey());
  register_miner(funded_wallet(), me.pubkey());
  register_miner(funded_wallet());
  register_miner(funded_wallet(), Keypair::generate().pubkey());  // someone else's referral
  connect_directly(me);
  auto program = state_->chain.program();
  const std::uint64_t miners = listed();

  run(_update_miners_and_refs_now(env(), program));
  EXPECT_EQ(line(), "Miners (registered): " + std::to_string(miners) + " | Your referrals: 2");
  {
    std::lock_guard l(state_->counts_mutex);
    EXPECT_EQ(state_->_miners_registered, miners);
    EXPECT_EQ(state_->_last_referral_count, 2u);
  }

  // A failing listing shows the earlier numbers again, not zeros, and logs nothing.
  cluster_->fault({{"method", "getProgramAccounts"}, {"kind", "http"}, {"status", 500}, {"count", -1}});
  reporter_->clear();
  run(_update_miners_and_refs_now(env(), program));
  EXPECT_EQ(line(), "Miners (registered): " + std::to_string(miners) + " | Your referrals: 2");
  EXPECT_TRUE(reporter_->lines().empty()) << reporter_->dump();
  // The referral count alone logs its failure and keeps the line.
  run(_update_my_referral_count(env(), state_->chain.session(), program));
  EXPECT_EQ(reporter_->level_of("⚠️ Referral refresh failed: "), "ERROR") << reporter_->dump();
  EXPECT_EQ(reporter_->label_history(UiLabel::Miners).size(), 1u);
  cluster_->clear_faults();

  // The same referral count writes nothing; a new one writes the line with the stored miners.
  run(_update_my_referral_count(env(), state_->chain.session(), program));
  EXPECT_EQ(reporter_->label_history(UiLabel::Miners).size(), 1u);
  register_miner(funded_wallet(), me.pubkey());
  run(_update_my_referral_count(env(), state_->chain.session(), program));
  // The number of miners is from the earlier count, and the line says so.
  EXPECT_EQ(line(), "Miners (registered): " + std::to_string(miners) + " (counted under 1 min ago) | Your referrals: 3");
}

TEST_F(Counts, TheNodeMatchesTheReferrerAndAllMinersAreListedEveryFewMinutes) {
  const Keypair me = funded_wallet();
  register_miner(me);
  connect_directly(me);
  auto program = state_->chain.program();
  cluster_->call("velkTest_seedMiners",
                 {{{"count", 3000}, {"referrer", me.pubkey().to_base58()}, {"referred", 3}, {"seed", 41}}});
  const std::uint64_t miners = listed();
  ASSERT_GE(miners, 3001u);
  auto listing_bytes = [&] { return cluster_->call("velkTest_stats")["bytes"].value("getProgramAccounts", 0); };

  cluster_->reset_stats();
  run(_update_miners_and_refs_now(env(), program));
  EXPECT_EQ(line(), "Miners (registered): " + std::to_string(miners) + " | Your referrals: 3");
  EXPECT_EQ(cluster_->requests("getProgramAccounts"), 2);
  // Keys only: about 230 bytes an account, where the data made it over 330.
  EXPECT_LT(listing_bytes(), static_cast<int>(miners * 280));

  // Within the few minutes only the referrals are listed: a few keys.
  cluster_->call("velkTest_seedMiners",
                 {{{"count", 5}, {"referrer", me.pubkey().to_base58()}, {"referred", 5}, {"seed", 42}}});
  cluster_->reset_stats();
  run(_update_miners_and_refs_now(env(), program));
  EXPECT_EQ(line(), "Miners (registered): " + std::to_string(miners) + " (counted under 1 min ago) | Your referrals: 8");
  EXPECT_EQ(cluster_->requests("getProgramAccounts"), 1);
  EXPECT_LT(listing_bytes(), 8 * 400);

  // Once the spacing has passed, all miners again, and the line has one age.
  config().miners_count_every = std::chrono::milliseconds(0);
  run(_update_miners_and_refs_now(env(), program));
  EXPECT_EQ(line(), "Miners (registered): " + std::to_string(miners + 5) + " | Your referrals: 8");
}

TEST_F(Counts, AFailedListingOfAllMinersWaitsItsTurnAndTheReferralsGoOn) {
  const Keypair me = funded_wallet();
  register_miner(funded_wallet(), me.pubkey());
  connect_directly(me);
  auto program = state_->chain.program();
  // The first listing (all miners) fails, the referrals' succeeds.
  cluster_->fault({{"method", "getProgramAccounts"}, {"kind", "http"}, {"status", 500}, {"count", 1}});
  run(_update_miners_and_refs_now(env(), program));
  EXPECT_EQ(line(), "Miners (registered): ? | Your referrals: 1");
  cluster_->reset_stats();
  run(_update_miners_and_refs_now(env(), program));
  EXPECT_EQ(cluster_->requests("getProgramAccounts"), 1);
  EXPECT_EQ(line(), "Miners (registered): ? | Your referrals: 1");
}

// With no earlier numbers to fall back on, a failed listing has to read as unknown, not as zero.
TEST_F(Counts, AFailingFirstListingShowsQuestionMarks) {
  connect_directly(funded_wallet());
  cluster_->fault({{"method", "getProgramAccounts"}, {"kind", "http"}, {"status", 500}, {"count", -1}});
  run(_update_miners_and_refs_now(env(), state_->chain.program()));
  EXPECT_EQ(line(), "Miners (registered): ? | Your referrals: ?");
}

TEST_F(Counts, ReferralsOfOneWalletAreNeverShownForAnother) {
  const Keypair first = funded_wallet();
  register_miner(funded_wallet(), first.pubkey());
  connect_directly(first);
  run(_update_miners_and_refs_now(env(), state_->chain.program()));
  // A stored 1 must exist first, or the question mark below would prove nothing about the change
  // of wallet.
  ASSERT_NE(line().find("Your referrals: 1"), std::string::npos) << line();

  // Another wallet connects and the next listing fails.
  const Keypair second = funded_wallet();
  connect_directly(second);
  cluster_->fault({{"method", "getProgramAccounts"}, {"kind", "http"}, {"status", 500}, {"count", -1}});
  run(_update_miners_and_refs_now(env(), state_->chain.program()));
  EXPECT_NE(line().find("Your referrals: ?"), std::string::npos) << line();
  cluster_->clear_faults();
  run(_update_miners_and_refs_now(env(), state_->chain.program()));
  // After a good listing the second wallet shows a real 0, which differs from the unknown count
  // above.
  EXPECT_NE(line().find("Your referrals: 0"), std::string::npos) << line();
}

TEST_F(Counts, TheLoopCountsWhileConnectedAndEndsAtItsNextTest) {
  connect_directly(funded_wallet());
  config().counts_period = std::chrono::milliseconds(100);
  auto task = loop_->submit(counts_loop(env(), state_->chain.program()));
  ASSERT_TRUE(reporter_->wait_until([&] { return reporter_->label_history(UiLabel::Miners).size() >= 3; }));
  state_->wallet_connected = false;
  EXPECT_TRUE(task.wait_for(std::chrono::seconds(30)));
  const auto written = reporter_->label_history(UiLabel::Miners).size();
  // Four periods of 100 ms: a loop that was still running would have written again by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(reporter_->label_history(UiLabel::Miners).size(), written);

  // A cancellation lands in the pause.
  state_->wallet_connected = true;
  // The pause is now far longer than the 10 s wait below, so the task ends in time only if the
  // cancellation interrupts the pause.
  config().counts_period = std::chrono::seconds(60);
  auto second = loop_->submit(counts_loop(env(), state_->chain.program()));
  ASSERT_TRUE(reporter_->wait_until([&] { return reporter_->label_history(UiLabel::Miners).size() > written; }));
  second.cancel();
  EXPECT_TRUE(second.wait_for(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace velk::testing
