// The window keeps answering while the network is slow: input events sent
// during a connect to a node that answers after 8 s, during a mining stop and
// during a disconnect are each handled within 50 ms of being sent, and the
// waits still end with their own texts.
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "support/gui_cluster.h"
#include "support/gui_support.h"
#include "support/panels.h"
#include "support/window_test.h"

using velk_test::cluster;
using velk_test::part;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kAnswerAfter{8000};
constexpr double kGoalMs = 50.0;

// Sends mouse moves to a widget from a thread of its own, every few
// milliseconds, each stamped with the moment it was sent; the widget's event
// filter notes how long each waited before the GUI thread handled it.
class InputProbe : public QObject {
 public:
  explicit InputProbe(QWidget* target) : target_(target) { target_->installEventFilter(this); }
  ~InputProbe() override {
    stop();
    target_->removeEventFilter(this);
  }

  void start() {
    worst_ms_ = 0;
    handled_ = 0;
    sent_ = 0;
    running_ = true;
    sender_ = std::thread([this] {
      while (running_) {
        const auto at = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch());
        auto* move = new QMouseEvent(QEvent::MouseMove, QPointF(kProbeX, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        move->setTimestamp(static_cast<ulong>(at.count() / 1000));
        QCoreApplication::postEvent(target_, move);
        ++sent_;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  void stop() {
    running_ = false;
    if (sender_.joinable()) sender_.join();
  }
  double worst_ms() const { return worst_ms_; }
  int handled() const { return handled_; }
  int sent() const { return sent_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == target_ && event->type() == QEvent::MouseMove) {
      auto* me = static_cast<QMouseEvent*>(event);
      if (me->pos().x() == kProbeX && me->buttons() == Qt::NoButton) {
        const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
        const double waited = static_cast<double>(now_ms.count()) - static_cast<double>(me->timestamp());
        worst_ms_ = std::max(worst_ms_, waited);
        ++handled_;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  static constexpr int kProbeX = 37;
  QWidget* target_;
  std::thread sender_;
  std::atomic<bool> running_{false};
  std::atomic<int> sent_{0};
  double worst_ms_ = 0;  // GUI thread only
  int handled_ = 0;      // GUI thread only
};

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
    InputProbe probe(w.get());
    probe.start();
    QTest::qWait(100);
    action();
    const auto until = Clock::now() + limit;
    while (running() && Clock::now() < until) QTest::qWait(20);
    probe.stop();
    QCoreApplication::sendPostedEvents(w.get(), QEvent::MouseMove);
    QTest::qWait(50);
    qInfo("%s: %d of %d input events handled, worst delay %.1f ms", what, probe.handled(), probe.sent(),
          probe.worst_ms());
    if (probe.handled() < probe.sent() / 2) return 1e9;  // events got lost: nothing was measured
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
};

QTEST_MAIN(TestResponsiveness)
#include "test_responsiveness.moc"
