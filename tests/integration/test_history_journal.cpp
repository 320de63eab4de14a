// The transaction history as the flows feed it against the local cluster:
// every kind of transaction with its outcome, and each landed one with the
// fee the chain charged, to the lamport.
#include <sqlite3.h>
#include <cstdio>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/chain/send.h"
#include "core/flows/history_feed.h"
#include "core/solana/programs.h"
#include "core/flows/referrer_lock.h"
#include "core/flows/transfers.h"
#include "mining_fixture.h"

namespace velk::testing {
namespace {

namespace fs = std::filesystem;

class HistoryJournal : public MiningTest {
 protected:
  void SetUp() override {
    MiningTest::SetUp();
    dir_ = fs::temp_directory_path() /
           ("velk_journal_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    history_ = HistoryDb::open((dir_ / "history.sqlite").string(), reporter_->sink());
    state_->set_history(history_);
    config().history_fee_poll = std::chrono::milliseconds(100);
  }
  void TearDown() override {
    MiningTest::TearDown();
    state_->set_history(nullptr);
    history_.reset();
    fs::remove_all(dir_);
  }

  // A connected wallet whose history names the cluster, registered and with its token accounts.
  void ready() {
    connect_new_wallet();
    run(start_history(env(), session_));
    acc_ = prepare(session_);
    set_reward(reward_units());
  }
  // The reward the refresh loop would have read (worker-thread state).
  void set_reward(std::uint64_t units) {
    loop_->submit(assign_reward(state_, units)).get(std::chrono::seconds(30));
  }
  // Each claim on a block of its own: the same solution over the same
  // blockhash would be the very same transaction.
  ClaimOutcome claim_now(const Solution& s) {
    cluster_->call("velkTest_advanceBlocks", {1});
    return claim(session_, acc_, s);
  }

  std::vector<TxEntry> rows() {
    return history_->page(HistoryQuery{wallet_.pubkey().to_base58(), history_->cluster(), std::nullopt,
                                       HistoryColumn::Time, false},
                          0, 1000);
  }
  // Settles until no landed row waits for its fee.
  void settle() { run(settle_history_fees(env(), session_)); }

  // The cluster's own record: its fee, or none when nothing landed under the signature.
  std::optional<std::uint64_t> chain_fee(const std::string& signature) {
    const auto tx = cluster_->call("getTransaction", {signature, {{"encoding", "json"}, {"commitment", "confirmed"}}});
    if (tx.is_null()) return std::nullopt;
    return tx.at("meta").at("fee").get<std::uint64_t>();
  }

  // Every row with a landed transaction carries exactly the chain's fee; the
  // others were refused and cost nothing, or are still unknown.
  void expect_fees_match() {
    for (const TxEntry& r : rows()) {
      SCOPED_TRACE(std::string(kind_label(r.kind)) + " " + r.signature);
      ASSERT_FALSE(r.signature.empty());
      const auto fee = chain_fee(r.signature);
      if (fee) {
        EXPECT_EQ(r.fee, *fee);
      } else {
        EXPECT_TRUE(!r.fee || *r.fee == 0);
      }
    }
  }

  fs::path dir_;
  std::shared_ptr<HistoryDb> history_;
  ClaimAccounts acc_;

 private:
  static Awaitable<void> assign_reward(std::shared_ptr<AppState> s, std::uint64_t units) {
    s->mining.cur_reward = units;
    co_return;
  }
};

TEST_F(HistoryJournal, EveryClaimEndsWithItsOutcomeAndTheChainsFee) {
  ready();
  EXPECT_EQ(history_->cluster(), cluster_->call("getGenesisHash").get<std::string>());
  const std::uint64_t reward = reward_units();
  ASSERT_GT(reward, 0u);

  EXPECT_EQ(claim_now(solve(wallet_.pubkey())), ClaimOutcome::Done);
  const std::string accepted = signature_after("✅ claim_reward submitted: ");
  ASSERT_FALSE(accepted.empty()) << reporter_->dump();

  // Refused by the node before processing: stale, then a plain failure.
  EXPECT_EQ(claim_now(non_solution(wallet_.pubkey())), ClaimOutcome::Done);
  cluster_->call("velkTest_finishMining", {true});  // claim_reward fails with 6002
  EXPECT_EQ(claim_now(solve(wallet_.pubkey())), ClaimOutcome::Done);
  // Landed and failed on chain: the fee is paid all the same.
  cluster_->fault({{"method", "sendTransaction"}, {"kind", "landWithoutPreflight"}});
  EXPECT_EQ(claim_now(solve(wallet_.pubkey())), ClaimOutcome::Done);
  cluster_->call("velkTest_finishMining", {false});
  // Never landed.
  config().claim_confirm_limit = std::chrono::milliseconds(1500);
  cluster_->fault({{"method", "sendTransaction"}, {"kind", "neverLand"}});
  EXPECT_EQ(claim_now(solve(wallet_.pubkey())), ClaimOutcome::Done);
  settle();

  std::vector<TxEntry> claims;
  std::map<TxKind, int> kinds;
  for (const TxEntry& r : rows()) {
    ++kinds[r.kind];
    EXPECT_EQ(r.wallet, wallet_.pubkey().to_base58());
    EXPECT_GT(r.time_ms, 0);
    if (r.kind == TxKind::Claim) claims.push_back(r);
  }
  EXPECT_EQ(kinds[TxKind::Registration], 1) << reporter_->dump();
  EXPECT_GE(kinds[TxKind::TokenAccount], 1);
  ASSERT_EQ(claims.size(), 5u) << reporter_->dump();

  struct Expected {
    TxOutcome outcome;
    const char* error_part;
    bool landed;
  };
  const Expected expected[] = {{TxOutcome::Confirmed, "", true},
                               {TxOutcome::Stale, "6001", false},
                               {TxOutcome::Failed, "6002", false},
                               {TxOutcome::Failed, "6002", true},
                               {TxOutcome::NotConfirmed, "", false}};
  for (std::size_t i = 0; i < claims.size(); ++i) {
    const TxEntry& c = claims[i];
    SCOPED_TRACE("claim " + std::to_string(i) + " " + std::string(outcome_label(c.outcome)) + " " + c.error);
    EXPECT_EQ(c.outcome, expected[i].outcome);
    EXPECT_NE(c.error.find(expected[i].error_part), std::string::npos);
    EXPECT_EQ(c.cu_limit, DEFAULT_CU_LIMIT);
    EXPECT_EQ(c.cu_price, DEFAULT_CU_PRICE_MICRO);
    EXPECT_EQ(c.velk_units, reward);
    EXPECT_EQ(chain_fee(c.signature).has_value(), expected[i].landed);
    if (expected[i].landed) {
      EXPECT_GT(c.fee.value_or(0), 5000u);  // the base fee and the priority part
    }
    if (expected[i].outcome == TxOutcome::NotConfirmed) {
      EXPECT_FALSE(c.fee.has_value());
    }
  }
  EXPECT_EQ(claims[0].signature, accepted);
  expect_fees_match();
}

TEST_F(HistoryJournal, TransfersAndTheLockEndWithAmountsRecipientsAndTheChainsFee) {
  ready();
  cluster_->call("velkTest_mintTo", {wallet_.pubkey().to_base58(), 5'000'000});
  const Pubkey sol_to = Keypair::generate().pubkey();
  const Pubkey velk_to = Keypair::generate().pubkey();
  const Pubkey referrer = Keypair::generate().pubkey();
  run(_send_sol(env(), sol_to.to_base58(), 250'000'000));
  run(_send_velk(env(), velk_to.to_base58(), 1'005'000));
  run(_lock_referrer_onchain(env(), referrer));
  ASSERT_TRUE(state_->referrer.get().ref_locked) << reporter_->dump();
  // A transfer the node refuses: more SOL than the wallet has.
  run(_send_sol(env(), sol_to.to_base58(), 1'000'000'000'000ULL));
  settle();

  std::vector<TxEntry> ops;
  for (const TxEntry& r : rows())
    if (r.kind == TxKind::SolTransfer || r.kind == TxKind::VelkTransfer || r.kind == TxKind::ReferrerLock ||
        (r.kind == TxKind::TokenAccount && r.recipient == velk_to.to_base58()))
      ops.push_back(r);
  ASSERT_EQ(ops.size(), 5u) << reporter_->dump();
  EXPECT_EQ(ops[0].kind, TxKind::SolTransfer);
  EXPECT_EQ(ops[0].lamports, 250'000'000u);
  EXPECT_EQ(ops[0].recipient, sol_to.to_base58());
  EXPECT_EQ(ops[0].outcome, TxOutcome::Confirmed);
  EXPECT_EQ(ops[1].kind, TxKind::TokenAccount);  // the recipient's VELK account, made first
  EXPECT_EQ(ops[1].outcome, TxOutcome::Confirmed);
  EXPECT_EQ(ops[2].kind, TxKind::VelkTransfer);
  EXPECT_EQ(ops[2].velk_units, 1'005'000u);
  EXPECT_EQ(ops[2].recipient, velk_to.to_base58());
  EXPECT_EQ(ops[2].outcome, TxOutcome::Confirmed);
  EXPECT_EQ(ops[3].kind, TxKind::ReferrerLock);
  EXPECT_EQ(ops[3].recipient, referrer.to_base58());
  EXPECT_EQ(ops[3].outcome, TxOutcome::Confirmed);
  EXPECT_EQ(ops[4].kind, TxKind::SolTransfer);
  EXPECT_EQ(ops[4].outcome, TxOutcome::Failed);
  EXPECT_EQ(ops[4].fee, 0u);
  EXPECT_FALSE(ops[4].error.empty());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ops[i].fee, chain_fee(ops[i].signature)) << i;
  expect_fees_match();
  // The transfers' own lines name the same signatures the rows keep.
  EXPECT_EQ(ops[0].signature, signature_after("✅ SOL transfer submitted: "));
  EXPECT_EQ(ops[2].signature, signature_after("✅ VELK transfer submitted: "));
  EXPECT_EQ(ops[3].signature, signature_after("✅ set_referrer submitted: "));
}

// A journal that cannot be written never stops a claim: another program
// holds the database locked the whole time.
TEST_F(HistoryJournal, AJournalThatCannotWriteNeverStopsAClaim) {
  ready();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(history_->path().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const auto before = rows().size();
  EXPECT_EQ(claim_now(solve(wallet_.pubkey())), ClaimOutcome::Done);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_TRUE(reporter_->has("🟢 Confirmed: ")) << reporter_->dump();
  EXPECT_EQ(state_->counters.accepted.load(), 1u);
  EXPECT_EQ(reporter_->level_of("History: could not record a transaction ("), "WARN") << reporter_->dump();
  EXPECT_TRUE(reporter_->has("database is locked")) << reporter_->dump();
  EXPECT_EQ(rows().size(), before);
}


// A backlog of rows waiting for their fees, as a long run of quick claims
// leaves it, drains while rows keep coming in faster than one pass of 50
// rows every two seconds would read them; the look-ups keep to their pace,
// and each row gets the chain's fee of its transaction.
TEST_F(HistoryJournal, ABacklogOfFeesDrainsWhileRowsKeepComing) {
  config().history_fee_poll = std::chrono::milliseconds(2000);
  config().history_fee_rate = 400;
  connect_new_wallet();
  // A few landed transactions; their signatures stand for many rows.
  std::vector<std::string> signatures;
  for (std::uint64_t i = 1; i <= 4; ++i) {
    const auto sent = run(send_and_confirm(ctx(wallet_), {system_transfer(wallet_.pubkey(), wallet_.pubkey(), i)}));
    ASSERT_TRUE(sent.confirmed);
    signatures.push_back(sent.signature);
  }
  const std::string wallet = wallet_.pubkey().to_base58();
  int added = 0;
  auto add_rows = [&](int n) {
    for (int i = 0; i < n; ++i, ++added) {
      TxEntry e;
      e.wallet = wallet;
      e.time_ms = 1'700'000'000'000 + added;
      e.kind = TxKind::SolTransfer;
      e.signature = signatures[static_cast<std::size_t>(added) % signatures.size()];
      e.outcome = TxOutcome::Confirmed;
      ASSERT_GT(history_->record(e), 0);
    }
  };
  // The cluster is named before the rows, which belong to it.
  history_->set_cluster(cluster_->call("getGenesisHash").get<std::string>());
  add_rows(1000);
  cluster_->reset_stats();
  const auto start = std::chrono::steady_clock::now();
  run(start_history(env(), session_));
  // 100 more rows a second for three seconds, while the backlog drains.
  for (int i = 0; i < 30; ++i) {
    add_rows(10);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const auto pending = [&] { return history_->fee_pending(wallet, history_->cluster(), HISTORY_FEE_TRIES, 10); };
  ASSERT_TRUE(wait_for([&] { return pending().empty(); }, 30s))
      << pending().size() << " rows still without a fee";
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int lookups = cluster_->requests("getTransaction");
  std::printf("[figures] backlog of 1000 rows and 300 more coming: all %d with their fee after %.1f s, %d look-ups\n",
              added, seconds, lookups);
  EXPECT_GE(lookups, added);
  EXPECT_LE(lookups, static_cast<int>(seconds * config().history_fee_rate) + config().history_fee_parallel)
      << "in " << seconds << " s";
  std::map<std::string, std::uint64_t> fees;
  for (const auto& sig : signatures) fees[sig] = *chain_fee(sig);
  const auto all = history_->page(HistoryQuery{wallet, history_->cluster(), std::nullopt, HistoryColumn::Time, false},
                                   0, 10'000);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(added));
  for (const TxEntry& r : all) {
    ASSERT_TRUE(r.fee.has_value()) << r.id;
    EXPECT_EQ(*r.fee, fees.at(r.signature)) << r.id;
    EXPECT_EQ(r.outcome, TxOutcome::Confirmed);
  }
}

}  // namespace
}  // namespace velk::testing
