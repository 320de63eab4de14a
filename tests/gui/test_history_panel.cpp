// The history in the main window: Wallet > Transaction History… over the
// journal the window keeps, the explorer choice under Settings, and the log's
// signatures as links.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>
#include <QtTest>

#include "app/main_window.h"
#include "core/config/settings.h"
#include "core/history/history_db.h"
#include "history/history_model.h"
#include "history/history_panel.h"
#include "history/history_window.h"
#include "support/url_catcher.h"
#include "support/gui_support.h"
#include "support/window_test.h"

namespace {

const QString kWallet = QStringLiteral("Wa11et1111111111111111111111111111111111111");
const std::string kCluster = "LocalGenesis111111111111111111111111111111111";
const QString kSig =
    QStringLiteral("5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW");

}  // namespace

using velk_test::UrlCatcher;

// QtTest runs init() before each slot and cleanup() after it, so each test gets its own window.
// The window `w` and the data folder `appdata` come from the WindowTest base.
class TestHistoryPanel : public velk_test::WindowTest {
  Q_OBJECT

 private slots:
  // The wallet is written once the window is already open, so the menu test passes only if the
  // window picks up the active wallet later than its own construction.
  void init() {
    open_window();
    write_active_wallet(kWallet);
  }
  void cleanup() { close_window(); }

  void theMenuOpensTheActiveWalletsHistoryFromTheWindowsJournal() {
    auto history = w->state().history();
    QVERIFY(history);
    QCOMPARE(QString::fromStdString(history->path()),
             appdata->path() + QStringLiteral("/VELKMiner/history.sqlite"));
    // The rows are one millisecond apart, which gives them a definite order: sig2 is the newest
    // and must be in row 0 below.
    for (int i = 0; i < 3; ++i) {
      velk::TxEntry e;
      e.wallet = kWallet.toStdString();
      e.cluster = kCluster;
      e.time_ms = 1'767'000'000'000 + i;
      e.kind = velk::TxKind::Claim;
      e.outcome = velk::TxOutcome::Confirmed;
      e.signature = "sig" + std::to_string(i);
      QVERIFY(history->record(e) > 0);
    }
    velk_test::part<QAction>(*w, "historyAction")->trigger();
    HistoryWindow* hw = w->history_panel().history_window();
    QVERIFY(hw);
    QVERIFY(hw->isVisible());
    QCOMPARE(hw->windowTitle(), QStringLiteral("Transaction History"));
    QCOMPARE(hw->parentWidget(), static_cast<QWidget*>(w.get()));
    QCOMPARE(hw->model()->rowCount(), 3);  // before any connection: the wallet's last cluster
    QCOMPARE(hw->model()->data(hw->model()->index(0, HistoryModel::Signature)).toString(), QStringLiteral("sig2"));
    // Asked again: the same window, read afresh.
    velk_test::part<QAction>(*w, "historyAction")->trigger();
    // Comparing pointers proves that the second trigger reused the window and did not build
    // another.
    QCOMPARE(w->history_panel().history_window(), hw);
    hw->close();
  }

  void theExplorerChoiceIsSavedAndUsedByTheLogsLinks() {
    auto* solana = velk_test::part<QAction>(*w, "explorerSolanaAction");
    auto* solscan = velk_test::part<QAction>(*w, "explorerSolscanAction");
    // Solana's explorer is the choice before anything is saved. Both actions are checked here and
    // after the trigger, because picking one must clear the other.
    QVERIFY(solana->isChecked() && !solscan->isChecked());
    QVERIFY(w->history_panel().explorer_url(kSig).startsWith(QStringLiteral("https://explorer.solana.com/tx/") + kSig));
    solscan->trigger();
    QVERIFY(solscan->isChecked() && !solana->isChecked());
    // Read back through load_settings(), so a choice kept only in the menu's check marks would
    // fail.
    QCOMPARE(QString::fromStdString(velk::load_settings().explorer), QStringLiteral("solscan"));

    const QString line = QStringLiteral("✅ claim_reward submitted: ") + kSig;
    w->log(line);
    auto* box = velk_test::part<QTextEdit>(*w, "logBox");
    QTRY_VERIFY(box->toPlainText().endsWith(line));  // the line reads as it always did
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QTextCursor at(box->document());
    // Ten characters in lands well inside the 88-character signature, away from its edges, where a
    // hit could fall on the plain text beside it.
    at.setPosition(box->toPlainText().lastIndexOf(kSig) + 10);
    box->ensureCursorVisible();
    box->setTextCursor(at);
    box->ensureCursorVisible();
    // cursorRect() is in viewport coordinates, so it is taken after scrolling; a point measured
    // earlier could miss the text.
    const QPoint on_sig = box->cursorRect(at).center();
    // The anchor holds the bare signature and no URL, so the explorer is decided at the click and
    // follows the current setting.
    QCOMPARE(box->anchorAt(on_sig), kSig);
    UrlCatcher catcher;
    // While the handler is set, https links go to the catcher and no browser starts. It is unset
    // before the catcher, a local object, goes out of scope.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, on_sig);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(catcher.urls.size(), 1);
    QVERIFY(catcher.urls[0].toString().startsWith(QStringLiteral("https://solscan.io/tx/") + kSig));
  }
};

QTEST_MAIN(TestHistoryPanel)
#include "test_history_panel.moc"
