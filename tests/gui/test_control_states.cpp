// Which controls the window enables after a connection, a failed one, a
// refresh (plain or forced), the end of mining, and the referrer row.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <functional>
#include <future>
#include <thread>

#include "support/panels.h"
#include "core/config/config.h"
#include "core/solana/keypair.h"
#include "support/gui_support.h"
#include "support/window_test.h"

namespace {

// The controls of the state matrix, as a user sees them.
struct Controls {
  // The order of these fields is a contract: read() and the expected rows of state_matrix_data()
  // fill them by position, and several neighbours are bools, so a field put in the middle shifts
  // values without a compile error.
  bool connect_enabled, connect_checked;
  QString connect_text;
  bool start_enabled, start_checked;
  QString start_text;
  // Apart from wallet_list, each of these stands for a whole group of widgets that all_enabled()
  // folds into one bool. A half-enabled group shows only in the separate `mixed` flag.
  bool wallet_list, wallet_buttons, send, fee, ref;
  QString balance;
  // Not a widget but the window's state flag, compared too because a handler may change it: the
  // "connected" row starts at false and expects true, the "failed" row the reverse.
  bool connected;

  // QCOMPARE decides by this operator, so a field left out here could differ without failing any
  // row.
  bool operator==(const Controls& o) const {
    return connect_enabled == o.connect_enabled && connect_checked == o.connect_checked &&
           connect_text == o.connect_text && start_enabled == o.start_enabled && start_checked == o.start_checked &&
           start_text == o.start_text && wallet_list == o.wallet_list && wallet_buttons == o.wallet_buttons &&
           send == o.send && fee == o.fee && ref == o.ref && balance == o.balance && connected == o.connected;
  }
};

// Each arg() fills the lowest-numbered marker still left, so the calls must follow the numbering.
// The bools print as 1 or 0. QTest::toString() allocates the result, and QCOMPARE frees it after
// printing.
char* describe(const Controls& c) {
  return QTest::toString(QStringLiteral("connect(en=%1 chk=%2 '%3') start(en=%4 chk=%5 '%6') list=%7 walletbtns=%8 "
                                        "send=%9 fee=%10 ref=%11 balance='%12' connected=%13")
                             .arg(c.connect_enabled).arg(c.connect_checked).arg(c.connect_text)
                             .arg(c.start_enabled).arg(c.start_checked).arg(c.start_text)
                             .arg(c.wallet_list).arg(c.wallet_buttons).arg(c.send).arg(c.fee).arg(c.ref)
                             .arg(c.balance).arg(c.connected));
}

// All of a group enabled, none, or a mix (a mix fails every comparison).
bool all_enabled(std::initializer_list<QWidget*> ws, bool* mixed) {
  // Each enabled widget adds 1. Two of the three wallet buttons give on = 2: the result is true
  // and *mixed is set. The flag is never cleared here, so one variable gathers the verdict over
  // all groups of a read(), and the caller must start it at false.
  int on = 0;
  for (QWidget* w : ws) on += w->isEnabled();
  if (on != 0 && on != static_cast<int>(ws.size())) *mixed = true;
  return on != 0;
}

// Takes a snapshot from the live widgets, found by object name, so a renamed widget has to be
// renamed here as well. The caller checks `mixed` after comparing.
Controls read(const SolanaVelkMiner& w, bool* mixed) {
  return Controls{velk_test::part<QPushButton>(w, "connectBtn")->isEnabled(),
                  velk_test::part<QPushButton>(w, "connectBtn")->isChecked(),
                  velk_test::part<QPushButton>(w, "connectBtn")->text(),
                  velk_test::part<QPushButton>(w, "startBtn")->isEnabled(),
                  velk_test::part<QPushButton>(w, "startBtn")->isChecked(),
                  velk_test::part<QPushButton>(w, "startBtn")->text(),
                  velk_test::part<QComboBox>(w, "walletDropdown")->isEnabled(),
                  all_enabled({velk_test::part<QPushButton>(w, "btn_new_wallet"), velk_test::part<QPushButton>(w, "btn_import_wallet"), velk_test::part<QPushButton>(w, "btn_delete_wallet")}, mixed),
                  all_enabled({velk_test::part<QComboBox>(w, "assetDropdown"), velk_test::part<QLineEdit>(w, "send_to_address"), velk_test::part<QLineEdit>(w, "send_amount"), velk_test::part<QPushButton>(w, "btn_send")}, mixed),
                  all_enabled({velk_test::part<QLineEdit>(w, "input_cu_price"), velk_test::part<QLineEdit>(w, "input_cu_limit"), velk_test::part<QPushButton>(w, "btn_set_fee")}, mixed),
                  all_enabled({velk_test::part<QLineEdit>(w, "refInput"), velk_test::part<QPushButton>(w, "refLockBtn")}, mixed),
                  velk_test::part<QLabel>(w, "balanceLabel")->text(),
                  w.state().wallet_connected.load()};
}

// The balance line after a failed connection. The other rows expect the balance that
// unusual_start() put there, which shows that their handlers leave it alone.
const QString kZero = QStringLiteral("SOL: 0.000000 | VELK: 0.000000");

}  // namespace

