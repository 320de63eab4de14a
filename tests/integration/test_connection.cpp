// The connection routine against the local cluster, headless: what it
// builds, what it reports, every failure of its steps, and the balance loop
// it leaves running.
#include "flow_fixture.h"

#include <functional>

#include "core/chain/send.h"
#include "core/crypto/base58.h"
#include "core/flows/balances.h"
#include "core/flows/connection.h"
#include "core/solana/programs.h"
#include "core/wallet/key_formats.h"

namespace velk::testing {
namespace {

using std::chrono::milliseconds;

class ConnectFlow : public FlowTest {
 protected:
  bool connect(const Keypair& kp, const std::string& address) {
    return run(_connect_wallet(env(), address, base58_encode(kp.secret())));
  }
  bool connect(const Keypair& kp) { return connect(kp, kp.pubkey().to_base58()); }

  // The disconnect's worker side: the task shutdown, then a new worker loop
  // and an empty chain connection, as the window leaves them.
  void disconnect_and_renew_worker() {
    state_->wallet_connected = false;
    run(_graceful_shutdown_tasks(env(), std::nullopt));
    EXPECT_TRUE(balance_task_done());
    loop_->stop();
    loop_->join();
    loop_ = std::make_unique<WorkerLoop>();
    state_->balance_task.reset();
    state_->chain.clear_connection();
    state_->referrer.clear();
  }


