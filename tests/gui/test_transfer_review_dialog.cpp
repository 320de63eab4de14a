// The "Review Transfer" dialog on its own: its rows, its warnings and what
// each of its ways out answers.
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "core/solana/keypair.h"
#include "ops/transfer_review_dialog.h"

using velk_ops::TransferReviewDialog;

namespace {

// With six decimals, 1,234,500 units are 1.2345 VELK. The keys are new on each call, so a test
// must compare against the review it was given, not a fixed address.
velk::TransferReview velk_to_new_address() {
  velk::TransferReview r;
  r.asset = velk::Asset::Velk;
  r.units = 1'234'500;
  r.sender = velk::Keypair::generate().pubkey();
  r.recipient = velk::Keypair::generate().pubkey();
  r.balances = {1'000'000'000, 9'000'000};
  r.costs.network_fee = 10'000;
  r.costs.token_account_rent = 2'039'280;
  r.never_used = true;
  return r;
}

}  // namespace

// Builds the dialog straight from a TransferReview, with no window, wallet or cluster, so every
// expected figure can be worked out by hand.
class TestTransferReviewDialog : public QObject {
  Q_OBJECT

 private slots:
  void showsEveryFigureExactly() {
    const velk::TransferReview r = velk_to_new_address();
    TransferReviewDialog dlg(r);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Review Transfer"));
    QCOMPARE(dlg.labels(), (QStringList{"Asset", "Amount", "Recipient", "Network fee", "Token account rent",
                                        "Total SOL"}));
    QCOMPARE(dlg.value("Asset"), QStringLiteral("VELK"));
    QCOMPARE(dlg.value("Amount"), QStringLiteral("1.234500 VELK"));
    QCOMPARE(dlg.value("Recipient"), QString::fromStdString(r.recipient.to_base58()));  // in full
    QCOMPARE(dlg.value("Network fee"), QStringLiteral("0.000010000 SOL"));
    QCOMPARE(dlg.value("Token account rent"), QStringLiteral("0.002039280 SOL"));
    // 10,000 + 2,039,280 = 2,049,280 lamports. The amount is in VELK and so stays out of the SOL
    // total.
    QCOMPARE(dlg.value("Total SOL"), QStringLiteral("0.002049280 SOL"));
    QCOMPARE(dlg.warnings(), QStringList{"This address has never been used."});
  }

  void warningsAndRowsFollowTheReview() {
    velk::TransferReview r;
    r.asset = velk::Asset::Sol;
    r.units = 1;
    r.sender = velk::Keypair::generate().pubkey();
    r.recipient = r.sender;
    r.own_address = true;
    r.costs.network_fee = 5000;
    TransferReviewDialog dlg(r);
    QCOMPARE(dlg.value("Amount"), QStringLiteral("0.000000001 SOL"));
    // This review sets no token account rent, and value() answers with empty text for it.
    QVERIFY(dlg.value("Token account rent").isEmpty());
    // For SOL the amount does count: 1 + 5,000 = 5,001 lamports.
    QCOMPARE(dlg.value("Total SOL"), QStringLiteral("0.000005001 SOL"));
    QCOMPARE(dlg.warnings(), QStringList{"This is your own address."});

    r.never_used = true;
    // A new dialog is built because the review has changed; with both flags set, the own-address
    // warning comes first.
    TransferReviewDialog both(r);
    QCOMPARE(both.warnings(), (QStringList{"This is your own address.", "This address has never been used."}));
  }

  void sendAcceptsAndEveryOtherWayOutRejects() {
    const velk::TransferReview r = velk_to_new_address();
    {
      TransferReviewDialog dlg(r);
      QCOMPARE(dlg.sendButton()->text(), QStringLiteral("Send"));
      // exec() blocks, so the click is queued beforehand and fires once the dialog's event loop
      // runs. The cases below work the same way.
      QTimer::singleShot(0, dlg.sendButton(), &QPushButton::click);
      QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    }
    {
      TransferReviewDialog dlg(r);
      QTimer::singleShot(0, dlg.cancelButton(), &QPushButton::click);
      QCOMPARE(dlg.exec(), int(QDialog::Rejected));
    }
    {
      // Enter presses the default button, which is Cancel: a send takes a deliberate click.
      TransferReviewDialog dlg(r);
      QTimer::singleShot(0, &dlg, [&dlg] { QTest::keyClick(&dlg, Qt::Key_Return); });
      QCOMPARE(dlg.exec(), int(QDialog::Rejected));
    }
    {
      TransferReviewDialog dlg(r);
      // Escape is sent to the dialog itself, which QDialog answers by rejecting, without any
      // button being pressed.
      QTimer::singleShot(0, &dlg, [&dlg] { QTest::keyClick(&dlg, Qt::Key_Escape); });
      QCOMPARE(dlg.exec(), int(QDialog::Rejected));
    }
  }
};

QTEST_MAIN(TestTransferReviewDialog)
#include "test_transfer_review_dialog.moc"
