// The log panel and the bridge from the worker thread to the GUI thread.
#include <QDateTime>
#include <QLabel>
#include <QRegularExpression>
#include <QTextDocument>
#include <QScrollBar>
#include <QTextEdit>
#include <QThread>
#include <QtTest>

#include <stdexcept>
#include <thread>

#include "support/panels.h"
#include "core/config/config.h"
#include "support/gui_support.h"
#include "support/window_test.h"

using velk_test::log_lines;
using velk_test::log_messages;
using velk_test::ScopedConfig;

namespace {

// Copies the configuration in force and changes the level alone, so a test that installs the
// result keeps the other settings as they were.
velk::AppConfig with_level(const char* level) {
  velk::AppConfig cfg = velk::config();
  cfg.log_level = level;
  return cfg;
}

}  // namespace

class TestLogPanel : public velk_test::WindowTest {
  Q_OBJECT

 private slots:
  void init() {
    open_window();
    velk_test::part<QTextEdit>(*w, "logBox")->clear();
  }
  void cleanup() { close_window(); }

  void filter_table_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("level");
    QTest::addColumn<bool>("shown");
    const struct {
      const char* setting;
      bool debug, info, warn, error, other;
    } table[] = {
        {"DEBUG", true, true, true, true, true},
        {"INFO", false, true, true, true, false},
        {"WARN", false, false, false, true, false},
        {"ERROR", false, false, false, true, false},
        {"debug", false, false, false, true, false},
        {"info", false, false, false, true, false},
        {"", false, false, false, true, false},
        {"VERBOSE", false, false, false, true, false},
    };
    // Eight settings times five levels give 40 rows. The table shows that only the exact texts
    // "DEBUG" and "INFO" widen the filter; with any other setting here, "WARN" and the empty one
    // included, just ERROR lines appear. TRACE stands for an unknown level and passes under
    // "DEBUG" alone.
    for (const auto& r : table) {
      const QString s = r.setting;
      const std::pair<const char*, bool> cells[] = {
          {"DEBUG", r.debug}, {"INFO", r.info}, {"WARN", r.warn}, {"ERROR", r.error}, {"TRACE", r.other}};
      for (const auto& [level, shown] : cells)
        QTest::newRow(qPrintable("'" + s + "' " + level)) << s << QString(level) << shown;
    }
    // Levels are upper-cased before the comparison; the setting is not.
    QTest::newRow("INFO lower debug") << "INFO" << "debug" << false;
    QTest::newRow("INFO lower warn") << "INFO" << "warn" << true;
    QTest::newRow("INFO mixed Error") << "INFO" << "Error" << true;
    QTest::newRow("DEBUG lower other") << "DEBUG" << "trace" << true;
  }
  void filter_table() {
    QFETCH(QString, setting);
    QFETCH(QString, level);
    QFETCH(bool, shown);
    ScopedConfig cfg(with_level(setting.toUtf8().constData()));
    w->log(QStringLiteral("probe line"), level);
    QCOMPARE(log_messages(*w), shown ? QStringList{"probe line"} : QStringList{});
  }

  void default_level_is_info() {
    ScopedConfig cfg(with_level("INFO"));
    // Covers the three text types that log() takes. The call without a level has to pass under
    // INFO, as "plain" does.
    w->log(QStringLiteral("plain"));
    w->log("from char", "debug");
    w->log(std::string("from std"), "WARN");
    QCOMPARE(log_messages(*w), QStringList({"plain", "from std"}));
  }

  void utc_time_prefix() {
    // A zone far from UTC makes a local-time prefix visible.
    const QByteArray old_tz = qgetenv("TZ");
    qputenv("TZ", "Asia/Kathmandu");
    const QDateTime before = QDateTime::currentDateTimeUtc();
    w->log(QString::fromUtf8("\u2705 done"));
    const QDateTime after = QDateTime::currentDateTimeUtc();
    // isNull() tells an unset TZ from an empty one, so the variable is put back exactly as found.
    // This comes before the checks, since a failing check returns from the function at once.
    if (old_tz.isNull()) qunsetenv("TZ"); else qputenv("TZ", old_tz);

    const QStringList lines = log_lines(*w);
    QCOMPARE(lines.size(), 1);
    static const QRegularExpression shape(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] \u2705 done$"));
    QVERIFY2(shape.match(lines[0]).hasMatch(), qPrintable(lines[0]));
    // In "[HH:mm:ss] text" the time fills characters 1 to 8. The second may tick over during the
    // call, so the time before it and the time after it are both accepted.
    const QString stamp = lines[0].mid(1, 8);
    QVERIFY2(stamp == before.toString("HH:mm:ss") || stamp == after.toString("HH:mm:ss"), qPrintable(stamp));
  }

  void message_unchanged_and_line_breaks_make_blocks() {
    w->log(QStringLiteral("a\nb\nc"));
    QCOMPARE(velk_test::part<QTextEdit>(*w, "logBox")->document()->blockCount(), 3);
    QCOMPARE(log_lines(*w).mid(1), QStringList({"b", "c"}));
  }

  void markup_in_a_line_is_shown_as_text() {
    // Read as rich text, the tags would vanish and the unclosed comment could swallow what
    // follows. That is why a second entry is logged and checked too.
    const QString hostile = QStringLiteral("<b>bold</b> <!-- hides the rest");
    w->log(hostile, QStringLiteral("ERROR"));
    w->log(QStringLiteral("next"));
    const QStringList lines = log_messages(*w);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], hostile);
    QCOMPARE(lines[1], QStringLiteral("next"));
  }

  void trim_at_the_limit() {
    for (int i = 1; i <= velk::LOG_TRIM_LIMIT + 1; ++i) w->append_log(QString::number(i));
    QCOMPARE(velk_test::part<QTextEdit>(*w, "logBox")->document()->blockCount(), velk::LOG_TRIM_LIMIT + 1);
    QCOMPARE(log_lines(*w).first(), QStringLiteral("1"));
    QCOMPARE(log_lines(*w).last(), QStringLiteral("2001"));
    w->log(QStringLiteral("next"));
    QCOMPARE(log_lines(*w).size(), 2);
    QCOMPARE(log_lines(*w).at(0), QStringLiteral("[logs trimmed]"));
    QCOMPARE(log_messages(*w).at(1), QStringLiteral("next"));
  }

  void multi_line_entries_count_towards_the_limit() {
    for (int i = 0; i < 667; ++i) w->append_log(QStringLiteral("x\ny\nz"));  // 2001 blocks
    QCOMPARE(velk_test::part<QTextEdit>(*w, "logBox")->document()->blockCount(), 2001);
    w->append_log(QStringLiteral("last"));
    QCOMPARE(log_lines(*w), QStringList({"[logs trimmed]", "last"}));
  }

  void trimmed_marker_ignores_the_filter() {
    ScopedConfig cfg(with_level("ERROR"));
    for (int i = 0; i <= velk::LOG_TRIM_LIMIT; ++i) w->append_log(QStringLiteral("l"));
    w->log(QStringLiteral("boom"), QStringLiteral("ERROR"));
    QCOMPARE(log_messages(*w), QStringList({"[logs trimmed]", "boom"}));
  }

  void gui_thread_calls_run_at_once() {
    w->set_label_text(velk_test::part<QLabel>(*w, "statusLabel"), QStringLiteral("now"));
    QCOMPARE(velk_test::part<QLabel>(*w, "statusLabel")->text(), QStringLiteral("now"));
    bool ran = false;
    w->_on_gui([&] { ran = true; });
    QVERIFY(ran);
    w->log(QStringLiteral("immediate"));
    QCOMPARE(log_messages(*w), QStringList{"immediate"});
  }

  void worker_label_text_waits_for_the_gui_thread() {
    std::thread t([&] {
      w->set_label_text(velk_test::part<QLabel>(*w, "balanceLabel"), QStringLiteral("first"));
      w->set_label_text(velk_test::part<QLabel>(*w, "balanceLabel"), QStringLiteral("second"));
    });
    t.join();
    QCOMPARE(velk_test::part<QLabel>(*w, "balanceLabel")->text(), QStringLiteral("SOL: 0.000000 | VELK: 0.000000"));
    QTRY_COMPARE(velk_test::part<QLabel>(*w, "balanceLabel")->text(), QStringLiteral("second"));
  }

  void ordered_delivery_from_a_worker() {
    // Every posted callable records what it sees: the label's text and the
    // last log line. Each must show the effect of every call queued before it.
    QStringList seen;
    QStringList signals_seen;
    QThread* gui = QThread::currentThread();
    bool all_on_gui = true;
    connect(w.get(), &SolanaVelkMiner::wallet_failed_signal, w.get(), [&](const QString& reason) {
      all_on_gui = all_on_gui && QThread::currentThread() == gui;
      signals_seen << reason;
      seen << "signal " + reason + " label=" + velk_test::part<QLabel>(*w, "minersLabel")->text();
    });
    auto record = [&](int i) {
      all_on_gui = all_on_gui && QThread::currentThread() == gui;
      const QStringList messages = log_messages(*w);
      seen << QString("call %1 label=%2 log=%3").arg(i).arg(velk_test::part<QLabel>(*w, "minersLabel")->text(), messages.value(messages.size() - 1));
    };
    constexpr int N = 200;
    std::thread t([&] {
      for (int i = 0; i < N; ++i) {
        w->log(QString("line %1").arg(i));
        w->set_label_text(velk_test::part<QLabel>(*w, "minersLabel"), QString("text %1").arg(i));
        w->_on_gui([&record, i] { record(i); });
        if (i % 50 == 0) emit w->wallet_failed_signal(QString("r%1").arg(i));
      }
    });
    t.join();
    QTRY_COMPARE(seen.size(), N + N / 50);
    QVERIFY(all_on_gui);

    QStringList expected;
    for (int i = 0; i < N; ++i) {
      expected << QString("call %1 label=text %1 log=line %1").arg(i);
      if (i % 50 == 0) expected << QString("signal r%1 label=text %1").arg(i);
    }
    QCOMPARE(seen, expected);
    QStringList lines;
    for (int i = 0; i < N; ++i) {
      lines << QString("line %1").arg(i);
      // The signal's own handler logs on the GUI thread when it runs.
      if (i % 50 == 0) lines << QString::fromUtf8("⚠️ Wallet connect failed: r%1").arg(i);
    }
    QCOMPARE(log_messages(*w), lines);
    QCOMPARE(signals_seen, QStringList({"r0", "r50", "r100", "r150"}));
  }

  void posted_callable_with_arguments() {
    QString got;
    std::thread t([&] {
      QString text = QStringLiteral("copied");
      w->_on_gui([&got](const QString& a, int b) { got = a + QString::number(b); }, text, 7);
      text = QStringLiteral("changed after posting");
      w->_on_gui(&SolanaVelkMiner::_on_label_text, w.get(), static_cast<QWidget*>(velk_test::part<QLabel>(*w, "refStatus")),
                 QStringLiteral("member call"));
    });
    t.join();
    QTRY_COMPARE(velk_test::part<QLabel>(*w, "refStatus")->text(), QStringLiteral("member call"));
    QCOMPARE(got, QStringLiteral("copied7"));
  }

  void log_sink_from_a_worker() {
    velk::LogSink sink = w->log_sink();
    std::thread t([&] {
      velk::log_to(sink, "core says hi");
      velk::log_to(sink, "core debug", "DEBUG");
      velk::log_to(sink, "core error", "ERROR");
    });
    t.join();
    QTRY_COMPARE(log_messages(*w), QStringList({"core says hi", "core error"}));
  }

  void failing_callable_becomes_a_ui_error_line() {
    // Under this setting an INFO line would be dropped, so seeing the message proves that it is
    // logged as ERROR.
    ScopedConfig cfg(with_level("WARN"));  // ERROR lines pass every setting
    w->_on_gui([] { throw std::runtime_error("boom on gui"); });
    QCOMPARE(log_messages(*w), QStringList{"UI error: boom on gui"});

    bool later_ran = false;
    std::thread t([&] {
      w->_on_gui([] { throw std::runtime_error("boom from worker"); });
      // An int is no std::exception and has no what() text, hence "unknown error". The call queued
      // after it shows that a throw does not stop the ones behind it.
      w->_on_gui([] { throw 42; });
      w->_on_gui([&] { later_ran = true; });
    });
    t.join();
    QTRY_VERIFY(later_ran);
    QCOMPARE(log_messages(*w),
             QStringList({"UI error: boom on gui", "UI error: boom from worker", "UI error: unknown error"}));
  }

  void long_bursts_from_a_worker_do_not_nest_without_bound() {
    // A burst of queued lines and calls runs one after another, never nested.
    constexpr int N = 20000;
    int deepest = 0, depth = 0;
    std::thread t([&] {
      for (int i = 0; i < N; ++i) {
        w->log(QString("burst %1").arg(i));
        // depth goes up in one queued call and down in the next. Run in order, it peaks at 1 and
        // ends at 0; a pass that started another round between the two would reach 2.
        w->_on_gui([&] { deepest = std::max(deepest, ++depth); });
        w->_on_gui([&] { --depth; });
      }
      w->log(QStringLiteral("burst end"));
    });
    t.join();
    QTRY_COMPARE(log_messages(*w).value(log_lines(*w).size() - 1), QStringLiteral("burst end"));
    QCOMPARE(depth, 0);
    QVERIFY(deepest <= 1);
    // 20001 lines are far above the limit, so the log was cleared on the way and starts with the
    // marker.
    QCOMPARE(log_lines(*w).first(), QStringLiteral("[logs trimmed]"));
  }

  // The panel follows new lines while the user is at its bottom, also once
  // the lines are laid out again after a resize, and stays put while the
  // user has scrolled up.
  void the_panel_follows_while_at_the_bottom() {
    w->resize(1000, 600);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    auto* bar = velk_test::part<QTextEdit>(*w, "logBox")->verticalScrollBar();
    const auto at_bottom = [bar] { return bar->maximum() > 0 && bar->value() == bar->maximum(); };
    int n = 0;
    const auto burst = [&](int lines) {
      for (int i = 0; i < lines; ++i, ++n)
        w->log(QStringLiteral("line %1: ").arg(n) + QStringLiteral("a long line that wraps ").repeated(8));
    };
    burst(200);
    QTRY_VERIFY(at_bottom());
    const int wide_max = bar->maximum();
    w->resize(650, 600);  // narrower: more wrapped rows, a longer range
    QTRY_COMPARE(w->width(), 650);
    QTRY_VERIFY(bar->maximum() > wide_max);
    QTRY_VERIFY(at_bottom());
    burst(50);
    QTRY_VERIFY(at_bottom());
    QTest::qWait(100);
    QVERIFY(at_bottom());

    // Scrolled up to read: new lines and a resize leave the view where it is.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    QCOMPARE(bar->value(), 0);
    burst(50);
    w->resize(700, 600);
    QTest::qWait(100);
    QCOMPARE(bar->value(), 0);

    // Back at the bottom: it follows again.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    burst(50);
    QTRY_VERIFY(at_bottom());
  }

  void a_line_only_appends() {
    // A call queued from another thread waits for the event loop: a log call
    // on the GUI thread shows its line and runs nothing else.
    bool ran = false;
    std::thread t([&] { w->_on_gui([&] { ran = true; }); });
    t.join();
    w->log(QStringLiteral("shown now"));
    QCOMPARE(log_messages(*w).constLast(), QStringLiteral("shown now"));
    QVERIFY(!ran);
    QTRY_VERIFY(ran);
  }
};

// Supplies main() with the application object and runs the private slots. The .moc include below
// is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestLogPanel)
#include "test_log_panel.moc"