  std::vector<std::string> debug_lines() const {
    std::vector<std::string> out;
    for (const auto& [m, l] : reporter_->lines())
      if (l == "DEBUG") out.push_back(m);
    return out;
  }
  std::vector<std::string> failures() const {
    std::vector<std::string> out;
    for (const auto& c : reporter_->reports_of<ConnectionReport>())
      if (c.stage == ConnectionReport::Stage::Failed) out.push_back(c.reason);
    return out;
  }
};

TEST_F(ConnectFlow, ConnectsCreatesTheTokenAccountAndRegistersOnceAcrossReconnects) {
  const Keypair kp = funded_wallet(3'000'000'000);
  const std::string address = kp.pubkey().to_base58();
  const Pubkey ata = get_associated_token_address(kp.pubkey(), mint());
  ASSERT_EQ(token_amount(ata), -1);

  ASSERT_TRUE(connect(kp)) << reporter_->dump();
  EXPECT_TRUE(state_->wallet_connected.load());
  auto session = state_->chain.session();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->pubkey, kp.pubkey());
  EXPECT_TRUE(state_->chain.program());
  EXPECT_EQ(token_amount(ata), 0) << "the token account is made on the first connect";
  EXPECT_EQ(reporter_->count("🔧 ATA created: " + ata.to_base58()), 1) << reporter_->dump();
  EXPECT_EQ(reporter_->count("⏳ Registering user…"), 1);
  EXPECT_EQ(reporter_->level_of("✅ Connected to wallet: " + address), "INFO");
  EXPECT_EQ(reporter_->last_label(UiLabel::Address), "Wallet Address: " + address);
  EXPECT_EQ(reporter_->last_label(UiLabel::Balance).substr(0, 8), "SOL: 2.9") << reporter_->dump();
  EXPECT_NE(reporter_->last_label(UiLabel::Balance).find("| VELK: 0.000000"), std::string::npos);
  EXPECT_FALSE(state_->referrer.get().ref_locked);

  const std::vector<std::string> expected_debug = {
      "DEBUG: Entering _connect_wallet",
      "DEBUG: Connecting to RPC",
      "DEBUG: RPC connected successfully",
      "DEBUG: Ensuring VELK ATA",
      "DEBUG: ATA ensured: " + ata.to_base58(),
      "DEBUG: Loading program and registering",
      "DEBUG: Program loaded and registered",
      "DEBUG: Wallet connection completed successfully",
  };
  std::vector<std::string> debug;
  // A send's own lines vary with the machine's pace: a slow confirmation is sent again.
  for (const auto& line : debug_lines())
    if (line.rfind("DEBUG: ATA tx submitted", 0) != 0 && line.rfind("DEBUG: sends of ", 0) != 0 &&
        line.rfind("DEBUG: re-send of ", 0) != 0)
      debug.push_back(line);
  EXPECT_EQ(debug, expected_debug);

  // The controls step comes before the connected signal; no failure at all.
  EXPECT_EQ(reporter_->connection_stages(),
            (std::vector<ConnectionReport::Stage>{ConnectionReport::Stage::Connected, ConnectionReport::Stage::Ready}));
  EXPECT_FALSE(balance_task_done()) << "the balance loop runs";

  // Disconnect and connect again on a new worker thread: nothing is sent.
  disconnect_and_renew_worker();
  reporter_->clear();
  cluster_->reset_stats();
  ASSERT_TRUE(connect(kp)) << reporter_->dump();
  EXPECT_EQ(cluster_->requests("sendTransaction"), 0);
  EXPECT_EQ(reporter_->count("⏳ Registering user…"), 0);
  EXPECT_EQ(reporter_->count("🔧 ATA created"), 0);
  EXPECT_EQ(reporter_->connection_count(ConnectionReport::Stage::Ready), 1);
}

TEST_F(ConnectFlow, EveryFailingStepReportsItsTextAndDropsTheClient) {
  struct Case {
    const char* name;
    std::function<void(FlowConfig&)> setup;
    std::string line;    // logged at ERROR
    std::string reason;  // the failure signal's text starts with it
    bool funded = true;       // else the wallet never held SOL
    bool premade_ata = true;  // its token account exists beforehand
  };
  const std::vector<Case> cases = {
      {"node down",
       [](FlowConfig& c) { c.rpc_url = "http://127.0.0.1:1"; },
       "❌ Failed to connect to RPC: ", "RPC error: "},
      {"node unhealthy",
       [this](FlowConfig&) {
         cluster_->fault({{"method", "getHealth"}, {"kind", "rpcError"}, {"code", -32005}, {"message", "Node is behind"}});
       },
       "❌ Failed to connect to RPC: Node is behind", "RPC error: Node is behind"},
      {"node too slow",
       [this](FlowConfig& c) {
         c.connect_step_limit = milliseconds(1500);
         cluster_->fault({{"method", "getHealth"}, {"kind", "hang"}});
       },
       "❌ RPC connection timed out", "RPC connection timeout"},
      {"token account cannot be paid for",
       [](FlowConfig&) {}, "❌ ATA creation failed: ", "ATA error: ", false, false},
      {"token account too slow",
       [this](FlowConfig& c) {
         c.connect_ata_limit = milliseconds(1500);
         cluster_->fault({{"method", "sendTransaction"}, {"kind", "delay"}, {"ms", 6000}});
       },
       "❌ ATA creation timed out", "ATA creation timeout - slow network", true, false},
      {"program description unreadable",
       [](FlowConfig& c) { c.idl_path = "/nonexistent/velk.json"; },
       "❌ Program/registration failed: ", "Registration error: "},
      {"registration too slow",
       [this](FlowConfig& c) {
         c.connect_step_limit = milliseconds(1500);
         // Every account read is slow: the token account (made beforehand)
         // passes within its own limit, the registration's check does not.
         cluster_->fault({{"method", "getAccountInfo"}, {"kind", "delay"}, {"ms", 4000}, {"count", -1}});
       },
       "❌ Program/registration timed out", "Program registration timeout"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cluster_->call("velkTest_reset");
    reporter_->clear();
    state_->chain.clear_connection();
    const Keypair kp = c.funded ? funded_wallet() : Keypair::generate();
    if (c.premade_ata) cluster_->call("velkTest_mintTo", {kp.pubkey().to_base58(), 0});
    auto cfg = std::make_shared<FlowConfig>();
    point_at_cluster(*cfg, *cluster_);
    c.setup(*cfg);
    config_ = cfg;
    EXPECT_FALSE(connect(kp));
    cluster_->clear_faults();
    EXPECT_EQ(reporter_->level_of(c.line), "ERROR") << reporter_->dump();
    const auto f = failures();
    ASSERT_EQ(f.size(), 1u) << reporter_->dump();
    EXPECT_EQ(f[0].rfind(c.reason, 0), 0u) << f[0];
    EXPECT_EQ(reporter_->connection_count(ConnectionReport::Stage::Ready), 0);
    EXPECT_FALSE(state_->wallet_connected.load());
    EXPECT_FALSE(state_->chain.client()) << "the client is closed and cleared";
    // The signer and address this attempt wrote stay.
    EXPECT_EQ(state_->chain.pubkey(), kp.pubkey());
  }
}

TEST_F(ConnectFlow, KeyMismatchAndUnreadableKeyMakeNoClient) {
  const Keypair kp = funded_wallet();
  const Keypair other = Keypair::generate();
  cluster_->reset_stats();
  EXPECT_FALSE(connect(kp, other.pubkey().to_base58()));
  EXPECT_EQ(reporter_->level_of("❌ Public key mismatch: derived " + kp.pubkey().to_base58() + " != " +
                                other.pubkey().to_base58()),
            "ERROR")
      << reporter_->dump();
  EXPECT_EQ(failures(), std::vector<std::string>{"Public/private key mismatch"});
  EXPECT_FALSE(state_->chain.client());
  EXPECT_FALSE(state_->chain.pubkey());
  EXPECT_EQ(cluster_->requests("getHealth"), 0);

  reporter_->clear();
  EXPECT_FALSE(run(_connect_wallet(env(), kp.pubkey().to_base58(), "not a key")));
  EXPECT_EQ(reporter_->level_of("❌ Unexpected connection error: Unsupported secret key format."), "ERROR")
      << reporter_->dump();
  EXPECT_EQ(failures(), std::vector<std::string>{"Unexpected error: " + std::string(UNSUPPORTED_KEY_FORMAT_ERROR)});
  // Nothing of the key text reaches a line.
  for (const auto& m : reporter_->messages()) EXPECT_EQ(m.find("not a key"), std::string::npos) << m;
  EXPECT_EQ(cluster_->requests("getHealth"), 0);
}

TEST_F(ConnectFlow, FundingCheckReadsTheBalanceAndTellsAnUnreadableOneApart) {
  const Keypair rich = funded_wallet(1'500'000'000);
  const Keypair empty = Keypair::generate();
  auto sink = reporter_->sink();
  EXPECT_FALSE(needs_funding(config_, rich.pubkey().to_base58(), sink));
  EXPECT_EQ(reporter_->level_of("🔎 Wallet balance: 1.500000 SOL"), "INFO") << reporter_->dump();
  EXPECT_TRUE(reporter_->has("DEBUG: Balance check for " + rich.pubkey().to_base58().substr(0, 8) +
                             "... = 1500000000 lamports"));
  EXPECT_TRUE(needs_funding(config_, empty.pubkey().to_base58(), sink));
  EXPECT_TRUE(reporter_->has("🔎 Wallet balance: 0.000000 SOL"));

  // A node that does not answer in time: a failure, not an empty wallet.
  auto slow = std::make_shared<FlowConfig>(*config_);
  slow->balance_check_limit = milliseconds(1000);
  cluster_->fault({{"method", "getBalance"}, {"kind", "hang"}});
  EXPECT_THROW(needs_funding(slow, rich.pubkey().to_base58(), sink), BalanceCheckError);
  EXPECT_EQ(reporter_->level_of("⚠️ Balance check timed out for " + rich.pubkey().to_base58().substr(0, 8) + "..."),
            "WARN");
  cluster_->clear_faults();

  auto down = std::make_shared<FlowConfig>(*config_);
  down->rpc_url = "http://127.0.0.1:1";
  const std::string text = failure_text([&] { needs_funding(down, rich.pubkey().to_base58(), sink); });
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(reporter_->level_of("⚠️ Balance check failed for " + rich.pubkey().to_base58().substr(0, 8) + "...: "),
            "WARN");
}

TEST_F(ConnectFlow, MinerDataInvisibleThenVisibleWithALockedReferrer) {
  config().ref_retry_delay = milliseconds(200);
  const Keypair kp = funded_wallet();
  auto session = connect_directly(kp);
  auto program = state_->chain.program();
  state_->referrer.set(ReferrerState{Keypair::generate().pubkey(), true});

  run(_refresh_referrer_status(env(), session, program));
  EXPECT_FALSE(state_->referrer.get().ref_locked) << "a missing account clears the referrer";
  ASSERT_TRUE(reporter_->wait_until([&] { return reporter_->count("⏳ MinerData not visible yet; re-checking shortly…") >= 3; }))
      << reporter_->dump();
  EXPECT_EQ(reporter_->level_of("⏳ MinerData not visible yet"), "INFO");

  // Registered with a referrer: the next re-check reads it and the re-checks stop.
  const Keypair referrer = Keypair::generate();
  run(_ensure_registered(env(), session, program));
  ojson args = ojson::object();
  args["referrer"] = referrer.pubkey().to_base58();
  NamedAccounts accounts;
  accounts.emplace("miner_data", get_miner_data_pda(program->program_id(), kp.pubkey()));
  accounts.emplace("miner", kp.pubkey());
  accounts.emplace("system_program", system_program_id());
  std::vector<Instruction> ixs;
  ixs.push_back(program->instruction("set_referrer", args, accounts));
  const SentTransaction sent = run(send_instructions(session->ctx(log_.sink()), std::move(ixs)));
  ASSERT_TRUE(run(_confirm_sig_quick(*session->client, sent.signature, sent.last_valid_block_height, config().confirm)));

  ASSERT_TRUE(reporter_->wait_until([&] { return state_->referrer.get().ref_locked; })) << reporter_->dump();
  EXPECT_EQ(state_->referrer.get().onchain_referrer, referrer.pubkey());
  const int rechecks = reporter_->count("⏳ MinerData not visible yet");
  const int updates = reporter_->event_count(UiEvent::UpdateRefUi);
  std::this_thread::sleep_for(milliseconds(1000));
  EXPECT_EQ(reporter_->count("⏳ MinerData not visible yet"), rechecks) << "no re-check after a reading";
  EXPECT_EQ(reporter_->event_count(UiEvent::UpdateRefUi), updates);
  EXPECT_EQ(reporter_->events().back().what, UiEvent::UpdateRefUi);

  // A read that fails keeps the locked referrer.
  cluster_->fault({{"method", "getAccountInfo"}, {"kind", "http"}, {"status", 500}, {"count", 2}});
  run(_refresh_referrer_status(env(), session, program, false));
  EXPECT_EQ(state_->referrer.get().onchain_referrer, referrer.pubkey());
  EXPECT_TRUE(state_->referrer.get().ref_locked);
}

TEST_F(ConnectFlow, BalanceLoopShowsAnAirdropWithinOnePeriod) {
  const Keypair kp = funded_wallet(2'000'000'000);
  ASSERT_TRUE(connect(kp)) << reporter_->dump();
  // The connect's read, the loop's first pass and the connect's delayed
  // re-read: after these only the loop reads.
  ASSERT_TRUE(reporter_->wait_until([&] { return reporter_->label_history(UiLabel::Balance).size() >= 3; }));
  const std::string before = reporter_->last_label(UiLabel::Balance);
  ASSERT_EQ(before.substr(0, 8), "SOL: 1.9") << before;
  cluster_->call("velkTest_airdrop", {kp.pubkey().to_base58(), 5'000'000'000ULL});
  // The loop re-reads every 5 s; a loaded machine gets some slack for the read.
  EXPECT_TRUE(reporter_->wait_until(
      [&] { return reporter_->last_label(UiLabel::Balance).substr(0, 8) == "SOL: 6.9"; }, std::chrono::seconds(10)))
      << reporter_->last_label(UiLabel::Balance);
}

TEST_F(ConnectFlow, AnOutageKeepsOneReReadAndRequestsFallBackToOnePerPass) {
  config().balance_period = milliseconds(300);
  config().balance_retry_delay = milliseconds(100);
  const Keypair kp = funded_wallet();
  ASSERT_TRUE(connect(kp)) << reporter_->dump();

  // Down for about 20 loop passes.
  cluster_->fault({{"method", "getBalance"}, {"kind", "http"}, {"status", 500}, {"count", -1}});
  std::this_thread::sleep_for(std::chrono::seconds(4));
  cluster_->reset_stats();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // One loop read per 0.3 s and one re-read chain every 0.1 s at most; a
  // crowd of pollers (one more per failed pass) would be several times this.
  const int during = cluster_->requests("getBalance");
  EXPECT_GT(during, 0);
  EXPECT_LE(during, 40) << "getBalance requests in 2 s of outage";
  EXPECT_GT(reporter_->count("⚠️ Balance fetch error: "), 10);

  const std::size_t shown_in_outage = reporter_->label_history(UiLabel::Balance).size();
  cluster_->clear_faults();
  ASSERT_TRUE(reporter_->wait_until(
      [&] { return reporter_->label_history(UiLabel::Balance).size() > shown_in_outage && !retry_pending(); },
      std::chrono::seconds(20)));
  // Back to normal: each getBalance is one pass's read that writes the line.
  const int errors = reporter_->count("⚠️ Balance fetch error: ");
  std::this_thread::sleep_for(milliseconds(500));
  cluster_->reset_stats();
  const std::size_t labels_before = reporter_->label_history(UiLabel::Balance).size();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const int reads = cluster_->requests("getBalance");
  const int shown = static_cast<int>(reporter_->label_history(UiLabel::Balance).size() - labels_before);
  EXPECT_GE(shown, 2);
  EXPECT_LE(reads, shown + 1) << "no poller besides the loop";
  EXPECT_EQ(reporter_->count("⚠️ Balance fetch error: "), errors);
}

TEST_F(ConnectFlow, AnUnreadableTokenBalanceIsAFailedReadNotZero) {
  config().token_read_delays = {milliseconds(0), milliseconds(40), milliseconds(80), milliseconds(120)};
  config().token_account_wait = milliseconds(200);
  config().balance_retry_delay = std::chrono::seconds(30);  // no re-read within the test
  const Keypair kp = funded_wallet();
  cluster_->call("velkTest_mintTo", {kp.pubkey().to_base58(), 2'500'000});
  connect_directly(kp);
  run(update_balances_only(env()));
  ASSERT_EQ(reporter_->last_label(UiLabel::Balance), "SOL: 2.000000 | VELK: 2.500000") << reporter_->dump();

  // The account exists, but none of the four reads answers.
  cluster_->reset_stats();
  cluster_->fault({{"method", "getTokenAccountBalance"}, {"kind", "http"}, {"status", 500}, {"count", 4}});
  run(update_balances_only(env()));
  EXPECT_EQ(cluster_->requests("getTokenAccountBalance"), 4);
  EXPECT_EQ(reporter_->label_history(UiLabel::Balance).size(), 1u) << "the line keeps its last text";
  EXPECT_EQ(reporter_->level_of("⚠️ Balance fetch error: "), "ERROR") << reporter_->dump();
  EXPECT_TRUE(retry_pending());

  // A missing account that cannot be made (no SOL for it) still reads as 0.
  reporter_->clear();
  const Keypair poor = Keypair::generate();
  connect_directly(poor);
  run(update_balances_only(env()));
  EXPECT_EQ(reporter_->last_label(UiLabel::Balance), "SOL: 0.000000 | VELK: 0.000000") << reporter_->dump();
  EXPECT_FALSE(reporter_->has("⚠️ Balance fetch error: "));
}

TEST_F(ConnectFlow, ALateSuccessGetsItsBalanceLoop) {
  config().balance_period = milliseconds(300);
  const Keypair kp = funded_wallet();
  ASSERT_TRUE(connect(kp)) << reporter_->dump();
  // The GUI gave up waiting meanwhile: its failure handler cleared the flag,
  // and the loop ended at its next pass.
  state_->wallet_connected = false;
  ASSERT_TRUE(reporter_->wait_until([&] { return balance_task_done(); }, std::chrono::seconds(10)));
  // The routine's own success signal arrives: the handler sets the flag and
  // asks for a loop.
  state_->wallet_connected = true;
  ensure_balance_loop(env());
  cluster_->call("velkTest_airdrop", {kp.pubkey().to_base58(), 1'000'000'000ULL});
  EXPECT_TRUE(reporter_->wait_until(
      [&] { return reporter_->last_label(UiLabel::Balance).substr(0, 8) == "SOL: 2.9"; }, std::chrono::seconds(20)))
      << reporter_->last_label(UiLabel::Balance);
  EXPECT_FALSE(balance_task_done());
  // A second request while it runs leaves that loop alone.
  const auto first = balance_task();
  ASSERT_TRUE(first);
  ensure_balance_loop(env());
  EXPECT_FALSE(balance_task_done());  // runs after the posted step
  EXPECT_FALSE(first->done());
  EXPECT_FALSE(first->cancel_requested());
}

}  // namespace
}  // namespace velk::testing
