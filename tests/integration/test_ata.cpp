// _ensure_ata against the test cluster: creation, the no-op, and its time limits.
#include <chrono>
#include <string>

#include "chain_fixture.h"
#include "core/chain/ata.h"
#include "core/chain/confirm.h"
#include "core/solana/programs.h"

namespace velk::testing {
namespace {

using EnsureAtaTest = ChainTest;

// Limits for tests that make one step hang or lag. confirm gives up after 1 s, so the 3000 ms
// landing delay further down overruns it. appear and appear_step are equal here, so a test that
// needs the wait itself to give up first has to lower appear.
AtaLimits short_limits() {
  AtaLimits l;
  l.check = 1s;
  l.blockhash = 5s;
  l.send = 2s;
  l.confirm = 1s;
  l.appear = 5s;
  l.appear_interval = 50ms;
  l.appear_step = 5s;
  return l;
}

TEST_F(EnsureAtaTest, CreatesAMissingAccountPaidByTheWallet) {
  const Keypair wallet = funded_wallet();
  // The owner is a fresh key with no SOL and differs from the payer, so a mix-up of the two roles
  // would change the derived address or the balance below.
  const Pubkey owner = Keypair::generate().pubkey();
  const Pubkey ata = run(_ensure_ata(ctx(wallet), owner, mint()));
  EXPECT_EQ(ata, get_associated_token_address(owner, mint()));
  // 0 means an account that exists and is empty; a missing one would read as -1.
  EXPECT_EQ(token_amount(ata), 0);
  EXPECT_EQ(log_.level_of("DEBUG: ATA tx submitted: "), "DEBUG") << log_.dump();
  EXPECT_EQ(log_.level_of("🔧 ATA created: " + ata.to_base58()), "INFO") << log_.dump();
  // The wallet paid the fee and the account's rent.
  const auto rent = cluster_->call("getMinimumBalanceForRentExemption", {165}).get<std::uint64_t>();
  // funded_wallet() gives 2'000'000'000 lamports by default. The match is exact, so a second fee
  // of 5000 or an account of another size than 165 bytes would fail it.
  EXPECT_EQ(lamports(wallet.pubkey()), 2'000'000'000u - 5000u - rent);
}

// The balance loop and the search's set-up may both find the account missing
// and send the same creation: the second is refused as already processed,
// and both end with the account.
TEST_F(EnsureAtaTest, TwoCreationsAtOnceBothEndWithTheAccount) {
  const Keypair wallet = funded_wallet();
  const Pubkey owner = Keypair::generate().pubkey();
  const Pubkey want = get_associated_token_address(owner, mint());
  // Both checks answer after both were asked, and one blockhash serves both
  // sends: the two transactions are the same bytes.
  cluster_->call("velkTest_setSlotTime", {60000});
  // The delay covers the first two lookups, one from each call. Without it the second call could
  // find the account already made and send nothing, and the count of two sends below would fail.
  cluster_->fault({{"method", "getAccountInfo"}, {"kind", "delay"}, {"ms", 300}, {"count", 2}});
  cluster_->reset_stats();
  // Both calls are submitted before either result is awaited, so they overlap on the worker loop.
  // run() would finish the first before the second began.
  auto first = loop_->submit(_ensure_ata(ctx(wallet), owner, mint()));
  auto second = loop_->submit(_ensure_ata(ctx(wallet), owner, mint()));
  EXPECT_EQ(first.get(120s), want);
  EXPECT_EQ(second.get(120s), want);
  EXPECT_EQ(cluster_->requests("sendTransaction"), 2);  // both did send
  EXPECT_EQ(token_amount(want), 0);
  EXPECT_FALSE(log_.has("❌ ATA creation failed")) << log_.dump();
  EXPECT_TRUE(log_.has("DEBUG: ATA created by a concurrent request: " + want.to_base58())) << log_.dump();
  // One creation paid: one fee and one account's rent.
  const auto rent = cluster_->call("getMinimumBalanceForRentExemption", {165}).get<std::uint64_t>();
  EXPECT_EQ(lamports(wallet.pubkey()), 2'000'000'000u - 5000u - rent);
}

TEST_F(EnsureAtaTest, AnExistingAccountCostsOneLookupAndNothingElse) {
  const Keypair wallet = funded_wallet();
  // This call makes the account. The log size and the request counts are taken after it, so they
  // cover the second call alone.
  const Pubkey ata = run(_ensure_ata(ctx(wallet), wallet.pubkey(), mint()));
  const auto lines_before = log_.lines().size();
  cluster_->reset_stats();
  EXPECT_EQ(run(_ensure_ata(ctx(wallet), wallet.pubkey(), mint())), ata);
  EXPECT_EQ(cluster_->requests("getAccountInfo"), 1);
  EXPECT_EQ(cluster_->requests("sendTransaction"), 0);
  EXPECT_EQ(cluster_->requests("getLatestBlockhash"), 0);
  EXPECT_EQ(log_.lines().size(), lines_before) << log_.dump();
}

// The check timed out while the account exists: the plain create fails its preflight.
TEST_F(EnsureAtaTest, CheckTimeOutOnAnExistingAccountEndsInACreationFailure) {
  const Keypair wallet = funded_wallet();
  run(_ensure_ata(ctx(wallet), wallet.pubkey(), mint()));
  cluster_->fault({{"method", "getAccountInfo"}, {"kind", "hang"}});
  // The hung lookup ends after the 1 s check limit with only a warning. Creation then goes ahead
  // without knowing that the account exists.
  const std::string err = failure_text([&] { run(_ensure_ata(ctx(wallet), wallet.pubkey(), mint(), short_limits())); });
  // The associated token program's plain create refuses an address that the system program no
  // longer owns, and this is the text of that refusal.
  EXPECT_NE(err.find("Provided owner is not allowed"), std::string::npos) << err;
  EXPECT_EQ(log_.level_of("⚠️ ATA check timed out"), "WARN") << log_.dump();
  EXPECT_EQ(log_.level_of("❌ ATA creation failed: "), "ERROR") << log_.dump();
  // The logged line carries the same text as the thrown error.
  EXPECT_TRUE(log_.has("❌ ATA creation failed: " + err)) << log_.dump();
}

TEST_F(EnsureAtaTest, SlowConfirmationTimesOutEvenIfTheAccountAppearsLater) {
  const Keypair wallet = funded_wallet();
  const Pubkey owner = Keypair::generate().pubkey();
  cluster_->fault({{"method", "sendTransaction"}, {"kind", "landAfter"}, {"ms", 3000}});
  // The send is accepted, but landing takes 3 s against a confirm limit of 1 s, so the caller gets
  // TimeoutError while the transaction is still on its way.
  EXPECT_THROW(run(_ensure_ata(ctx(wallet), owner, mint(), short_limits())), TimeoutError);
  EXPECT_EQ(log_.level_of("❌ ATA creation timed out"), "ERROR") << log_.dump();
  EXPECT_FALSE(log_.has("🔧 ATA created"));
  // A time-out does not cancel the transaction: the account turns up afterwards, so a caller must
  // not read TimeoutError as proof that it is absent.
  EXPECT_TRUE(run(_wait_for_account(*client_, get_associated_token_address(owner, mint()), 60s, 100ms)));
}

TEST_F(EnsureAtaTest, ATransactionThatNeverLandsIsNotConfirmedInTime) {
  const Keypair wallet = funded_wallet();
  cluster_->fault({{"method", "sendTransaction"}, {"kind", "neverLand"}});
  AtaLimits limits = short_limits();
  // The outer limit is raised from 1 s to 30 s so that it cannot fire first. The short polls below
  // let the confirmation run out by itself, which ends in an ordinary failure text, not in
  // TimeoutError.
  limits.confirm = 30s;
  limits.confirm_timing.status_polls = 2;
  limits.confirm_timing.status_interval = 50ms;
  limits.confirm_timing.client_wait = 200ms;
  limits.confirm_timing.lookup_polls = 2;
  limits.confirm_timing.lookup_interval = 50ms;
  limits.appear = 500ms;  // the wait gives up before its step limit
  const std::string err =
      failure_text([&] { run(_ensure_ata(ctx(wallet), Keypair::generate().pubkey(), mint(), limits)); });
  EXPECT_EQ(err, "ATA not confirmed in time");
  EXPECT_EQ(log_.level_of("❌ ATA creation failed: ATA not confirmed in time"), "ERROR") << log_.dump();
}

TEST_F(EnsureAtaTest, AFailedCheckFailsAtOnceUnlogged) {
  const Keypair wallet = funded_wallet();
  // A lookup that answers with an error is treated differently from one that times out: the call
  // throws at once and does not go on to create.
  cluster_->fault({{"method", "getAccountInfo"}, {"kind", "http"}, {"status", 500}});
  const std::string err = failure_text([&] { run(_ensure_ata(ctx(wallet), wallet.pubkey(), mint())); });
  EXPECT_NE(err.find("500"), std::string::npos) << err;
  EXPECT_TRUE(log_.lines().empty()) << log_.dump();
  // The counts are not reset after funding, so this zero also covers the wallet's set-up.
  EXPECT_EQ(cluster_->requests("sendTransaction"), 0);
}

TEST_F(EnsureAtaTest, AnUnfundedWalletCannotCreate) {
  // This key never received lamports, so the cluster has no account for it and the preflight
  // simulation rejects the fee payer.
  const Keypair wallet = Keypair::generate();
  const std::string err =
      failure_text([&] { run(_ensure_ata(ctx(wallet), Keypair::generate().pubkey(), mint(), short_limits())); });
  EXPECT_NE(err.find("Attempt to debit an account but found no record of a prior credit"), std::string::npos) << err;
  EXPECT_NE(err.find("AccountNotFound"), std::string::npos) << err;
  EXPECT_TRUE(log_.has("❌ ATA creation failed: Transaction simulation failed")) << log_.dump();
}

TEST_F(EnsureAtaTest, AHangingSendTimesOut) {
  const Keypair wallet = funded_wallet();
  cluster_->fault({{"method", "sendTransaction"}, {"kind", "hang"}});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(run(_ensure_ata(ctx(wallet), Keypair::generate().pubkey(), mint(), short_limits())), TimeoutError);
  // TimeoutError alone could also come from a much longer limit. The elapsed time shows that the
  // short limits passed in are the ones in force.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  EXPECT_EQ(log_.level_of("❌ ATA creation timed out"), "ERROR") << log_.dump();
}

}  // namespace
}  // namespace velk::testing
