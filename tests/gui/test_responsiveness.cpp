// The window keeps answering while the network is slow: input events posted
// during a connect to a node that answers after 8 s, during a mining stop and
// during a disconnect are each handled within 50 ms, and the waits still end
// with their own texts. Closing the window during a connect or a mining run
// on a slow node does not hold the event loop either.
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QtTest>

#include <QElapsedTimer>

#include <chrono>
#include <cstdint>
#include <functional>

#include "support/gui_cluster.h"
#include "support/gui_support.h"
#include "support/loop_probe.h"
#include "support/panels.h"
#include "support/window_test.h"

using velk_test::cluster;
using velk_test::part;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kAnswerAfter{8000};
constexpr double kGoalMs = 50.0;
// A close may not hold the loop for seconds; the figure itself is printed.
constexpr double kCloseBoundMs = 1000.0;

void slow_node() {
  cluster().fault({{"method", "*"}, {"kind", "delay"}, {"ms", kAnswerAfter.count()}, {"count", -1}});
}

}  // namespace

class TestResponsiveness : public velk_test::WindowTest {
  Q_OBJECT

 private:
  QStringList messages() const { return velk_test::log_messages(*w); }
  QPushButton* connect_btn() const { return part<QPushButton>(*w, "connectBtn"); }
  QPushButton* start_btn() const { return part<QPushButton>(*w, "startBtn"); }

  // Sends input from before `action` (a click) until `running` no longer
  // holds (at most `limit`), then gives the worst delay.
  double probe_while(const char* what, const std::function<void()>& action, const std::function<bool()>& running,
                     std::chrono::milliseconds limit) {
    velk_test::LoopProbe probe(w.get());
    probe.start();
    velk_test::spin_event_loop(100);
    action();
    const auto until = Clock::now() + limit;
    while (running() && Clock::now() < until) velk_test::spin_event_loop(20);
    probe.stop();
    qInfo("%s: %d of %d input events handled, worst delay %.1f ms (timer %.1f, input %.1f), load %s", what,
          probe.handled(), probe.posted(), probe.worst_ms(), probe.worst_tick_ms(), probe.worst_input_ms(),
          qPrintable(velk_test::load_average()));
    if (probe.handled() < probe.posted() / 2) return 1e9;  // events got lost: nothing was measured
    return probe.worst_ms();
  }

 private slots:
  void cleanup() {
    cluster().clear_faults();
    close_window();
  }

  void the_window_answers_during_every_wait() {
    velk::AppConfig cfg = velk_test::cluster_config();
    open_window(cfg);
    const velk::Keypair kp = velk_test::funded_keypair(2'000'000'000);
    velk_test::write_connectable_wallet(wallets_dir(), kp);
    // The program's own limit on the routine, not the tests' longer one.
    velk_test::use_cluster(*w, [](velk::FlowConfig& c) { c.connect_wait = std::chrono::seconds(15); });
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));

    // ---- a connect to a node that answers after 8 s ----
    slow_node();
    const auto timed_out = [this] { return messages().contains(QStringLiteral("❌ Connection timed out after 15s")); };
    const double connect_worst = probe_while(
        "connect",
        [this] {
          connect_btn()->click();
          QCOMPARE(connect_btn()->text(), QString::fromUtf8("Connecting\u2026"));
        },
        [&] { return !timed_out(); }, std::chrono::seconds(60));
    QVERIFY(timed_out());
    QVERIFY(messages().contains(QStringLiteral("⚠️ Wallet connect failed: Connection timeout - check network or RPC")));
    QCOMPARE(connect_btn()->text(), QStringLiteral("Connect Wallet"));
    QVERIFY2(connect_worst < kGoalMs, qPrintable(QString::number(connect_worst)));

    // A quick node again: the late routine still connects the window.
    cluster().clear_faults();
    QTRY_VERIFY_WITH_TIMEOUT(w->state().wallet_connected.load() && start_btn()->isEnabled(), 120000);

