// A send from the connected window goes through its review: the figures the
// dialog shows against what the cluster charges, Cancel sending nothing, the
// amounts the form refuses, Max for each asset and the lock's question.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <memory>
#include <string>

#include "core/checks/amounts.h"
#include "core/solana/keypair.h"
#include "core/solana/programs.h"
#include "ops/transfer_review_dialog.h"
#include "support/gui_cluster.h"
#include "support/gui_support.h"
#include "support/panels.h"
#include "support/wallet_world.h"
#include "support/window_test.h"

using velk_ops::TransferReviewDialog;
using velk_test::find_button;
using velk_test::ModalDriver;
using velk_test::part;

namespace {

constexpr int kChainWait = 60000;  // ms; a loaded machine may be slow

// What the review dialog showed.
struct Seen {
  // Keyed by the row's label, so two dialogs can be compared whole with one QCOMPARE, which also
  // catches a row present in only one of them.
  QMap<QString, QString> values;
  QStringList warnings;
};

// Reads the review dialog, then presses `button` ("Send" or "Cancel").
ModalDriver::Action review_and_press(Seen& seen, const QString& button) {
  // The action runs later, inside the driver, so the button name is copied while `seen` is held by
  // reference: the caller's Seen must outlive the driver. The checks in here return from this
  // lambda only, not from the test function.
  return [&seen, button](QWidget* m) {
    auto* dlg = qobject_cast<TransferReviewDialog*>(m);
    QVERIFY2(dlg, qPrintable(m->windowTitle()));
    QCOMPARE(dlg->windowTitle(), QStringLiteral("Review Transfer"));
    for (const QString& label : dlg->labels()) seen.values[label] = dlg->value(label);
    seen.warnings = dlg->warnings();
    wallet_test::click_later(find_button(dlg, button));
  };
}

// Asked of the cluster instead of being written down, so the expected figures follow what the
// cluster really demands. The tests use 165 for the recipient's token account and 0 for a plain
// wallet without data.
std::uint64_t rent(std::uint64_t len) {
  return velk_test::cluster().call("getMinimumBalanceForRentExemption", {len}).get<std::uint64_t>();
}

}  // namespace

// Each test calls open_connected() itself, since there is no init() and the starting VELK differs.
// It then fills the form and sends through send_with(), and checks the outcome from three sides:
// what the dialog showed, the lines in the window's log, and the cluster's own balances and
// request counts. Those counts mean something only after reset_stats(), because connecting makes
// requests too.
class TestSendReview : public velk_test::WindowTest {
  Q_OBJECT

 private:
  // Set by open_connected() and dereferenced by me(), so no test may ask for its own address
  // before the window is connected.
  std::unique_ptr<velk::Keypair> kp_;

  QStringList messages() const { return velk_test::log_messages(*w); }
  std::string me() const { return kp_->pubkey().to_base58(); }

