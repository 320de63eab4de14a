// Funding that is easy to reach: Wallet > Receive / Fund... opens the funding
// dialog for the active wallet at any time, and after a confirmed airdrop the
// dialog shows the balance, "✅ Wallet funded" and Connect Now, which closes
// it and connects, from the menu as from an empty wallet's Connect.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>
#include <string>

#include "core/solana/keypair.h"
#include "support/gui_cluster.h"
#include "support/gui_support.h"
#include "support/panels.h"
#include "support/wallet_world.h"
#include "support/window_test.h"

using velk_test::find_button;
using velk_test::ModalDriver;
using velk_test::part;

namespace {

constexpr int kChainWait = 60000;  // ms
const QString kAirdrop = QStringLiteral("Request Airdrop (1 SOL)");
const QString kFunded = QString::fromUtf8("✅ Wallet funded");

QStringList label_texts(QWidget* dlg) {
  QStringList out;
  for (auto* l : dlg->findChildren<QLabel*>()) out << l->text();
  return out;
}

}  // namespace

class TestFundAndConnect : public velk_test::WindowTest {
  Q_OBJECT

 private:
  std::unique_ptr<velk::Keypair> kp_;
  QString address() const { return QString::fromStdString(kp_->pubkey().to_base58()); }
  QStringList messages() const { return velk_test::log_messages(*w); }

  // A window on the cluster whose active wallet was never funded.
  void open_unfunded() {
    open_window(velk_test::cluster_config());
    kp_ = std::make_unique<velk::Keypair>(velk_test::funded_keypair(0));
    velk_test::write_connectable_wallet(wallets_dir(), *kp_);
    velk_test::use_cluster(*w);
    w->show();
  }

  // In the funding dialog: the address shown, then an airdrop, the funded
  // state it leaves and the press of Connect Now.
  ModalDriver::Action airdrop_then_connect_now(QString& shown_address, QStringList& funded_labels) {
    return [this, &shown_address, &funded_labels](QWidget* dlg) {
      shown_address = dlg->findChild<QLineEdit*>()->text();
      QVERIFY(!find_button(dlg, QStringLiteral("Connect Now")));  // not before the airdrop
      QTRY_VERIFY_WITH_TIMEOUT(find_button(dlg, kAirdrop) && find_button(dlg, kAirdrop)->isVisible(), kChainWait);
      find_button(dlg, kAirdrop)->click();
      QTRY_VERIFY_WITH_TIMEOUT(label_texts(dlg).contains(kFunded), kChainWait);
      funded_labels = label_texts(dlg);
      QAbstractButton* connect_now = find_button(dlg, QStringLiteral("Connect Now"));
      QVERIFY(connect_now && connect_now->isVisible());
      wallet_test::click_later(connect_now);
    };
  }

 private slots:
  void cleanup() {
    wallet_test::close_leftover_modals();
    close_window();
  }

  void the_menu_entry_opens_the_dialog_and_connect_now_connects() {
    open_unfunded();
    auto* entry = part<QAction>(*w, "act_receive_fund");
    QCOMPARE(entry->text(), QString::fromUtf8("Receive / Fund\u2026"));
    QString shown;
    QStringList labels;
    ModalDriver driver;
    driver.then(airdrop_then_connect_now(shown, labels), "QDialog");
    entry->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(driver.done(), kChainWait);
    QCOMPARE(shown, address());
    QVERIFY2(labels.contains(QStringLiteral("Balance: 1.000000000 SOL")), qPrintable(labels.join(" / ")));
    QVERIFY(!labels.contains(QString::fromUtf8("Your wallet hasn’t been funded yet.")));
    QCOMPARE(velk_test::lamports(address().toStdString()), 1'000'000'000u);
    // The dialog closed and the connection followed without another click.
    QTRY_VERIFY_WITH_TIMEOUT(w->state().wallet_connected.load(), 90000);
    QVERIFY(!messages().contains(QString::fromUtf8("⚠️ Wallet connection cancelled or failed")));

    // Connected, the entry still opens the dialog, for the same wallet.
    QString again;
    ModalDriver closer;
    closer.then(
        [&again](QWidget* dlg) {
          again = dlg->findChild<QLineEdit*>()->text();
          wallet_test::click_later(find_button(dlg, QStringLiteral("Close")));
        },
        "QDialog");
    entry->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(closer.done(), kChainWait);
    QCOMPARE(again, address());
  }

  void an_empty_wallets_connect_goes_on_after_connect_now() {
    open_unfunded();
    QString shown;
    QStringList labels;
    ModalDriver driver;
    driver.then([](QWidget* m) { wallet_test::click_later(find_button(m, QStringLiteral("Yes"))); }, "QMessageBox");
    driver.then(airdrop_then_connect_now(shown, labels), "QDialog");
    part<QPushButton>(*w, "connectBtn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(driver.done(), kChainWait);
    QCOMPARE(driver.titles().value(1), QStringLiteral("Fund Your Wallet First"));
    // The routine sets the flag on the worker; the window's line follows on the GUI thread.
    QTRY_VERIFY_WITH_TIMEOUT(w->state().wallet_connected.load() &&
                                 messages().contains(QStringLiteral("✅ Wallet connected and confirmed on-chain")),
                             90000);
    QVERIFY(!messages().contains(QString::fromUtf8("⚠️ Wallet connection cancelled or failed")));
  }
};

QTEST_MAIN(TestFundAndConnect)
#include "test_fund_and_connect.moc"