    // ---- a mining stop while the node is slow ----
    start_btn()->click();
    QVERIFY(w->mining_panel().run_set());
    QTRY_VERIFY_WITH_TIMEOUT(messages().contains(QStringLiteral("⛏️ Starting mining…")), 5000);
    QTest::qWait(500);
    slow_node();
    QTest::qWait(300);  // the refresh and counts loops are now in slow reads
    // The stop's cancellations once took 2 s of the GUI thread: watch longer than that.
    const double stop_worst = probe_while(
        "mining stop", [this] { start_btn()->click(); }, [] { return true; }, std::chrono::seconds(3));
    QVERIFY(!w->mining_panel().run_set());
    QCOMPARE(start_btn()->text(), QStringLiteral("Start Mining"));
    QVERIFY2(stop_worst < kGoalMs, qPrintable(QString::number(stop_worst)));

    // ---- a disconnect while the node is slow ----
    const double disconnect_worst = probe_while(
        "disconnect",
        [this] {
          connect_btn()->click();
          QVERIFY(w->chain_panel().disconnecting());
        },
        [&] { return w->chain_panel().disconnecting(); }, std::chrono::seconds(30));
    QVERIFY(messages().contains(QStringLiteral("🔌 Wallet disconnected")));
    QVERIFY(!w->chain_panel().disconnecting());
    QVERIFY(!w->worker());
    QCOMPARE(part<QLabel>(*w, "balanceLabel")->text(), QStringLiteral("SOL: 0.000000 | VELK: 0.000000"));
    QVERIFY(connect_btn()->isEnabled());
    QVERIFY2(disconnect_worst < kGoalMs, qPrintable(QString::number(disconnect_worst)));
  }

  void closing_does_not_hold_the_loop_data() {
    QTest::addColumn<bool>("mining");
    QTest::newRow("during a connect") << false;
    QTest::newRow("while mining") << true;
  }

  // The close hands the worker's end (and with it the hashing threads') to
  // another thread: the event loop goes on at once.
  void closing_does_not_hold_the_loop() {
    QFETCH(bool, mining);
    open_window(velk_test::cluster_config());
    const velk::Keypair kp = velk_test::funded_keypair(2'000'000'000);
    velk_test::write_connectable_wallet(wallets_dir(), kp);
    velk_test::use_cluster(*w);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));

    if (mining) {
      connect_btn()->click();
      QTRY_VERIFY_WITH_TIMEOUT(w->state().wallet_connected.load() && start_btn()->isEnabled(), 60000);
      start_btn()->click();
      QTRY_VERIFY_WITH_TIMEOUT(messages().contains(QStringLiteral("⛏️ Starting mining…")), 5000);
      QTRY_VERIFY_WITH_TIMEOUT(w->state().counters.attempts.load() > 0, 10000);  // the hashing threads run
    }
    slow_node();
    if (!mining) {
      connect_btn()->click();
      QCOMPARE(connect_btn()->text(), QString::fromUtf8("Connecting\u2026"));
    }
    QTest::qWait(300);  // the node's reads are now in flight
    QVERIFY(w->worker());

    velk_test::LoopProbe probe(w.get());
    probe.start();
    velk_test::spin_event_loop(100);
    QElapsedTimer call;
    call.start();
    QVERIFY(w->close());
    const double close_ms = static_cast<double>(call.nsecsElapsed()) / 1e6;
    velk_test::spin_event_loop(1000);
    probe.stop();
    qInfo("close %s: close() took %.1f ms; worst delay %.1f ms (timer %.1f, input %.1f) over %d ticks, load %s",
          mining ? "while mining" : "during a connect", close_ms, probe.worst_ms(), probe.worst_tick_ms(),
          probe.worst_input_ms(), probe.ticks(), qPrintable(velk_test::load_average()));

    QVERIFY(!w->isVisible());
    QVERIFY(!w->worker());  // stopped; its thread is joined elsewhere
    QVERIFY(probe.ticks() > 50);
    QVERIFY2(probe.worst_ms() < kCloseBoundMs, qPrintable(QString::number(probe.worst_ms())));
    if (mining) {
      // The hashing threads have ended: the count no longer moves.
      const std::uint64_t after_close = w->state().counters.attempts.load();
      QTest::qWait(300);
      QCOMPARE(w->state().counters.attempts.load(), after_close);
    }
    QElapsedTimer gone;
    gone.start();
    w.reset();
    qInfo("the window's destructor took %.1f ms", static_cast<double>(gone.nsecsElapsed()) / 1e6);
  }
};

QTEST_MAIN(TestResponsiveness)
#include "test_responsiveness.moc"
