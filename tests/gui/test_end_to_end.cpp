// A new user's first session against the local cluster (low difficulty),
// through the window alone: create a wallet in a fresh data folder, connect
// it, fund it from the funding dialog's airdrop button, connect again, mine
// until a claim is accepted and the VELK balance rises, stop; then a second
// airdrop while connected, which the balance line shows at once.
#include <QAbstractButton>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

#include <chrono>
#include <string>

#include "support/panels.h"
#include "core/flows/airdrop.h"
#include "core/wallet/wallet_files.h"
#include "support/gui_cluster.h"
#include "support/gui_support.h"
#include "support/wallet_world.h"
#include "support/window_test.h"

using velk_test::cluster;
using velk_test::find_button;
using velk_test::lamports;
using velk_test::ModalDriver;

namespace {

const QString kAirdrop = QStringLiteral("Request Airdrop (1 SOL)");
const QString kAirdropped = QString::fromUtf8("💧 Airdrop of 1 SOL confirmed: ");
constexpr int kChainWait = 120000;  // ms; a loaded machine may be slow

// The funding dialog's step: wait for the airdrop button, take one airdrop,
// close the dialog once it is confirmed (or failed).
ModalDriver::Action take_airdrop(SolanaVelkMiner* w, int airdrops_before) {
  return [w, airdrops_before](QWidget* dlg) {
    const auto close = qScopeGuard([dlg] { wallet_test::click_later(find_button(dlg, QStringLiteral("Close"))); });
    QTRY_VERIFY_WITH_TIMEOUT(find_button(dlg, kAirdrop) && find_button(dlg, kAirdrop)->isVisible(), kChainWait);
    find_button(dlg, kAirdrop)->click();
    QTRY_VERIFY_WITH_TIMEOUT(velk_test::log_messages(*w).filter(kAirdropped).size() > airdrops_before ||
                                 !velk_test::log_messages(*w).filter(QString::fromUtf8("❌ Airdrop failed")).isEmpty(),
                             kChainWait);
  };
}

}  // namespace

class TestEndToEnd : public velk_test::WindowTest {
  Q_OBJECT

 private:
  QStringList messages() const { return velk_test::log_messages(*w); }
  int airdrops() const { return messages().filter(kAirdropped).size(); }
  // The VELK part of the balance line, e.g. "50.000000".
  QString velk_shown() const { return velk_test::part<QLabel>(*w, "balanceLabel")->text().section(QStringLiteral("VELK: "), 1); }
  double sol_shown() const {
    return velk_test::part<QLabel>(*w, "balanceLabel")->text().section(QStringLiteral("SOL: "), 1).section(QLatin1Char(' '), 0, 0).toDouble();
  }

 private slots:
  void cleanup() {
    if (w && w->state().wallet_connected.load()) velk_test::part<QPushButton>(*w, "connectBtn")->click();
    close_window();
    QCOMPARE(wallet_test::close_leftover_modals(), 0);
  }

  void new_user_creates_funds_connects_mines_and_stops() {
    open_window(velk_test::cluster_config());
    // The balance loop reads once when it starts and then not for an hour, nor
    // does a re-read come soon, so the line moves only by the reads the
    // connection, claims and airdrops make.
    velk_test::use_cluster(*w, [](velk::FlowConfig& c) {
      c.balance_period = std::chrono::hours(1);
      c.balance_retry_delay = std::chrono::hours(1);
    });
    w->show();

    // A wallet from a fresh data folder.
    {
      ModalDriver driver;
      driver
          .then(
              [](QWidget* prompt) {
                QTest::keyClicks(prompt->findChild<QLineEdit*>(), QStringLiteral("Main"));
                wallet_test::click_later(find_button(prompt, QStringLiteral("OK")));
              },
              "QInputDialog")
          .then([](QWidget* shown) { wallet_test::click_later(find_button(shown, QStringLiteral("Close"))); },
                "QDialog");
      velk_test::part<QPushButton>(*w, "btn_new_wallet")->click();
      QTRY_VERIFY(driver.done());
    }
    const std::string address = velk::get_active_wallet_address();
    QVERIFY(!address.empty());
    QCOMPARE(lamports(address), 0u);

    // Connect: the wallet is empty, so the funding question and the dialog come; the airdrop funds it.
    {
      wallet_test::BoxSeen seen;
      ModalDriver driver;
      driver.then(wallet_test::answer(seen, QStringLiteral("Yes")), "QMessageBox")
          .then(take_airdrop(w.get(), 0), "QDialog");
      velk_test::part<QPushButton>(*w, "connectBtn")->click();
      QTRY_VERIFY_WITH_TIMEOUT(driver.done(), kChainWait);
      QCOMPARE(seen.title, QStringLiteral("Wallet Funding Required"));
    }
    QCOMPARE(airdrops(), 1);
    QCOMPARE(lamports(address), velk::AIRDROP_LAMPORTS);
    QVERIFY(!w->state().wallet_connected.load());

    // Connect again: funded now.
    velk_test::part<QPushButton>(*w, "connectBtn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->state().wallet_connected.load(), kChainWait);
    QTRY_VERIFY_WITH_TIMEOUT(velk_test::part<QLabel>(*w, "balanceLabel")->text().startsWith(QStringLiteral("SOL: 0.99")), kChainWait);
    QCOMPARE(velk_shown(), QStringLiteral("0.000000"));

    // Mine until a claim is accepted and the reward shows.
    velk_test::part<QPushButton>(*w, "startBtn")->click();
    QCOMPARE(velk_test::part<QPushButton>(*w, "startBtn")->text(), QStringLiteral("Stop Mining"));
    QTRY_VERIFY_WITH_TIMEOUT(w->state().counters.accepted.load() >= 1, kChainWait);
    QTRY_VERIFY_WITH_TIMEOUT(!messages().filter(QString::fromUtf8("🟢 Confirmed: ")).isEmpty(), kChainWait);
    QTRY_VERIFY_WITH_TIMEOUT(velk_shown().toDouble() > 0.0, kChainWait);

    velk_test::part<QPushButton>(*w, "startBtn")->click();
    QTRY_COMPARE_WITH_TIMEOUT(velk_test::part<QPushButton>(*w, "startBtn")->text(), QStringLiteral("Start Mining"), kChainWait);
    QVERIFY(!w->mining_panel().run());
    QVERIFY(w->state().wallet_connected.load());

    // A second airdrop while connected: its own balance read brings the line up by 1 SOL.
    const double sol_before = sol_shown();
    {
      ModalDriver driver;
      driver.then(take_airdrop(w.get(), 1), "QDialog");
      w->help_panel()._show_unfunded_wallet_message();
      QTRY_VERIFY_WITH_TIMEOUT(driver.done(), kChainWait);
    }
    QCOMPARE(airdrops(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(sol_shown() > sol_before + 0.99, kChainWait);
    QVERIFY(messages().filter(QString::fromUtf8("❌ Airdrop failed")).isEmpty());
  }
};

QTEST_MAIN(TestEndToEnd)
#include "test_end_to_end.moc"