// Lets QVariant carry a Controls, which addColumn and QFETCH rely on. It has to stand at global
// scope, after the complete type.
Q_DECLARE_METATYPE(Controls)

namespace QTest {
// With this specialization a failed QCOMPARE prints both snapshots in full. It must come before
// the first comparison of two Controls.
template <>
char* toString(const Controls& c) {
  return describe(c);
}
}  // namespace QTest

// Tests what the window's handlers do to its controls. init() opens a window before each test
// function and each data row, and cleanup() closes it, so no state carries over. A test sets flags
// on w->state() and properties on the widgets by hand, fires a signal or calls a refresh method,
// then reads the widgets and the log back.
class TestControlStates : public velk_test::WindowTest {
  Q_OBJECT

 private:
  QStringList messages() const { return velk_test::log_messages(*w); }
  // On an empty log the index is -1, for which value() returns an empty string, so the comparison
  // fails instead of the test crashing.
  QString last_message() const { return messages().value(messages().size() - 1); }

  // Something off the constructor's state, so that "kept" shows.
  void unusual_start() {
    // A handler that leaves this button alone keeps it disabled, as the "connected" and "failed"
    // rows expect; the refresh and mining-end rows expect it enabled again.
    velk_test::part<QPushButton>(*w, "connectBtn")->setEnabled(false);
    // Checked state and caption are changed separately because handlers treat them separately: a
    // refresh replaces "Stop Mining" but leaves the button checked, while the end of mining also
    // unchecks it.
    velk_test::part<QPushButton>(*w, "startBtn")->setChecked(true);
    velk_test::part<QPushButton>(*w, "startBtn")->setText(QStringLiteral("Stop Mining"));
    for (QWidget* x : {static_cast<QWidget*>(velk_test::part<QLineEdit>(*w, "input_cu_price")), static_cast<QWidget*>(velk_test::part<QLineEdit>(*w, "input_cu_limit")),
                       static_cast<QWidget*>(velk_test::part<QPushButton>(*w, "btn_set_fee"))})
      x->setEnabled(false);
    velk_test::part<QLabel>(*w, "balanceLabel")->setText(QStringLiteral("SOL: 1.000000 | VELK: 2.000000"));
  }

 private slots:
  void init() {
    velk::AppConfig cfg = velk_test::startup_config();
    // The refresh message is a DEBUG line, and several tests read it back from the log.
    cfg.log_level = "DEBUG";
    open_window(cfg);
  }
  // Runs even when a check failed and its test returned early.
  void cleanup() { close_window(); }

