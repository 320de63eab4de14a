// Settings > Mining Threads…: the dialog, the saved choice and the variable.
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QtTest>

#include <memory>

#include "support/panels.h"
#include "core/config/config.h"
#include "core/config/settings.h"
#include "support/gui_support.h"

using velk_test::log_messages;
using velk_test::ModalDriver;
using velk_test::TempAppData;

// Drives the real main window through its thread-count action and compares the count in the
// dialog, the window's state and the settings file. init gives each test its own app data and a
// default config, so a count saved by one test does not reach the next. The answer to the dialog
// is registered with a ModalDriver before the action is triggered, since the dialog is over by the
// time trigger() returns.
class TestMiningThreads : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TempAppData> appdata;
  std::unique_ptr<velk_test::ScopedConfig> cfg;

 private slots:
  void init() {
    appdata = std::make_unique<TempAppData>();
    cfg = std::make_unique<velk_test::ScopedConfig>(velk::AppConfig{});
  }
  void cleanup() {
    // Undone in the reverse order of init, so the config ends while the app data it was set up
    // with still exists.
    cfg.reset();
    appdata.reset();
  }

  void dialog_shows_the_current_count_and_saves_the_new_one() {
    // The dialog's maximum is the core count, so on one core the 2 entered below would be clamped
    // to 1.
    if (velk::logical_cores() < 2) QSKIP("needs two logical cores");
    SolanaVelkMiner w;
    QCOMPARE(w.state().mining_threads.load(), 1);
    QCOMPARE(velk_test::part<QAction>(w, "act_mining_threads")->text(), QString::fromUtf8("Mining Threads\u2026"));
    QVERIFY(velk_test::part<QMenu>(w, "settings_menu")->actions().contains(velk_test::part<QAction>(w, "act_mining_threads")));

    // Copied out of the dialog step and compared after it, because a failing check inside the
    // lambda leaves only the lambda, not the test.
    int shown_value = 0, shown_max = 0, dialog_width = 0;
    bool spin_fits = false, label_wraps = false;
    ModalDriver driver;
    driver.then(
        [&](QWidget* modal) {
          auto* dlg = qobject_cast<QInputDialog*>(modal);
          QVERIFY(dlg);
          // Sized to its content: the text wraps, the spin box keeps its own width.
          dialog_width = dlg->width();
          auto* spin = dlg->findChild<QSpinBox*>();
          QVERIFY(spin);
          spin_fits = spin->width() == spin->sizeHint().width();
          label_wraps = dlg->findChild<QLabel*>()->wordWrap();
          shown_value = dlg->intValue();
          shown_max = dlg->intMaximum();
          QVERIFY(dlg->labelText().contains(QStringLiteral("next Start Mining")));
          dlg->setIntValue(2);
          dlg->accept();
        },
        "QInputDialog");
    velk_test::part<QAction>(w, "act_mining_threads")->trigger();
    QVERIFY(driver.done());
    QCOMPARE(shown_value, 1);
    QCOMPARE(shown_max, velk::logical_cores());
    QVERIFY2(dialog_width > 0 && dialog_width <= 600, qPrintable(QString::number(dialog_width)));
    QVERIFY(spin_fits);
    QVERIFY(label_wraps);
    QCOMPARE(w.state().mining_threads.load(), 2);
    QCOMPARE(velk::load_settings().mining_threads, 2);
    QVERIFY(log_messages(w).contains(QStringLiteral("⚙️ Mining threads set to 2 (from the next mining start)")));

    // A new window (the next run of the program) starts with the saved count.
    SolanaVelkMiner again;
    // The config still has its defaults, so this 2 comes from the settings file the first window
    // wrote.
    QCOMPARE(again.state().mining_threads.load(), 2);
  }

  void cancel_changes_nothing_and_the_variable_wins() {
    velk::save_settings(velk::Settings{1});
    velk::AppConfig c;
    c.mining_threads = velk::logical_cores();
    // Has to be in place before the window is built, because the count is expected right after
    // construction.
    velk_test::ScopedConfig with_variable(c);
    SolanaVelkMiner w;
    QCOMPARE(w.state().mining_threads.load(), velk::logical_cores());
    ModalDriver driver;
    driver.then([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); }, "QInputDialog");
    velk_test::part<QAction>(w, "act_mining_threads")->trigger();
    QVERIFY(driver.done());
    QCOMPARE(w.state().mining_threads.load(), velk::logical_cores());
    // Neither the cancel nor the configured count is written back over the saved 1.
    QCOMPARE(velk::load_settings().mining_threads, 1);
  }
};

QTEST_MAIN(TestMiningThreads)
#include "test_mining_threads.moc"
