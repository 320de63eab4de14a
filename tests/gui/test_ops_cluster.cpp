// Transfers and the referrer lock from the real window connected to the local
// cluster: a double click sends once, and a lock ends with the locked row.
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

#include "support/panels.h"
#include "core/solana/keypair.h"
#include "support/gui_cluster.h"
#include "support/gui_support.h"
#include "support/wallet_world.h"
#include "support/window_test.h"

using velk_test::ModalDriver;

// Sends a transfer and locks a referrer from a window connected to the local cluster, then checks
// the result on both sides: the node's request count and balances, and the window's log, labels
// and buttons. Each test calls open_connected first, which funds a new wallet, writes it where the
// window looks for wallets and waits for the connection. The transactions run in the worker, so
// their results are awaited with generous timeouts.
class TestOpsCluster : public velk_test::WindowTest {
  Q_OBJECT

 private:
  QStringList messages() const { return velk_test::log_messages(*w); }

  // A window connected to the cluster with a funded wallet.
  void open_connected() {
    open_window(velk_test::cluster_config());
    // 2,000,000,000 lamports are 2 SOL. The balance awaited below starts with 1.9, a little less
    // than that.
    kp_ = std::make_unique<velk::Keypair>(velk_test::funded_keypair(2'000'000'000));
    // The wallet file and the cluster settings both have to be in place before the connect click
    // uses them.
    velk_test::write_connectable_wallet(wallets_dir(), *kp_);
    velk_test::use_cluster(*w);
    w->show();
    velk_test::part<QPushButton>(*w, "connectBtn")->click();
    // Waits for the button as well as the flag, since a click on a send button that is still
    // disabled would be lost.
    QTRY_VERIFY_WITH_TIMEOUT(w->state().wallet_connected.load() && velk_test::part<QPushButton>(*w, "btn_send")->isEnabled(), 90000);
    // The first balance line, so a later change is the transfer's.
    QTRY_VERIFY_WITH_TIMEOUT(velk_test::part<QLabel>(*w, "balanceLabel")->text().startsWith(QStringLiteral("SOL: 1.9")), 30000);
  }

  std::unique_ptr<velk::Keypair> kp_;

 private slots:
  void cleanup() {
    wallet_test::close_leftover_modals();
    close_window();
  }

  void a_double_click_sends_one_transfer() {
    open_connected();
    const velk::Pubkey recipient = velk::Keypair::generate().pubkey();
    velk_test::part<QComboBox>(*w, "assetDropdown")->setCurrentText(QStringLiteral("SOL"));
    velk_test::part<QLineEdit>(*w, "send_to_address")->setText(QString::fromStdString(recipient.to_base58()));
    velk_test::part<QLineEdit>(*w, "send_amount")->setText(QStringLiteral("0.25"));
    // Reset after the connection is up, so the count below holds only what the transfer sends.
    velk_test::cluster().reset_stats();
    ModalDriver review;
    // This dialog opens some time after the click has returned, so its end is awaited, unlike the
    // lock's question, which is answered within the click.
    review.then([](QWidget* dlg) { wallet_test::click_later(velk_test::find_button(dlg, QStringLiteral("Send"))); },
                "QDialog");
    // A double click is two clicks for a push button.
    QTest::mouseClick(velk_test::part<QPushButton>(*w, "btn_send"), Qt::LeftButton);
    // The button must be off already between the two clicks; that is what makes the second one do
    // nothing.
    QVERIFY(!velk_test::part<QPushButton>(*w, "btn_send")->isEnabled());
    QTest::mouseClick(velk_test::part<QPushButton>(*w, "btn_send"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(review.done(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!w->ops_panel().send_in_flight(), 60000);
    QVERIFY(velk_test::part<QPushButton>(*w, "btn_send")->isEnabled());
    // One transaction reached the node (a second identical one would have been
    // refused as already processed, so count the sends themselves).
    QCOMPARE(velk_test::cluster().requests("sendTransaction"), 1);
    // 0.25 SOL times 1,000,000,000 lamports is 250,000,000. A second transfer would have made it
    // 500,000,000.
    QCOMPARE(velk_test::lamports(recipient.to_base58()), 250'000'000u);
    QCOMPARE(velk_test::lines_starting(*w, QStringLiteral("✅ SOL transfer submitted: ")).size(), 1);
    QCOMPARE(velk_test::lines_starting(*w, QStringLiteral("🟢 SOL transfer confirmed: ")).size(), 1);
    // Just under 2 SOL less 0.25 leaves just under 1.75, hence the 1.7.
    QTRY_VERIFY_WITH_TIMEOUT(velk_test::part<QLabel>(*w, "balanceLabel")->text().startsWith(QStringLiteral("SOL: 1.7")), 30000);
  }

  void a_lock_ends_with_the_locked_row() {
    open_connected();
    w->mining_panel().set_run(velk::TaskHandle<void>());  // a run is active
    // Brings the referrer controls in line with the run set by hand above, so that the lock button
    // is enabled.
    w->ops_panel()._sync_ref_controls();
    QVERIFY(velk_test::part<QPushButton>(*w, "refLockBtn")->isEnabled());
    const QString referrer = QString::fromStdString(velk::Keypair::generate().pubkey().to_base58());
    velk_test::part<QLineEdit>(*w, "refInput")->setText(referrer);
    ModalDriver yes;
    yes.then([](QWidget* m) { wallet_test::click_later(velk_test::find_button(m, QStringLiteral("Yes"))); }, "QMessageBox");
    velk_test::part<QPushButton>(*w, "refLockBtn")->click();
    QVERIFY(yes.done());
    QVERIFY(!velk_test::part<QPushButton>(*w, "refLockBtn")->isEnabled());
    // The row's text is the sign that the lock is through; the log line and the hidden controls
    // are then checked without further waiting.
    QTRY_COMPARE_WITH_TIMEOUT(velk_test::part<QLabel>(*w, "refStatus")->text(), QStringLiteral("Referrer: %1 (🔒 locked on-chain)").arg(referrer),
                              60000);
    QVERIFY(messages().contains(QStringLiteral("🔒 Referrer locked on-chain: ") + referrer));
    QVERIFY(velk_test::part<QLineEdit>(*w, "refInput")->isHidden() && velk_test::part<QPushButton>(*w, "refLockBtn")->isHidden() && velk_test::part<QLabel>(*w, "refLabel")->isHidden());
    QCOMPARE(velk_test::part<QPushButton>(*w, "refLockBtn")->text(), QStringLiteral("Locked"));
    QVERIFY(!velk_test::part<QPushButton>(*w, "refLockBtn")->isEnabled());
    // Takes the pretended run away again, so that cleanup closes a window with no run set.
    w->mining_panel().set_run(std::nullopt);
  }
};

QTEST_MAIN(TestOpsCluster)
#include "test_ops_cluster.moc"