  void state_matrix_data() {
    // Picks the trigger in the switch of state_matrix(): 0 connected, 1 failed, 2 plain refresh, 3
    // forced refresh, 4 end of mining.
    QTest::addColumn<int>("op");
    QTest::addColumn<bool>("connected_before");
    QTest::addColumn<bool>("finished");
    QTest::addColumn<Controls>("expected");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("level");
    const QString connect = QStringLiteral("Connect Wallet"), disconnect = QStringLiteral("Disconnect Wallet");
    const QString stop = QStringLiteral("Stop Mining"), ended = QStringLiteral("Mining Ended"),
                  start = QStringLiteral("Start Mining");
    // The same text as in unusual_start(); a row that expects it says that the balance is kept.
    const QString one = QStringLiteral("SOL: 1.000000 | VELK: 2.000000");
    // The unusual start: connectBtn disabled, startBtn checked "Stop Mining",
    // fee controls disabled, a balance shown; referrer not locked, not mining.
    QTest::newRow("connected") << 0 << false << false
                               << Controls{false, true, disconnect, true, true, stop, false, false, true, false, false,
                                           one, true}
                               << QStringLiteral("✅ Wallet connected and confirmed on-chain") << "INFO";
    // Starts connected, so the row shows that a failure clears the flag and the balance, unlocks
    // the wallet row and turns the sends off. The start button is disabled but keeps its check
    // mark and caption.
    QTest::newRow("failed") << 1 << true << false
                            << Controls{false, false, connect, false, true, stop, true, true, false, false, false,
                                        kZero, false}
                            << QStringLiteral("⚠️ Wallet connect failed: RPC error: down") << "WARN";
    // The wallet row follows the connection alone: a connected wallet locks it.
    QTest::newRow("refresh, connected") << 2 << true << false
                                        << Controls{true, true, disconnect, true, true, start, false, false, true, true,
                                                    true, one, true}
                                        << QStringLiteral("🔄 UI controls refreshed (connected=True, force_all=False)")
                                        << "DEBUG";
    // Without a connection only the connect button and the wallet row are usable. The start button
    // gets its plain caption back but stays disabled.
    QTest::newRow("refresh, not connected") << 2 << false << false
                                            << Controls{true, false, connect, false, true, start, true, true, false,
                                                        false, false, one, false}
                                            << QStringLiteral(
                                                   "🔄 UI controls refreshed (connected=False, force_all=False)")
                                            << "DEBUG";
    // Differs from the connected refresh only in the finished flag: the start button is now
    // disabled and reads "Mining Ended", though still checked.
    QTest::newRow("refresh, mining finished on-chain") << 2 << true << true
                                                       << Controls{true, true, disconnect, false, true, ended, false,
                                                                   false, true, true, true, one, true}
                                                       << QStringLiteral(
                                                              "🔄 UI controls refreshed (connected=True, force_all=False)")
                                                       << "DEBUG";
    // Forcing overrides both flags: not connected and not finished, yet the connect button reads
    // "Disconnect Wallet", mining counts as ended and every group is enabled. The connected flag
    // itself stays false.
    QTest::newRow("refresh, forced") << 3 << false << false
                                     << Controls{true, true, disconnect, false, true, ended, true, true, true, true,
                                                 true, one, false}
                                     << QStringLiteral("🔄 UI controls refreshed (connected=False, force_all=True)")
                                     << "DEBUG";
    // Unlike a refresh with the finished flag set, this handler also unchecks the start button,
    // and it shows "Mining Ended" although that flag is false.
    QTest::newRow("mining ended") << 4 << true << false
                                  << Controls{true, true, disconnect, false, false, ended, false, false, true, true,
                                              true, one, true}
                                  << QStringLiteral("✅ Mining completed. All controls re-enabled.") << "INFO";
  }

