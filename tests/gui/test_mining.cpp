// The mining control's side of the window: the start and stop procedures'
// widget states, the statistics line and timer, the end of mining on-chain
// and a crashed search. The window is connected to a node that takes
// connections but never answers, so a search stays in its set-up for as long
// as a test needs.
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "support/panels.h"
#include "core/flows/registration.h"
#include "core/rpc/rpc_client.h"
#include "core/util/clock.h"
#include "support/gui_cluster.h"
#include "support/gui_support.h"
#include "support/window_test.h"

namespace {

// A loopback port that accepts connections (the kernel completes them) and
// never reads or answers.
class SilentNode {
 public:
  SilentNode() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 64);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentNode() { ::close(fd_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

const QString kGreyStyle =
    QStringLiteral("QPushButton { background-color: #555555; color: #AAAAAA; border: 1px solid #333333; }");

}  // namespace

class TestMining : public velk_test::WindowTest {
  Q_OBJECT

 private:
  std::unique_ptr<SilentNode> node;

  QStringList messages() const { return velk_test::log_messages(*w); }
  int count_lines(const QString& text) const { return messages().filter(text).size(); }

  // What a connection leaves: the worker loop, the chain fields, a loaded
  // program client, the flag and the start button enabled.
  void connect_to_silent_node() {
    node = std::make_unique<SilentNode>();
    auto cfg = std::make_shared<velk::FlowConfig>(*w->flow_config());
    cfg->rpc_url = node->url();
    cfg->rpc.call_timeout = std::chrono::minutes(5);
    connect_as(cfg, velk::Keypair::generate());
  }
  // The same against the local cluster, with a funded wallet.
  velk::Keypair connect_to_cluster() {
    velk_test::cluster().call("velkTest_reset");
    velk_test::use_cluster(*w);
    const velk::Keypair kp = velk_test::funded_keypair();
    connect_as(w->flow_config(), kp);
    return kp;
  }
  void connect_as(std::shared_ptr<const velk::FlowConfig> cfg, const velk::Keypair& kp) {
    w->set_flow_config(cfg);
    w->start_worker();
    w->state().chain.set_wallet(std::make_shared<const velk::Keypair>(kp), kp.pubkey());
    w->state().chain.set_client(std::make_shared<velk::RpcClient>(w->worker()->executor(), cfg->rpc_url, cfg->rpc));
    w->state().chain.set_provider(true);
    velk::load_program_for(w->flow_env(), *w->state().chain.session());
    w->state().wallet_connected = true;
    velk_test::part<QPushButton>(*w, "startBtn")->setEnabled(true);
    velk_test::part<QPushButton>(*w, "connectBtn")->setChecked(true);
    velk_test::part<QPushButton>(*w, "connectBtn")->setText(QStringLiteral("Disconnect Wallet"));
  }

 private slots:
  void init() { open_window(); }
  void cleanup() {
    close_window();
    node.reset();
  }

  void start_without_a_wallet_only_logs() {
    w->mining_panel().toggle_mining();
    QVERIFY(messages().contains(QString::fromUtf8("❌ Connect wallet first.")));
    QVERIFY(!w->mining_panel().run());
    QVERIFY(!velk_test::part<QTimer>(*w, "hashrateTimer")->isActive());
    QCOMPARE(velk_test::part<QPushButton>(*w, "startBtn")->text(), QStringLiteral("Start Mining"));
    QVERIFY(velk_test::part<QPushButton>(*w, "connectBtn")->isEnabled());
  }

  void start_sets_the_window_for_a_run() {
    connect_to_silent_node();
    velk_test::part<QPushButton>(*w, "startBtn")->click();

    QVERIFY(w->mining_panel().run());
    QCOMPARE(w->state().current_run.load(), w->mining_panel().last_run_id());
    QCOMPARE(velk_test::part<QPushButton>(*w, "startBtn")->text(), QStringLiteral("Stop Mining"));
    QVERIFY(velk_test::part<QPushButton>(*w, "startBtn")->isChecked());
    QVERIFY(velk_test::part<QPushButton>(*w, "startBtn")->isEnabled());
    QVERIFY(!velk_test::part<QPushButton>(*w, "connectBtn")->isEnabled());
    QCOMPARE(velk_test::part<QPushButton>(*w, "connectBtn")->styleSheet(), kGreyStyle);
    QVERIFY(velk_test::part<QTimer>(*w, "hashrateTimer")->isActive());
    QCOMPARE(velk_test::part<QTimer>(*w, "hashrateTimer")->interval(), 100);
    // The counts loop runs, its handle known to the window.
    QVERIFY(w->mining_panel().counts_task());
    // No count made yet: 0, not "?".
    QTRY_COMPARE(velk_test::part<QLabel>(*w, "minersLabel")->text(), QStringLiteral("Miners (registered): 0 | Your referrals: 0"));

    const QStringList lines = messages();
    const int starting = lines.indexOf(QString::fromUtf8("⛏️ Starting mining…"));
    QVERIFY(starting >= 0);
    QCOMPARE(lines.value(starting + 1), QString::fromUtf8("📝 No referrer set."));

    // The statistics line starts from zero and goes on ten times a second.
    QTRY_VERIFY_WITH_TIMEOUT(velk_test::part<QLabel>(*w, "shareStats")->text().startsWith(QString::fromUtf8("⛏️ Elapsed: 1s | Hashrate: 0 H/s")),
                             15000);
    QVERIFY(velk_test::part<QLabel>(*w, "shareStats")->text().endsWith(QStringLiteral("| Found: 0 | Submitted: 0 | Accepted: 0 | Stale: 0 | Failed: 0")));
  }

  void start_names_a_locked_referrer() {
    connect_to_silent_node();
    const velk::Pubkey referrer = velk::Keypair::generate().pubkey();
    w->state().referrer.set(velk::ReferrerState{referrer, true});
    velk_test::part<QPushButton>(*w, "startBtn")->click();
    QVERIFY(messages().contains(QString::fromUtf8("📝 Referrer locked: ") + QString::fromStdString(referrer.to_base58())));
  }

  void elapsed_counts_again_from_the_start_of_hashing() {
    connect_to_silent_node();
    velk_test::part<QPushButton>(*w, "startBtn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(velk_test::part<QLabel>(*w, "shareStats")->text().startsWith(QString::fromUtf8("⛏️ Elapsed: 1s")), 15000);
    // What the search does when hashing begins, with attempts counted since.
    w->state().hashing_start = velk::monotonic_seconds();
    w->state().counters.attempts = 5000;
    QTRY_VERIFY(velk_test::part<QLabel>(*w, "shareStats")->text().startsWith(QString::fromUtf8("⛏️ Elapsed: 0s")));
    QVERIFY(!velk_test::part<QLabel>(*w, "shareStats")->text().contains(QStringLiteral("Hashrate: 0 H/s")));
  }

  void stats_refresh_serves_the_pending_request() {
    w->state().stats_refresh_pending = true;
    w->state().counters.found = 3;
    w->mining_panel()._refresh_stats_ui();
    QVERIFY(!w->state().stats_refresh_pending.load());
    QVERIFY(velk_test::part<QLabel>(*w, "shareStats")->text().contains(QStringLiteral("| Found: 3 |")));
    // Not started: no elapsed time.
    QVERIFY(velk_test::part<QLabel>(*w, "shareStats")->text().startsWith(QString::fromUtf8("⛏️ Elapsed: 0s")));
  }

  void stop_right_after_start_ends_the_run() {
    connect_to_silent_node();
    velk_test::part<QPushButton>(*w, "startBtn")->click();
    QVERIFY(w->mining_panel().run());
    auto search = *w->mining_panel().run();
    auto counts = *w->mining_panel().counts_task();
    velk_test::part<QPushButton>(*w, "startBtn")->click();

    QVERIFY(messages().contains(QString::fromUtf8("🛑 Initiating mining pause…")));
    QVERIFY(!w->mining_panel().run());
    QVERIFY(!w->mining_panel().counts_task());
    QVERIFY(!velk_test::part<QTimer>(*w, "hashrateTimer")->isActive());
    QVERIFY(!w->state().in_flight.load());
    QCOMPARE(w->state().current_run.load(), std::uint64_t{0});
    // Both end on the worker loop, the counts loop at once, the search at its
    // next wait; the GUI thread waited for neither.
    QTRY_VERIFY_WITH_TIMEOUT(counts.done(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(search.done(), 15000);
    QTRY_VERIFY(messages().contains(QString::fromUtf8("🛑 Mining loop cancelled")));
    QVERIFY(!w->mining_panel().stopping());
  }

  // A Disconnect click queued while the start runs comes after it, on a
  // Connect greyed for the run: it changes nothing.
  void a_connect_click_queued_during_the_start_changes_nothing() {
    connect_to_silent_node();
    QMetaObject::invokeMethod(velk_test::part<QPushButton>(*w, "connectBtn"), "click", Qt::QueuedConnection);
    velk_test::part<QPushButton>(*w, "startBtn")->click();
    QCoreApplication::processEvents();
    QVERIFY(w->state().wallet_connected.load());
    QVERIFY(w->worker());
    QVERIFY(w->mining_panel().run().has_value());
    QVERIFY(!velk_test::part<QPushButton>(*w, "connectBtn")->isEnabled());
    QVERIFY(!messages().contains(QString::fromUtf8("🔌 Wallet disconnected")));
  }

  // Two clicks on Start queued at once: the start runs to its end before the
  // second click, which is then a Stop.
  void a_second_click_queued_during_the_start_stops_after_it() {
    connect_to_silent_node();
    QTimer::singleShot(0, w.get(), [this] { w->mining_panel().toggle_mining(); });
    w->mining_panel().toggle_mining();
    QVERIFY(w->mining_panel().run());
    QCOMPARE(count_lines(QString::fromUtf8("🛑 Initiating mining pause…")), 0);
    QTRY_COMPARE(count_lines(QString::fromUtf8("🛑 Initiating mining pause…")), 1);
    QCOMPARE(count_lines(QString::fromUtf8("⛏️ Starting mining…")), 1);
    QCOMPARE(w->mining_panel().last_run_id(), std::uint64_t{1});
    QVERIFY(!w->mining_panel().run());
  }

  void a_crashed_search_runs_the_stop_while_a_run_is_set() {
    w->mining_panel()._on_miner_crashed();
    QCOMPARE(count_lines(QString::fromUtf8("🛑 Initiating mining pause…")), 0);
    connect_to_silent_node();
    velk_test::part<QPushButton>(*w, "startBtn")->click();
    w->mining_panel()._on_miner_crashed();
    QCOMPARE(count_lines(QString::fromUtf8("🛑 Initiating mining pause…")), 1);
    QVERIFY(!w->mining_panel().run());
  }

  void a_run_against_the_cluster_claims_and_stops() {
    connect_to_cluster();
    velk_test::part<QPushButton>(*w, "startBtn")->click();
    // The rate shows, the status line reads the chain, a claim is accepted
    // and the balance line shows the reward.
    QTRY_VERIFY_WITH_TIMEOUT(!velk_test::part<QLabel>(*w, "shareStats")->text().contains(QStringLiteral("Hashrate: 0 H/s")), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(velk_test::part<QLabel>(*w, "statusLabel")->text().startsWith(QStringLiteral("Block: ")) &&
                                 velk_test::part<QLabel>(*w, "statusLabel")->text().contains(QStringLiteral("Difficulty: 8 bits ")),
                             60000);
    QTRY_VERIFY_WITH_TIMEOUT(w->state().counters.accepted.load() >= 1, 120000);
    QTRY_VERIFY_WITH_TIMEOUT(velk_test::part<QLabel>(*w, "shareStats")->text().contains(QStringLiteral("| Accepted: ")) &&
                                 !velk_test::part<QLabel>(*w, "shareStats")->text().contains(QStringLiteral("| Accepted: 0 |")),
                             10000);
    QTRY_VERIFY_WITH_TIMEOUT(velk_test::part<QLabel>(*w, "balanceLabel")->text().contains(QStringLiteral("| VELK: ")) &&
                                 !velk_test::part<QLabel>(*w, "balanceLabel")->text().endsWith(QStringLiteral("VELK: 0.000000")),
                             60000);
    QVERIFY(messages().filter(QString::fromUtf8("🟢 Confirmed: ")).size() >= 1);
    velk_test::maybe_shoot("mining_run");

    auto search = *w->mining_panel().run();
    velk_test::part<QPushButton>(*w, "startBtn")->click();
    QVERIFY(!w->mining_panel().run());
    QTRY_VERIFY_WITH_TIMEOUT(search.done(), 30000);
    QTRY_VERIFY(messages().contains(QString::fromUtf8("🛑 Mining loop cancelled")));
    // The statistics line stops changing.
    QVERIFY(!velk_test::part<QTimer>(*w, "hashrateTimer")->isActive());
  }

  void the_end_of_mining_on_chain_sets_the_final_controls() {
    connect_to_silent_node();
    velk_test::part<QPushButton>(*w, "startBtn")->click();
    w->state().force_stop_active = true;  // the refresh loop sets it before posting
    w->mining_panel()._on_mining_ended_onchain();
    QVERIFY(!velk_test::part<QTimer>(*w, "hashrateTimer")->isActive());
    QCOMPARE(velk_test::part<QPushButton>(*w, "startBtn")->text(), QStringLiteral("Mining Ended"));
    QVERIFY(!velk_test::part<QPushButton>(*w, "startBtn")->isEnabled());
    QVERIFY(velk_test::part<QPushButton>(*w, "connectBtn")->isEnabled());
    QVERIFY(velk_test::part<QPushButton>(*w, "connectBtn")->isChecked());
    QCOMPARE(velk_test::part<QPushButton>(*w, "connectBtn")->text(), QStringLiteral("Disconnect Wallet"));
  }
};

QTEST_MAIN(TestMining)
#include "test_mining.moc"
