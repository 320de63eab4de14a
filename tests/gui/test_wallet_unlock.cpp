// The key of a protected wallet is derived off the GUI thread, at the
// program's own cost (about half a second): while a wallet opens for a
// reveal, an export, a connect or a password change, the event loop answers,
// the wait cursor shows, and the step after the password follows.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QPushButton>
#include <QtTest>

#include <memory>
#include <string>

#include "core/wallet/wallet_crypto.h"
#include "core/wallet/wallet_files.h"
#include "core/wallet/wallet_protection.h"
#include "support/gui_support.h"
#include "support/loop_probe.h"
#include "support/panels.h"
#include "support/wallet_world.h"

using velk_test::find_button;
using velk_test::ModalDriver;
using namespace wallet_test;

// Measures that the window stays responsive while a password-protected wallet is opened, for four
// actions that need its key. One data-driven test writes and protects a wallet, queues the dialogs
// that the action will bring up, and starts a LoopProbe before triggering it. It then spins the
// event loop until the wait cursor is gone, and compares the worst delay of the loop with the
// length of the unlock. Last come the checks of what the action did once it had the key.
class TestWalletUnlock : public QObject {
  Q_OBJECT

 private slots:
  void the_window_answers_while_a_wallet_opens_data() {
    // Holds the object name of the action or button, which is used both to find it and to choose
    // the expected steps.
    QTest::addColumn<QString>("action");
    QTest::newRow("reveal private key") << QStringLiteral("act_show_private_key");
    QTest::newRow("export key file") << QStringLiteral("act_export_key_file");
    QTest::newRow("connect") << QStringLiteral("connectBtn");
    QTest::newRow("change password") << QStringLiteral("act_change_password");
  }
  void the_window_answers_while_a_wallet_opens() {
    QFETCH(QString, action);
    const velk::Keypair kp = test_keypair(26);
    WalletWorld world;
    world.put(QStringLiteral("Slow.json"), imported_record(kp.pubkey().to_base58(), {kp.secret().data(), 64}, "Slow"));
    // The record is written in plain form and protected afterwards, still before the window opens.
    // The password must be the one that password_given() enters below.
    velk::set_wallet_password("Slow.json", "pw");
    world.set_pointer(QStringLiteral("Slow.json"));
    SolanaVelkMiner& w = world.open();
    const bool connecting = action == QStringLiteral("connectBtn");
    const bool changing = action == QStringLiteral("act_change_password");
    if (connecting) {
      // No node: the attempt goes on to the funding check, which fails at once.
      velk::FlowConfig cfg = *w.flow_config();
      cfg.rpc_url = "http://127.0.0.1:1";
      // The window holds its config as a pointer to const, so a changed copy takes its place and
      // nothing is edited in it.
      w.set_flow_config(std::make_shared<const velk::FlowConfig>(cfg));
    }
    QString after_title;
    ModalDriver driver;
    if (action == QStringLiteral("act_export_key_file"))
      driver.then([](QWidget* m) { click_later(find_button(m, QStringLiteral("Yes"))); }, "QMessageBox");
    // The order of the queue is the order of the dialogs. Export asks a question first, then all
    // four ask for the password; after that a change asks for the new password, reveal and export
    // show a dialog that is cancelled, and connect shows none.
    driver.then(password_given(QStringLiteral("pw")), "QDialog");
    if (changing) driver.then(new_password_given(QStringLiteral("pw2"), QStringLiteral("pw2")), "QDialog");
    if (!connecting && !changing)
      driver.then(
          [&after_title](QWidget* d) {
            after_title = d->windowTitle();
            click_later(find_button(d, QStringLiteral("Cancel")));
          },
          "QDialog");

    // Started before the action, so the probe covers the password dialog and the whole derivation.
    velk_test::LoopProbe probe(&w);
    probe.start();
    // The call returns once the password is given, with the derivation still running; the check of
    // the wait cursor below depends on that.
    if (connecting) velk_test::part<QPushButton>(w, "connectBtn")->click();
    else velk_test::part<QAction>(w, action.toLatin1().constData())->trigger();
    // The password was given; the derivation runs.
    QVERIFY(QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor);
    // While connecting or changing the password, the wallet list is locked, so the selection
    // cannot move to another wallet midway.
    if (connecting || changing) QVERIFY(!velk_test::part<QComboBox>(w, "walletDropdown")->isEnabled());
    if (connecting) {
      QCOMPARE(velk_test::part<QPushButton>(w, "connectBtn")->text(), QString::fromUtf8("Connecting\u2026"));
      velk_test::part<QPushButton>(w, "connectBtn")->click();  // refused: the attempt runs
      QVERIFY(world.logged(QStringLiteral("⏳ A connection attempt is still running; please wait.")));
    }
    QElapsedTimer unlock;
    unlock.start();
    while (QApplication::overrideCursor() && unlock.elapsed() < 30000) velk_test::spin_event_loop(5);
    // Nanoseconds to milliseconds: 500,000,000 ns become 500 ms.
    const double unlock_ms = static_cast<double>(unlock.nsecsElapsed()) / 1e6;
    // The dialog that follows the password may come up only after the cursor is restored, so the
    // queue gets time to finish.
    QTRY_VERIFY(driver.done());
    probe.stop();
    qInfo("%s: unlock %.0f ms, worst event-loop delay %.1f ms (timer %.1f, input %.1f) over %d ticks, load %s",
          qPrintable(action), unlock_ms, probe.worst_ms(), probe.worst_tick_ms(), probe.worst_input_ms(), probe.ticks(),
          qPrintable(velk_test::load_average()));
    // Fails as well when the loop above ended at its limit of 30 seconds with the cursor still
    // set.
    QVERIFY(!QApplication::overrideCursor());
    // A lower bound for the next check: half of a very short unlock would be too small to tell a
    // blocked loop from ordinary jitter.
    QVERIFY2(unlock_ms > 100, "the derivation was measured");
    // The limit scales with the machine: an unlock of 500 ms allows a worst delay below 250 ms. A
    // derivation on the GUI thread would hold the loop for about its full length.
    QVERIFY2(probe.worst_ms() < unlock_ms / 2, qPrintable(QString::number(probe.worst_ms())));

    if (action == QStringLiteral("act_show_private_key")) {
      QCOMPARE(after_title, QStringLiteral("Show Private Key – Security Warning"));
    } else if (action == QStringLiteral("act_export_key_file")) {
      QCOMPARE(after_title, QStringLiteral("Export Key File"));
      QTRY_VERIFY(world.logged(QStringLiteral("⚠️ Key file export cancelled")));
    } else if (changing) {
      QVERIFY(world.logged(QStringLiteral("🔒 Password of wallet Slow changed")));
      // Opening the stored record with the new password and finding the same public key shows that
      // the change kept the wallet's content.
      QCOMPARE(velk::unprotect_record(velk::read_wallet_record("Slow.json"), "pw2")["public_key"].get<std::string>(),
               kp.pubkey().to_base58());
      QVERIFY(velk_test::part<QComboBox>(w, "walletDropdown")->isEnabled());
    } else {
      // The balance check still has to fail after the unlock, so this waits up to 30 seconds,
      // longer than the default of QTRY_VERIFY.
      QTRY_VERIFY_WITH_TIMEOUT(world.logged(QStringLiteral("⚠️ Wallet connection cancelled or failed")), 30000);
      QVERIFY(!world.logs().filter(QStringLiteral("❌ Could not check wallet balance: ")).isEmpty());
      // After the failed attempt the button and the list are usable again, so the user can retry.
      QCOMPARE(velk_test::part<QPushButton>(w, "connectBtn")->text(), QStringLiteral("Connect Wallet"));
      QVERIFY(velk_test::part<QComboBox>(w, "walletDropdown")->isEnabled());
    }
  }
};

QTEST_MAIN(TestWalletUnlock)
#include "test_wallet_unlock.moc"