  void state_matrix() {
    QFETCH(int, op);
    QFETCH(bool, connected_before);
    QFETCH(bool, finished);
    QFETCH(Controls, expected);
    QFETCH(QString, line);
    unusual_start();
    // Both flags must be in place before the trigger, since a refresh picks its captions and
    // enabled states from them.
    w->state().wallet_connected = connected_before;
    w->state().cur_state_finished = finished;
    // No event loop runs between the trigger and the read below, so each handler has to finish its
    // work before the emit or the call returns.
    switch (op) {
      case 0: emit w->wallet_connected_signal(); break;
      case 1: emit w->wallet_failed_signal(QStringLiteral("RPC error: down")); break;
      case 2: w->_refresh_controls(); break;
      case 3: w->_refresh_controls(true); break;
      case 4: w->_update_mining_ended_ui(); break;
    }
    bool mixed = false;
    QCOMPARE(read(*w, &mixed), expected);
    // Needed beside the comparison: a group with one widget left disabled still reads as true and
    // would match an expected true.
    QVERIFY2(!mixed, "a group of controls is partly enabled");
    QCOMPARE(last_message(), line);
    // The handlers never touch the copy button.
    QVERIFY(!velk_test::part<QPushButton>(*w, "copy_address_btn")->isEnabled());
  }

  // A second signal must not toggle anything: the snapshot stays equal and only the log grows, to
  // exactly two lines.
  void a_repeated_outcome_only_logs_again() {
    emit w->wallet_connected_signal();
    bool mixed = false;
    const Controls once = read(*w, &mixed);
    emit w->wallet_connected_signal();
    QCOMPARE(read(*w, &mixed), once);
    QCOMPARE(messages().count(QStringLiteral("✅ Wallet connected and confirmed on-chain")), 2);
  }

  void stop_of_mining_nets_start_mining_enabled() {
    // The stop procedure's sequence while connected, mining not finished.
    w->state().wallet_connected = true;
    velk_test::part<QPushButton>(*w, "startBtn")->setChecked(true);
    // Gives the button a style of its own, so that the check for an empty style sheet below proves
    // the sequence removes it.
    velk_test::part<QPushButton>(*w, "connectBtn")->setStyleSheet(QStringLiteral("background-color: #555555;"));
    w->_update_mining_ended_ui();
    // Has to follow the mining-end handler, which leaves the start button disabled as "Mining
    // Ended". The refresh turns that back into an enabled "Start Mining", because the wallet is
    // connected and the finished flag is not set.
    w->_refresh_controls(false);
    w->ops_panel()._sync_ref_controls();
    QCOMPARE(velk_test::part<QPushButton>(*w, "startBtn")->text(), QStringLiteral("Start Mining"));
    QVERIFY(velk_test::part<QPushButton>(*w, "startBtn")->isEnabled());
    QVERIFY(!velk_test::part<QPushButton>(*w, "startBtn")->isChecked());
    QCOMPARE(velk_test::part<QPushButton>(*w, "connectBtn")->text(), QStringLiteral("Disconnect Wallet"));
    QVERIFY(velk_test::part<QPushButton>(*w, "connectBtn")->isEnabled() && velk_test::part<QPushButton>(*w, "connectBtn")->isChecked());
    QCOMPARE(velk_test::part<QPushButton>(*w, "connectBtn")->styleSheet(), QString());
    // Still connected: the wallet row stays locked.
    QVERIFY(!velk_test::part<QComboBox>(*w, "walletDropdown")->isEnabled() && !velk_test::part<QPushButton>(*w, "btn_new_wallet")->isEnabled());
    QVERIFY(velk_test::part<QPushButton>(*w, "btn_send")->isEnabled() && velk_test::part<QPushButton>(*w, "btn_set_fee")->isEnabled());
  }

  void force_stop_makes_every_refresh_forced() {
    // The call below passes false, yet the outcome and the logged force_all=True are those of a
    // forced refresh: the flag outweighs the argument.
    w->state().force_stop_active = true;
    w->_refresh_controls(false);
    QCOMPARE(velk_test::part<QPushButton>(*w, "startBtn")->text(), QStringLiteral("Mining Ended"));
    QVERIFY(!velk_test::part<QPushButton>(*w, "startBtn")->isEnabled());
    QCOMPARE(velk_test::part<QPushButton>(*w, "connectBtn")->text(), QStringLiteral("Disconnect Wallet"));
    QVERIFY(velk_test::part<QPushButton>(*w, "connectBtn")->isChecked());
    QCOMPARE(last_message(), QStringLiteral("🔄 UI controls refreshed (connected=False, force_all=True)"));
  }