  // A window connected to the cluster with a wallet holding `velk` VELK base units.
  void open_connected(std::uint64_t velk_units) {
    open_window(velk_test::cluster_config());
    // 2,000,000,000 lamports are 2 SOL. The tokens are minted and the wallet file is written
    // before the click on Connect, so the window finds both when it connects.
    kp_ = std::make_unique<velk::Keypair>(velk_test::funded_keypair(2'000'000'000));
    velk_test::cluster().call("velkTest_mintTo", {me(), velk_units});
    velk_test::write_connectable_wallet(wallets_dir(), *kp_);
    velk_test::use_cluster(*w);
    w->show();
    part<QPushButton>(*w, "connectBtn")->click();
    QTRY_VERIFY_WITH_TIMEOUT(w->state().wallet_connected.load() && part<QPushButton>(*w, "btn_send")->isEnabled(),
                             90000);
    // The wallet began with 2 SOL and connecting spends a little of it, so a label starting with
    // 1.9 shows that the reduced balance has arrived. Without this wait a test could take its
    // starting balance before that cost is settled.
    QTRY_VERIFY_WITH_TIMEOUT(part<QLabel>(*w, "balanceLabel")->text().startsWith(QStringLiteral("SOL: 1.9")), 30000);
  }

  // An empty address or amount clears its field, so nothing stays behind from an earlier fill.
  void fill(const char* asset, const std::string& to, const QString& amount) {
    part<QComboBox>(*w, "assetDropdown")->setCurrentText(QString::fromUtf8(asset));
    part<QLineEdit>(*w, "send_to_address")->setText(QString::fromStdString(to));
    part<QLineEdit>(*w, "send_amount")->setText(amount);
  }

  // Clicks Send with the form as it is; the review dialog gets `action`.
  void send_with(const ModalDriver::Action& action) {
    ModalDriver driver;
    // Queued before the click, so the driver is ready whenever the dialog appears. The dialog need
    // not open within click() itself, hence the polling for done() below.
    driver.then(action, "QDialog");
    part<QPushButton>(*w, "btn_send")->click();
    QTRY_VERIFY_WITH_TIMEOUT(driver.done(), kChainWait);
    // The dialog's closing is not the end of the send. Waiting for the flag lets the caller count
    // requests or start another send without overlapping this one; confirmation is awaited
    // separately, through the log.
    QTRY_VERIFY_WITH_TIMEOUT(!w->ops_panel().send_in_flight(), kChainWait);
  }

 private slots:
  void cleanup() {
    wallet_test::close_leftover_modals();
    close_window();
  }

  void the_review_shows_what_the_cluster_then_charges_and_cancel_sends_nothing() {
    open_connected(3'000'000);
    // A newly generated address has neither history nor a token account, which brings up both the
    // rent row and the never-used warning.
    const std::string to = velk::Keypair::generate().pubkey().to_base58();
    fill("VELK", to, QStringLiteral("1.25"));

    velk_test::cluster().reset_stats();
    Seen cancelled;
    send_with(review_and_press(cancelled, QStringLiteral("Cancel")));
    QCOMPARE(velk_test::cluster().requests("sendTransaction"), 0);
    QCOMPARE(velk_test::lines_starting(*w, QString::fromUtf8("⚠️ Transfer cancelled")).size(), 1);
    QVERIFY(part<QPushButton>(*w, "btn_send")->isEnabled());

    // Read after the cancelled attempt and before the real one, so the difference taken below
    // belongs to a single transfer.
    const std::uint64_t before = velk_test::lamports(me());
    Seen sent;
    send_with(review_and_press(sent, QStringLiteral("Send")));
    QCOMPARE(sent.values.value("Asset"), QStringLiteral("VELK"));
    QCOMPARE(sent.values.value("Amount"), QStringLiteral("1.250000 VELK"));
    QCOMPARE(sent.values.value("Recipient"), QString::fromStdString(to));
    QCOMPARE(sent.values.value("Token account rent"), QString::fromStdString(velk::exact_sol(rent(165)) + " SOL"));
    QCOMPARE(sent.warnings, QStringList{"This address has never been used."});
    QCOMPARE(sent.values, cancelled.values);  // the same send priced the same way
    QTRY_VERIFY_WITH_TIMEOUT(!velk_test::lines_starting(*w, QString::fromUtf8("🟢 VELK transfer confirmed: ")).isEmpty(),
                             kChainWait);
    // The wallet paid exactly the shown fees and rent.
    const std::uint64_t paid = before - velk_test::lamports(me());
    QCOMPARE(sent.values.value("Network fee"), QString::fromStdString(velk::exact_sol(paid - rent(165)) + " SOL"));
    QCOMPARE(sent.values.value("Total SOL"), QString::fromStdString(velk::exact_sol(paid) + " SOL"));
  }

  void the_form_refuses_what_the_wallet_cannot_pay_or_the_asset_cannot_hold() {
    open_connected(2'000'000);
    const std::string other = velk::Keypair::generate().pubkey().to_base58();
    // What the wallet holds after its registration paid for itself.
    const std::uint64_t have = velk_test::lamports(me());
    const QString have_text = QString::fromStdString(velk::exact_sol(have));
    struct Case {
      const char* asset;
      std::string to;
      QString amount;
      QString line;
    };
    // The first two amounts are refused for their form, the other three against the balance. "1e9"
    // is read as a number, so it reaches the balance check and needs 1,000,000,000 SOL plus the
    // 5,000 lamport fee. The fourth sits on the edge: with 1,990,000,000 lamports it asks for
    // 1,989,995,001, and the fee makes that 1,990,000,001. The last is one base unit above the
    // 2,000,000 held.
    const std::vector<Case> cases = {
        {"VELK", other, QStringLiteral("1.1234567891234"), QString::fromUtf8("❌ Invalid amount: VELK has 6 decimals.")},
        {"SOL", other, QStringLiteral("0.0000000001"),
         QString::fromUtf8("❌ Invalid amount: The smallest SOL amount is 0.000000001.")},
        {"SOL", other, QStringLiteral("1e9"),
         QString::fromUtf8("❌ SOL transfer failed: Insufficient SOL: you have %1, this needs 1000000000.000005000.")
             .arg(have_text)},
        // One lamport more than the balance once the fee is added.
        {"SOL", other, QString::fromStdString(velk::short_amount(have - 5000 + 1, 9)),
         QString::fromUtf8("❌ SOL transfer failed: Insufficient SOL: you have %1, this needs %2.")
             .arg(have_text, QString::fromStdString(velk::exact_sol(have + 1)))},
        {"VELK", other, QStringLiteral("2.000001"),
         QString::fromUtf8("❌ VELK transfer failed: Insufficient VELK: you have 2.000000, this needs 2.000001.")},
    };
    velk_test::cluster().reset_stats();
    for (const Case& c : cases) {
      fill(c.asset, c.to, c.amount);
      // Only lines logged after this point count, so a message from an earlier case cannot satisfy
      // a later one.
      const int before = messages().size();
      part<QPushButton>(*w, "btn_send")->click();  // no dialog: a modal one would stall here
      QTRY_VERIFY_WITH_TIMEOUT(!w->ops_panel().send_in_flight(), kChainWait);
      const QStringList added = messages().mid(before);
      QVERIFY2(added.contains(c.line), qPrintable(c.amount + ": " + added.join(" / ")));
    }
    QCOMPARE(velk_test::cluster().requests("sendTransaction"), 0);

    // To itself: the review warns, and Cancel leaves it there.
    fill("SOL", me(), QStringLiteral("0.1"));
    Seen self;
    send_with(review_and_press(self, QStringLiteral("Cancel")));
    // The whole list is compared, so this also shows that the wallet's own address does not get
    // the never-used warning.
    QCOMPARE(self.warnings, QStringList{"This is your own address."});
  }

  void max_fills_the_whole_velk_or_the_sol_less_fee_and_rent() {
    open_connected(4'321'000);
    // No recipient is given: Max for VELK has to work without one.
    fill("VELK", "", QString());
    part<QPushButton>(*w, "btn_max_amount")->click();
    QTRY_COMPARE_WITH_TIMEOUT(part<QLineEdit>(*w, "send_amount")->text(), QStringLiteral("4.321"), kChainWait);

    const std::string to = velk::Keypair::generate().pubkey().to_base58();
    fill("SOL", to, QString());
    const std::uint64_t balance = velk_test::lamports(me());
    part<QPushButton>(*w, "btn_max_amount")->click();
    // With a balance of 1,990,000,000 and a rent of 890,880 this gives 1,989,104,120 lamports. The
    // review's total then adds the 5,000 fee back, which is why it equals the balance less rent
    // alone.
    const QString expected = QString::fromStdString(velk::short_amount(balance - 5000 - rent(0), 9));
    QTRY_COMPARE_WITH_TIMEOUT(part<QLineEdit>(*w, "send_amount")->text(), expected, kChainWait);

    // The Max goes through and leaves the wallet its own rent.
    Seen seen;
    send_with(review_and_press(seen, QStringLiteral("Send")));
    QCOMPARE(seen.values.value("Total SOL"), QString::fromStdString(velk::exact_sol(balance - rent(0)) + " SOL"));
    QTRY_VERIFY_WITH_TIMEOUT(!velk_test::lines_starting(*w, QString::fromUtf8("🟢 SOL transfer confirmed: ")).isEmpty(),
                             kChainWait);
    QCOMPARE(velk_test::lamports(me()), rent(0));
  }

  void the_lock_asks_first_and_no_sends_nothing() {
    open_connected(0);
    w->mining_panel().set_run(velk::TaskHandle<void>());  // a run is active
    // Called by hand after the run is set directly, so that the referrer controls take it into
    // account before the lock button is used.
    w->ops_panel()._sync_ref_controls();
    const QString referrer = QString::fromStdString(velk::Keypair::generate().pubkey().to_base58());
    part<QLineEdit>(*w, "refInput")->setText(referrer);
    velk_test::cluster().reset_stats();

    QString question;
    ModalDriver no;
    no.then(
        [&question](QWidget* m) {
          question = qobject_cast<QMessageBox*>(m)->text();
          wallet_test::click_later(find_button(m, QStringLiteral("No")));
        },
        "QMessageBox");
    part<QPushButton>(*w, "refLockBtn")->click();
    // Checked without polling, unlike in send_with(): the question has to be asked and answered
    // inside click().
    QVERIFY(no.done());
    QCOMPARE(question, QStringLiteral("Lock %1 as your referrer? This can never be changed.").arg(referrer));
    QVERIFY(!w->ops_panel().lock_in_flight());
    QVERIFY(part<QPushButton>(*w, "refLockBtn")->isEnabled());
    QCOMPARE(velk_test::cluster().requests("sendTransaction"), 0);

    ModalDriver yes;
    yes.then([](QWidget* m) { wallet_test::click_later(find_button(m, QStringLiteral("Yes"))); }, "QMessageBox");
    part<QPushButton>(*w, "refLockBtn")->click();
    QVERIFY(yes.done());
    // The locked text is awaited, since the lock still has to go through the cluster after Yes.
    QTRY_COMPARE_WITH_TIMEOUT(part<QLabel>(*w, "refStatus")->text(),
                              QStringLiteral("Referrer: %1 (🔒 locked on-chain)").arg(referrer), kChainWait);
    w->mining_panel().set_run(std::nullopt);
  }
};

QTEST_MAIN(TestSendReview)
#include "test_send_review.moc"
