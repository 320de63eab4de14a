// Registration, referrer status and balances through the flows' shared state.
#include "flow_fixture.h"

#include "core/anchor/velk_program.h"
#include "core/flows/balances.h"
#include "core/solana/programs.h"

namespace velk::testing {
namespace {

// Drives registration, the referrer read and the balance line one flow at a time, and checks what
// each leaves in the shared state, the log and the labels. The wallet has to be connected first,
// because the flows take their session and program from that connection; the balance test also
// covers the case before it. Request counts from the cluster show how often a flow asked the node.
// Retry delays are shortened through the configuration so that delayed re-reads happen within the
// test.
class FlowBasics : public FlowTest {};

TEST_F(FlowBasics, RegistersOnceAndReadsNoReferrer) {
  const Keypair kp = funded_wallet();
  auto session = connect_directly(kp);
  auto program = state_->chain.program();
  ASSERT_TRUE(program);
  run(_ensure_registered(env(), session, program));
  EXPECT_EQ(reporter_->count("⏳ Registering user…"), 1) << reporter_->dump();
  EXPECT_EQ(reporter_->count("✅ Registered user (tx "), 1) << reporter_->dump();

  // Already registered: one existence check, nothing sent, nothing logged.
  reporter_->clear();
  // The first call's requests are dropped here, so the two counts below belong to the second call.
  cluster_->reset_stats();
  run(_ensure_registered(env(), session, program));
  EXPECT_TRUE(reporter_->lines().empty()) << reporter_->dump();
  EXPECT_EQ(cluster_->requests("getAccountInfo"), 1);
  EXPECT_EQ(cluster_->requests("sendTransaction"), 0);

  state_->referrer.set(ReferrerState{kp.pubkey(), true});  // stale knowledge is replaced by the read
  // The wallet registered without a referrer, so the read must clear both the key and the lock
  // that were set by hand.
  run(_refresh_referrer_status(env(), session, program));
  EXPECT_FALSE(state_->referrer.get().ref_locked);
  EXPECT_FALSE(state_->referrer.get().onchain_referrer);
  EXPECT_EQ(reporter_->event_count(UiEvent::UpdateRefUi), 1);
}

TEST_F(FlowBasics, AFailedReferrerReadKeepsWhatIsKnownAndRechecksOnce) {
  const Keypair kp = funded_wallet();
  auto session = connect_directly(kp);
  auto program = state_->chain.program();
  run(_ensure_registered(env(), session, program));
  const Keypair referrer = Keypair::generate();
  state_->referrer.set(ReferrerState{referrer.pubkey(), true});
  config().ref_retry_delay = std::chrono::milliseconds(200);
  // Two faults: one for the read itself and one for the re-check that follows 200 ms later.
  cluster_->fault({{"method", "getAccountInfo"}, {"kind", "rpcError"}, {"code", -32005}, {"message", "busy"}, {"count", 2}});
  run(_refresh_referrer_status(env(), session, program));
  // A failed read says nothing about the chain, so a lock known from before must survive it.
  EXPECT_TRUE(state_->referrer.get().ref_locked);
  EXPECT_EQ(state_->referrer.get().onchain_referrer, referrer.pubkey());
  EXPECT_EQ(reporter_->level_of("⚠️ Could not fetch referrer status: "), "ERROR") << reporter_->dump();
  // The one re-check fails too (second fault) and starts no further one.
  ASSERT_TRUE(reporter_->wait_until([&] { return reporter_->count("Could not fetch referrer status") == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(reporter_->count("Could not fetch referrer status"), 2) << reporter_->dump();
}

TEST_F(FlowBasics, ReferrerForms) {
  const Pubkey k = Keypair::generate().pubkey();
  // One key may arrive as base58 text, as 32 numbers, as binary data or as text inside a "some"
  // object. Values in this table that name no referrer give an empty result instead of an error.
  const std::vector<std::pair<ojson, std::optional<Pubkey>>> cases = {
      {nullptr, std::nullopt},
      {ojson(std::string(ZERO_PUBKEY_STR)), std::nullopt},
      {ojson(k.to_base58()), k},
      {ojson(std::vector<int>(32, 0)), std::nullopt},
      {ojson(std::vector<int>(k.bytes.begin(), k.bytes.end())), k},
      {ojson::binary(std::vector<std::uint8_t>(k.bytes.begin(), k.bytes.end())), k},
      {ojson{{"some", k.to_base58()}}, k},
      {ojson{{"some", std::string(ZERO_PUBKEY_STR)}}, std::nullopt},
      {ojson{{"some", nullptr}}, std::nullopt},
      {ojson::object(), std::nullopt},
      {ojson("not an address"), std::nullopt},
      {ojson(42), std::nullopt},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(_as_pubkey_or_none(value), expected) << value.dump();
  // A list of 31 numbers is one byte short of a key: it is an error, not a missing referrer.
  EXPECT_THROW(_as_pubkey_or_none(ojson(std::vector<int>(31, 1))), Error);
}

TEST_F(FlowBasics, BalanceLineCreatesTheTokenAccountAndRetriesOnceAtATime) {
  EXPECT_EQ(balance_line(1'500'000'000, 2'500'000), "SOL: 1.500000 | VELK: 2.500000");
  // 1,999 lamports are 0.000001999 SOL, so the sixth decimal is rounded up to 2; cutting it off
  // would show 0.000001.
  EXPECT_EQ(balance_line(1'999, 0), "SOL: 0.000002 | VELK: 0.000000");

  // Before any connection: nothing at all.
  run(update_balances_only(env()));
  EXPECT_TRUE(reporter_->lines().empty());
  EXPECT_EQ(reporter_->last_label(UiLabel::Balance), "");

  const Keypair kp = funded_wallet(3'000'000'000);
  connect_directly(kp);
  run(update_balances_only(env()));
  const Pubkey ata = get_associated_token_address(kp.pubkey(), mint());
  EXPECT_EQ(token_amount(ata), 0);  // created on the fly
  // SOL is read before the account is made, which the wallet pays for.
  EXPECT_EQ(reporter_->last_label(UiLabel::Balance), "SOL: 3.000000 | VELK: 0.000000") << reporter_->dump();
  run(update_balances_only(env()));
  // Just the start is compared: making the token account took a little from the 3 SOL, and the
  // exact cost does not matter here.
  EXPECT_EQ(reporter_->last_label(UiLabel::Balance).substr(0, 8), "SOL: 2.9");

  // A node down for a while: one pending re-read, however many reads fail.
  config().balance_retry_delay = std::chrono::milliseconds(300);
  cluster_->fault({{"method", "getBalance"}, {"kind", "http"}, {"status", 500}, {"count", -1}});
  // All five reads fail and ask for a re-read, yet these requests must share one pending re-read.
  for (int i = 0; i < 5; ++i) run(update_balances_only(env()));
  EXPECT_EQ(reporter_->count("⚠️ Balance fetch error: "), 5);
  // The fault outlasts the 300 ms delay, so the pending re-read meets the failing node as well.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  cluster_->clear_faults();
  cluster_->reset_stats();
  ASSERT_TRUE(reporter_->wait_until([&] { return !retry_pending(); }, std::chrono::seconds(10)));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  // Had the five failures each kept a re-read of their own, up to five requests could arrive after
  // the node recovered.
  EXPECT_LE(cluster_->requests("getBalance"), 1) << reporter_->dump();
}

}  // namespace
}  // namespace velk::testing