  void refresh_from_the_worker_waits_for_the_gui_thread() {
    w->state().wallet_connected = true;
    // The call must return without waiting for the GUI thread, which is blocked in join() here; a
    // waiting call would deadlock. join() runs no events, so the posted refresh is still pending
    // afterwards.
    std::thread t([this] { w->_refresh_controls(false); });
    t.join();
    // Posted, not run: nothing changed yet.
    QCOMPARE(velk_test::part<QPushButton>(*w, "connectBtn")->text(), QStringLiteral("Connect Wallet"));
    QVERIFY(!velk_test::part<QPushButton>(*w, "startBtn")->isEnabled());
    // QTRY_COMPARE runs the event loop while it polls, which is what lets the posted refresh
    // execute.
    QTRY_COMPARE(velk_test::part<QPushButton>(*w, "connectBtn")->text(), QStringLiteral("Disconnect Wallet"));
    QVERIFY(velk_test::part<QPushButton>(*w, "startBtn")->isEnabled());
  }

  void referrer_row_locked_cleared_and_pending() {
    const velk::Pubkey ref = velk::Keypair::generate().pubkey();
    w->state().referrer.set(velk::ReferrerState{ref, true});
    // The two controls get opposite states on purpose, so that a handler setting both alike would
    // show up in the checks after the end of mining.
    velk_test::part<QLineEdit>(*w, "refInput")->setEnabled(false);
    velk_test::part<QPushButton>(*w, "refLockBtn")->setEnabled(true);
    w->ops_panel()._update_ref_ui();
    // isHidden() reads the widget's own flag and so works while the window is not shown;
    // isVisible() would be false for every widget then.
    QVERIFY(velk_test::part<QLineEdit>(*w, "refInput")->isHidden() && velk_test::part<QPushButton>(*w, "refLockBtn")->isHidden() && velk_test::part<QLabel>(*w, "refLabel")->isHidden());
    QCOMPARE(velk_test::part<QLabel>(*w, "refStatus")->text(),
             QStringLiteral("Referrer: %1 (🔒 locked on-chain)").arg(QString::fromStdString(ref.to_base58())));
    // Mining ended with the referrer locked: both controls as they were.
    w->_update_mining_ended_ui();
    // With no locked referrer the same handler enables both controls, as the "mining ended" row of
    // the matrix expects.
    QVERIFY(!velk_test::part<QLineEdit>(*w, "refInput")->isEnabled());
    QVERIFY(velk_test::part<QPushButton>(*w, "refLockBtn")->isEnabled());

    // Cleared (the disconnect): shown again, both disabled.
    w->state().referrer.clear();
    w->ops_panel()._update_ref_ui();
    QVERIFY(!velk_test::part<QLineEdit>(*w, "refInput")->isHidden() && !velk_test::part<QPushButton>(*w, "refLockBtn")->isHidden() && !velk_test::part<QLabel>(*w, "refLabel")->isHidden());
    QCOMPARE(velk_test::part<QLabel>(*w, "refStatus")->text(), QStringLiteral("Referrer: No referrer set"));
    QVERIFY(!velk_test::part<QLineEdit>(*w, "refInput")->isEnabled() && !velk_test::part<QPushButton>(*w, "refLockBtn")->isEnabled());
    QCOMPARE(velk_test::part<QPushButton>(*w, "refLockBtn")->text(), QStringLiteral("Lock Referrer On-Chain"));
    velk_test::part<QLineEdit>(*w, "refInput")->setText(QStringLiteral("  SomeAddress  "));
    QCOMPARE(velk_test::part<QLabel>(*w, "refStatus")->text(), QStringLiteral("Referrer: No referrer set"));  // typing changes nothing
    // The status is worked out from the field's text only when this runs: any text that is not
    // blank, valid address or not, now reads as pending.
    w->ops_panel()._update_ref_ui();
    QCOMPARE(velk_test::part<QLabel>(*w, "refStatus")->text(), QStringLiteral("Referrer (pending): not locked"));
  }

