// The wallet that signs is the wallet shown: while a wallet is connected (and
// mining, and after a stop) the wallet row refuses to switch, create, import
// or delete; after the disconnect it works again.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

#include "core/solana/keypair.h"
#include "support/gui_cluster.h"
#include "support/gui_support.h"
#include "support/panels.h"
#include "support/wallet_world.h"
#include "support/window_test.h"

using velk_test::part;

class TestWalletLock : public velk_test::WindowTest {
  Q_OBJECT

 private:
  QByteArray pointer() const {
    QFile f(wallets_dir() + QStringLiteral("/active_wallet.json"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QStringList files() const { return QDir(wallets_dir()).entryList(QDir::Files, QDir::Name); }
  QComboBox* list() const { return part<QComboBox>(*w, "walletDropdown"); }
  QString address_line() const { return part<QLabel>(*w, "address_label")->text(); }

  // Every way into the wallet row is refused: nothing opens, no file changes,
  // and the list, the pointer and the address line stay on the signing wallet.
  void expect_refused(const char* when) {
    const QByteArray pointer_before = pointer();
    const QStringList files_before = files();
    const QString line_before = address_line();
    for (QWidget* x : {static_cast<QWidget*>(list()), static_cast<QWidget*>(part<QPushButton>(*w, "btn_new_wallet")),
                       static_cast<QWidget*>(part<QPushButton>(*w, "btn_import_wallet")),
                       static_cast<QWidget*>(part<QPushButton>(*w, "btn_delete_wallet"))})
      QVERIFY2(!x->isEnabled(), qPrintable(QStringLiteral("%1: %2 enabled").arg(when, x->objectName())));

    velk_test::ModalDriver driver;  // closes a dialog that should not have opened
    driver.then([](QWidget* d) { d->close(); });
    // Clicks on the buttons, then the handlers and a selection made by program.
    for (const char* name : {"btn_new_wallet", "btn_import_wallet", "btn_delete_wallet"})
      QTest::mouseClick(part<QPushButton>(*w, name), Qt::LeftButton);
    w->wallet_panel().create_new_wallet();
    w->wallet_panel().import_wallet();
    w->wallet_panel().delete_selected_wallet();
    list()->setCurrentIndex(list()->findData(QStringLiteral("Second.json")));
    QTest::qWait(100);
    QVERIFY2(driver.handled() == 0, when);
    QCOMPARE(list()->currentData().toString(), QStringLiteral("Main.json"));
    QCOMPARE(pointer(), pointer_before);
    QCOMPARE(files(), files_before);
    QCOMPARE(address_line(), line_before);
  }

 private slots:
  void cleanup() {
    if (w && w->state().wallet_connected.load()) part<QPushButton>(*w, "connectBtn")->click();
    close_window();
    QCOMPARE(wallet_test::close_leftover_modals(), 0);
  }

  void switching_creating_and_deleting_are_refused_while_connected() {
    open_window(velk_test::cluster_config());
    const velk::Keypair main = velk_test::funded_keypair(2'000'000'000);
    const velk::Keypair second = velk::Keypair::generate();
    velk_test::write_connectable_wallet(wallets_dir(), second, QStringLiteral("Second"));
    velk_test::write_connectable_wallet(wallets_dir(), main, QStringLiteral("Main"));  // the active one
    velk_test::use_cluster(*w);
    w->wallet_panel().refresh_wallet_dropdown();
    w->show();
    QCOMPARE(list()->count(), 2);
    QCOMPARE(list()->currentData().toString(), QStringLiteral("Main.json"));

    part<QPushButton>(*w, "connectBtn")->click();
    // Locked from the click on: the attempt connects the wallet of the click.
    QVERIFY(!list()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(w->state().wallet_connected.load() && part<QPushButton>(*w, "startBtn")->isEnabled(),
                             90000);
    const QString signing = QString::fromStdString(main.pubkey().to_base58());
    QCOMPARE(address_line(), QStringLiteral("Wallet Address: ") + signing);
    expect_refused("connected");

    part<QPushButton>(*w, "startBtn")->click();
    QVERIFY(w->mining_panel().run_set());
    expect_refused("mining");

    part<QPushButton>(*w, "startBtn")->click();
    QVERIFY(!w->mining_panel().run_set());
    QVERIFY(w->state().wallet_connected.load());
    expect_refused("after the stop");

    // The disconnect gives the row back: the switch now goes through.
    part<QPushButton>(*w, "connectBtn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w->chain_panel().disconnecting(), 30000);
    QVERIFY(list()->isEnabled() && part<QPushButton>(*w, "btn_new_wallet")->isEnabled() &&
            part<QPushButton>(*w, "btn_import_wallet")->isEnabled() &&
            part<QPushButton>(*w, "btn_delete_wallet")->isEnabled());
    list()->setCurrentIndex(list()->findData(QStringLiteral("Second.json")));
    QVERIFY(pointer().contains("Second.json"));
    QCOMPARE(address_line(), QStringLiteral("Wallet Address: ") + QString::fromStdString(second.pubkey().to_base58()));
  }
};

QTEST_MAIN(TestWalletLock)
#include "test_wallet_lock.moc"