  void referrer_controls_follow_connection_and_mining() {
    struct Case {
      bool connected, mining, locked, enabled;
    };
    // The first case meets all three conditions: connected, mining and not locked. Each of the
    // others breaks exactly one, so each condition is shown to be necessary.
    const Case cases[] = {
        {true, true, false, true},
        {true, false, false, false},
        {false, true, false, false},
        {true, true, true, false},
    };
    for (const Case& c : cases) {
      w->state().wallet_connected = c.connected;
      // An empty handle is enough to count as a run; std::nullopt means that nothing is mining.
      if (c.mining) w->mining_panel().set_run(velk::TaskHandle<void>{});
      else w->mining_panel().set_run(std::nullopt);
      w->state().referrer.set(c.locked ? velk::ReferrerState{velk::Keypair::generate().pubkey(), true}
                                    : velk::ReferrerState{});
      // A wrong caption first, to show that the sync restores it in every case, whether the
      // controls end up enabled or not.
      velk_test::part<QPushButton>(*w, "refLockBtn")->setText(QStringLiteral("Locked"));
      w->ops_panel()._sync_ref_controls();
      QCOMPARE(velk_test::part<QLineEdit>(*w, "refInput")->isEnabled(), c.enabled);
      QCOMPARE(velk_test::part<QPushButton>(*w, "refLockBtn")->isEnabled(), c.enabled);
      QCOMPARE(velk_test::part<QPushButton>(*w, "refLockBtn")->text(), QStringLiteral("Lock Referrer On-Chain"));
    }
    // The last case leaves a run set, and it must be gone before cleanup() closes the window.
    w->mining_panel().set_run(std::nullopt);
  }
  // A disconnect whose wind-down is held (the worker busy): every send is
  // refused from the click on, also through a refresh or a mining end that
  // arrives meanwhile, and after the wind-down.
  void sends_are_off_while_a_disconnect_winds_down() {
    emit w->wallet_connected_signal();
    bool mixed = false;
    // Without this precondition the later checks that sends are off could pass for sends that were
    // never on.
    QVERIFY(read(*w, &mixed).send);
    w->start_worker();
    std::promise<void> release;
    // Keeps the worker busy until the promise is fulfilled, so the disconnect cannot finish. If a
    // check fails first, destroying the promise also ends the wait, and the worker is not left
    // stuck when the window closes.
    w->worker()->post([held = release.get_future().share()] { held.wait(); });
    w->state().force_stop_active = true;  // a forced refresh would enable the sends

    velk_test::part<QPushButton>(*w, "connectBtn")->click();
    QVERIFY(w->chain_panel().disconnecting());
    const auto sends_off = [this] {
      // A partly enabled group counts as a failure too, so no single send control may stay usable.
      // The referrer controls are included because locking a referrer also sends a transaction.
      bool m = false;
      const Controls c = read(*w, &m);
      return !m && !c.send && !c.ref;
    };
    QVERIFY(sends_off());
    for (const std::function<void()>& arrives : std::initializer_list<std::function<void()>>{
             [this] { w->_refresh_controls(false); }, [this] { w->_refresh_controls(true); },
             [this] { w->_update_mining_ended_ui(); }}) {
      arrives();
      // Shows that the event did not end the wind-down, so the check after it still covers the
      // time in between.
      QVERIFY(w->chain_panel().disconnecting());
      QVERIFY(sends_off());
    }
    // Runs the event loop for a while, so that anything the handlers posted arrives while the
    // worker is still held.
    QTest::qWait(200);
    QVERIFY(w->chain_panel().disconnecting());
    QVERIFY(sends_off());

    release.set_value();
    // The worker can now finish, and its result needs the event loop, which this macro runs while
    // polling for up to 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!w->chain_panel().disconnecting(), 10000);
    QVERIFY(read(*w, &mixed).connect_enabled);
    // The connect button is usable again, but the sends stay off because no wallet is connected.
    QVERIFY(!read(*w, &mixed).send);
  }
};

// The test class is declared in a .cpp file, so the moc output for its Q_OBJECT has to be included
// after it.
QTEST_MAIN(TestControlStates)
#include "test_control_states.moc"
