// The "Transaction History" window over a journal of its own: rows fetched
// a page at a time, sorting, the kind filter, explorer links, copying, the
// CSV export and the earnings tab.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QTabWidget>
#include <QTableView>
#include <QTextCursor>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <chrono>
#include <memory>

#include "core/history/explorer.h"
#include "core/history/history_text.h"
#include "history/earnings_chart.h"
#include "history/history_model.h"
#include "history/history_window.h"
#include "history/log_links.h"
#include "support/url_catcher.h"
#include "support/fake_screen.h"

namespace {

const QString kWallet = QStringLiteral("Wa11et1111111111111111111111111111111111111");
const QString kCluster = QStringLiteral("LocalGenesis111111111111111111111111111111111");
const QString kNode = QStringLiteral("http://127.0.0.1:8899");

// Milliseconds since the epoch, the unit of TxEntry::time_ms. It has to be the wall clock, since
// the earnings test compares these times with local midnight.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

using velk_test::UrlCatcher;

// Each test makes a journal with fill(), opens a window over it through scope(), and works out
// what to expect from a row's number `i` and base_. Changing the pattern in fill() therefore
// changes the expected figures in nearly all the tests.
class TestHistoryWindow : public QObject {
  Q_OBJECT

 private:
  // Declared before db_ so that it is destroyed after it: the journal is let go before its folder
  // is removed.
  QTemporaryDir dir_;
  std::shared_ptr<velk::HistoryDb> db_;
  // The time of row 0 in the latest fill(); row i lies i * 60'000 ms earlier.
  std::int64_t base_ = 0;

  // `n` rows, one a minute back from now: every third a SOL transfer, the rest claims.
  void fill(int n) {
    // The counter outlives the call, so each fill() opens a new file (h1.sqlite, h2.sqlite and so
    // on) and no test sees another's rows.
    static int made = 0;
    db_ = velk::HistoryDb::open((dir_.path() + QStringLiteral("/h%1.sqlite").arg(++made)).toStdString());
    base_ = now_ms();
    for (int i = 0; i < n; ++i) {
      velk::TxEntry e;
      e.wallet = kWallet.toStdString();
      e.cluster = kCluster.toStdString();
      e.time_ms = base_ - std::int64_t{i} * 60'000;
      e.signature = "sig" + std::to_string(i);
      // The remainder picks the row: 0 is a confirmed claim, 1 a failed claim, 2 a confirmed
      // transfer. Nine rows thus give three of each.
      if (i % 3 == 2) {
        e.kind = velk::TxKind::SolTransfer;
        e.lamports = 1'000'000;
        e.outcome = velk::TxOutcome::Confirmed;
        e.fee = 5000;
      } else {
        e.kind = velk::TxKind::Claim;
        e.velk_units = 1'000'000;
        e.outcome = i % 3 == 0 ? velk::TxOutcome::Confirmed : velk::TxOutcome::Failed;
        // Claim fees differ from row to row and all exceed the transfers' 5000, so sorting by fee
        // has a single possible top row.
        e.fee = 5010 + static_cast<std::uint64_t>(i);
        // A comma, double quotes and a line break in one text: the characters that force quoting
        // in a CSV cell.
        if (i % 3 == 1) e.error = "Custom(6002), \"finished\"\nsee logs";
      }
      db_->record(e);
    }
  }
  HistoryWindow::Scope scope(velk::Explorer explorer = velk::Explorer::SolanaExplorer) {
    return HistoryWindow::Scope{kWallet, kCluster, kNode, explorer};
  }
  // Clears first, so a row chosen earlier cannot stay in the selection that open_selected() and
  // copy_selected() act on.
  static void select(HistoryWindow& w, int row) {
    w.table()->selectionModel()->clearSelection();
    w.table()->selectRow(row);
  }

 private slots:
  // If this fails, QtTest skips all the tests, none of which could open a journal without the
  // folder.
  void initTestCase() { QVERIFY(dir_.isValid()); }

  void rowsArriveAPageAtATimeNewestFirst() {
    fill(1000);
    HistoryWindow w(db_, scope());
    HistoryModel* m = w.model();
    // total() counts all the matching rows, while rowCount() covers only those fetched so far.
    QCOMPARE(m->total(), 1000);
    QCOMPARE(m->rowCount(), HistoryModel::kPageRows);
    QVERIFY(m->canFetchMore({}));
    QCOMPARE(m->data(m->index(0, HistoryModel::Signature)).toString(), QStringLiteral("sig0"));
    m->fetchMore({});
    QCOMPARE(m->rowCount(), 2 * HistoryModel::kPageRows);
    QCOMPARE(m->data(m->index(2 * HistoryModel::kPageRows - 1, HistoryModel::Signature)).toString(),
             QStringLiteral("sig399"));
    // Scrolling to the end fetches the rest.
    w.show();
    // The view may itself fetch while events are processed, hence the second check. The direct
    // fetchMore() makes each pass advance even when the view asked for nothing.
    while (m->canFetchMore({})) {
      w.table()->scrollToBottom();
      QCoreApplication::processEvents();
      if (!m->canFetchMore({})) break;
      m->fetchMore({});
    }
    QCOMPARE(m->rowCount(), 1000);
    QCOMPARE(m->headerData(HistoryModel::Outcome, Qt::Horizontal).toString(), QStringLiteral("Outcome"));
    // Row 1 is a failed claim: 1'000'000 units read as 1.000000 VELK, and its fee of 5010 + 1
    // lamports as 0.000005011 SOL. The amount is shown even though the claim failed.
    QCOMPARE(m->data(m->index(1, HistoryModel::Amount)).toString(), QStringLiteral("1.000000 VELK"));
    QCOMPARE(m->data(m->index(1, HistoryModel::Fee)).toString(), QStringLiteral("0.000005011 SOL"));
    QCOMPARE(m->data(m->index(1, HistoryModel::Outcome)).toString(), QStringLiteral("Failed"));
    // Expected through the same formatter, so the check does not depend on the machine's time
    // zone.
    QCOMPARE(m->data(m->index(1, HistoryModel::Time)).toString(),
             QString::fromStdString(velk::history_time_text(base_ - 60'000)));
  }

  void headersSortAndTheFilterKeepsOneKind() {
    fill(30);
    HistoryWindow w(db_, scope());
    HistoryModel* m = w.model();
    w.table()->sortByColumn(HistoryModel::Time, Qt::AscendingOrder);
    QCOMPARE(m->data(m->index(0, HistoryModel::Signature)).toString(), QStringLiteral("sig29"));
    w.table()->sortByColumn(HistoryModel::Fee, Qt::DescendingOrder);
    // Row 29 is no rival: 29 % 3 is 2, a transfer with a fee of 5000, so sig28 leads with 5038.
    QCOMPARE(m->data(m->index(0, HistoryModel::Signature)).toString(), QStringLiteral("sig28"));  // 5010 + 28
    w.table()->sortByColumn(HistoryModel::Time, Qt::DescendingOrder);

    auto* filter = w.findChild<QComboBox*>(QStringLiteral("kindFilter"));
    QVERIFY(filter);
    filter->setCurrentIndex(filter->findText(QStringLiteral("SOL transfer")));
    // Transfers are rows 2, 5, … 29, ten out of thirty.
    QCOMPARE(m->total(), 10);
    for (int r = 0; r < m->rowCount(); ++r)
      QCOMPARE(m->data(m->index(r, HistoryModel::Kind)).toString(), QStringLiteral("SOL transfer"));
    // No row has this kind, so the table must become empty and not keep the previous rows.
    filter->setCurrentIndex(filter->findText(QStringLiteral("Referrer lock")));
    QCOMPARE(m->rowCount(), 0);
    // The first entry stands for no filter, so all thirty rows count again.
    filter->setCurrentIndex(0);
    QCOMPARE(m->total(), 30);
  }

  void doubleClickAndTheButtonOpenTheExplorerAndCopyTakesTheSignature() {
    fill(5);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    // The explorer is part of the scope given at construction, so each choice gets its own window
    // and an emptied catcher.
    for (const auto explorer : {velk::Explorer::SolanaExplorer, velk::Explorer::Solscan}) {
      catcher.urls.clear();
      HistoryWindow w(db_, scope(explorer));
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      // Built by the same function with known arguments: this checks which signature, cluster and
      // node the window passes on, not how the URL is spelled.
      const QString expected = QString::fromStdString(
          velk::explorer_tx_url(explorer, "sig1", kCluster.toStdString(), kNode.toStdString()));
      select(w, 1);
      const QRect cell = w.table()->visualRect(w.model()->index(1, HistoryModel::Kind));
      // A view takes a double click as the second click of a pair.
      QTest::mouseClick(w.table()->viewport(), Qt::LeftButton, {}, cell.center());
      QTest::mouseDClick(w.table()->viewport(), Qt::LeftButton, {}, cell.center());
      // One URL for the whole pair: the single click before the double click must open nothing.
      QCOMPARE(catcher.urls.size(), 1);
      // Fully encoded, so percent escapes are compared as they stand and not in decoded form.
      QCOMPARE(catcher.urls[0].toString(QUrl::FullyEncoded), expected);
      QVERIFY(w.open_selected());
      QCOMPARE(catcher.urls.size(), 2);
      QVERIFY(w.copy_selected());
      QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("sig1"));
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  }

  void exportWritesTheShownRowsInTheirOrderWithQuotedTexts() {
    fill(9);
    HistoryWindow w(db_, scope());
    auto* filter = w.findChild<QComboBox*>(QStringLiteral("kindFilter"));
    // The filter and the sort order are both changed from their starting state, so the export must
    // follow what the table shows.
    filter->setCurrentIndex(filter->findText(QStringLiteral("Claim")));
    w.table()->sortByColumn(HistoryModel::Time, Qt::AscendingOrder);
    const QString path = dir_.path() + QStringLiteral("/out.csv");
    // export_csv() returns an error text, and an empty one means success; the unwritable path at
    // the end must give a text.
    QCOMPARE(w.export_csv(path), QString());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const std::string csv = f.readAll().toStdString();
    // The same view put as a query: claims only, by time, with `false` for ascending. A page of
    // 100 easily holds the six claims.
    velk::HistoryQuery q{kWallet.toStdString(), kCluster.toStdString(), velk::TxKind::Claim,
                         velk::HistoryColumn::Time, false};
    QCOMPARE(csv, velk::history_csv(db_->page(q, 0, 100)));
    // Inside a quoted cell each quote is doubled, while the line break stays as it is.
    QVERIFY(csv.find("\"Failed: Custom(6002), \"\"finished\"\"\nsee logs\"") != std::string::npos);
    // Records end in CR LF but the line break inside the error text is a bare LF, so counting CR
    // counts records: one header plus claims 0, 1, 3, 4, 6 and 7.
    QCOMPARE(static_cast<int>(std::count(csv.begin(), csv.end(), '\r')), 1 + 6);  // header and six claims
    QVERIFY(!w.export_csv(dir_.path() + QStringLiteral("/no/such/folder/out.csv")).isEmpty());
  }

  void earningsShowTheFiguresAndTheHourlyChart() {
    fill(9);  // claims 0, 3, 6 confirmed within the last 9 minutes
    HistoryWindow w(db_, scope());
    // Finds a figure by its object name, period first and then row. A missing label gives an empty
    // text, so the comparison fails without a null pointer being used.
    auto label = [&](int period, int row) {
      auto* l = w.findChild<QLabel*>(QStringLiteral("figure_%1_%2").arg(period).arg(row));
      return l ? l->text() : QString();
    };
    // Today starts at local midnight: just after it, the older rows are yesterday's.
    const std::int64_t midnight_ms = static_cast<std::int64_t>(velk::local_midnight(base_ / 1000)) * 1000;
    // Only period 0, today, can leave rows out; the other two are expected to hold all nine.
    for (int p = 0; p < 3; ++p) {
      int accepted = 0, failed = 0;
      std::uint64_t fees = 0;
      for (int i = 0; i < 9; ++i) {
        if (p == 0 && base_ - std::int64_t{i} * 60'000 < midnight_ms) continue;
        if (i % 3 == 2) {
          fees += 5000;
        } else {
          // Failed claims pay fees too. With all nine rows the sum is 3 * 5000 + 30'081 = 45'081
          // lamports, shown as 0.000045081 SOL; three accepted claims over that give 66546.88 in
          // the last figure.
          fees += 5010 + static_cast<std::uint64_t>(i);
          (i % 3 == 0 ? accepted : failed) += 1;
        }
      }
      QCOMPARE(label(p, 0), QString::number(accepted) + QStringLiteral(".000000 VELK"));
      QCOMPARE(label(p, 1), QStringLiteral("%1 / 0 / %2").arg(accepted).arg(failed));
      QCOMPARE(label(p, 2), QString::number(fees / 1e9, 'f', 9) + QStringLiteral(" SOL"));
      if (accepted > 0) QCOMPARE(label(p, 3), QString::number(accepted / (fees / 1e9), 'f', 2));
    }
    auto* chart = w.findChild<EarningsChart*>();
    QVERIFY(chart);
    QCOMPARE(chart->hours().size(), std::size_t{48});
    std::uint64_t sum = 0;
    for (auto v : chart->hours()) sum += v;
    // Three confirmed claims of 1'000'000 units; failed claims and transfers add nothing to the
    // chart.
    QCOMPARE(sum, std::uint64_t{3'000'000});
    QVERIFY(chart->hours().back() > 0 || chart->hours()[46] > 0);  // this hour (or the last, just past the hour)
    auto* tabs = w.findChild<QTabWidget*>();
    // The chart is on the second tab, which is made current before showing so that the chart is
    // laid out when it is grabbed.
    tabs->setCurrentIndex(1);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QImage shot = chart->grab().toImage();
    bool red = false;
    // The match is exact, so a pixel blended with the background does not count; the scan stops at
    // the first solid one.
    for (int y = 0; y < shot.height() && !red; ++y)
      for (int x = 0; x < shot.width() && !red; ++x) red = shot.pixelColor(x, y) == QColor(0xFF, 0x33, 0x33);
    QVERIFY(red);  // a bar was drawn
  }

  void fitsASmallLaptopScreen() {
    fill(3);
    // The inner block destroys the window before the fake screen it was shown on.
    velk_test::FakeScreen screen(QSize(1366, 768));
    {
      HistoryWindow w(db_, scope());
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      // frameGeometry() includes the title bar and borders, so the whole frame has to fit, not
      // just the contents.
      QVERIFY(screen.available().contains(w.frameGeometry()));
      QVERIFY(w.minimumSizeHint().width() <= 1366 && w.minimumSizeHint().height() <= 728);
    }
  }

  void signaturesInTheLogAreLinksAndTheLineReadsTheSame() {
    const QString sig =
        QStringLiteral("5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW");
    const QString lines[] = {QStringLiteral("[20:00:01] ✅ claim_reward submitted: ") + sig,
                             QStringLiteral("[20:00:02] 🟢 Confirmed: ") + sig,
                             QStringLiteral("[20:00:03] ⚙️ Compute budget → limit 200,000 CUs, price 50 μ")};
    QTextEdit box;
    box.setReadOnly(true);
    QStringList seen;
    // Turns a clicked signature into the URL to open, and notes each call in `seen` so the test
    // can tell when it is asked.
    LogLinks links(&box, [&seen](const QString& s) {
      seen << s;
      return QStringLiteral("https://explorer.solana.com/tx/") + s;
    });
    QTextCursor cursor(box.document());
    for (const QString& line : lines) {
      // A new block is started only once there is text; otherwise the box would begin with an
      // empty line and the comparison below would fail.
      if (!box.document()->isEmpty()) cursor.insertBlock();
      insert_line_with_signature_links(cursor, line);
    }
    QCOMPARE(box.toPlainText(), QStringList(std::begin(lines), std::end(lines)).join(QLatin1Char('\n')));
    box.resize(1200, 300);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    // The point of the signature in the first line, and one in its plain text.
    QTextCursor at(box.document());
    // The first line starts at position 0, so an index into it is also a document position.
    // Position 3 falls inside the time stamp, which is plain text.
    at.setPosition(lines[0].indexOf(sig) + 5);
    const QPoint on_sig = box.cursorRect(at).center();
    at.setPosition(3);
    const QPoint on_text = box.cursorRect(at).center();
    QCOMPARE(links.signature_at(on_sig), sig);
    QCOMPARE(links.signature_at(on_text), QString());

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, on_sig);
    QCOMPARE(catcher.urls.size(), 1);
    QCOMPARE(catcher.urls[0].toString(), QStringLiteral("https://explorer.solana.com/tx/") + sig);
    // Exactly one entry: signature_at() was asked twice before the click, and looking up a
    // signature must not ask for its URL.
    QCOMPARE(seen, QStringList{sig});
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, on_text);
    QCOMPARE(catcher.urls.size(), 1);  // plain text opens nothing
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    LogLinks::copy(links.signature_at(on_sig));
    QCOMPARE(QApplication::clipboard()->text(), sig);
  }

  // The two rows share the cluster but belong to another wallet. Finding nothing is a normal
  // result: no rows, no error and an empty status line.
  void onlyTheActiveWalletsRowsAreShown() {
    fill(2);
    HistoryWindow w(db_, HistoryWindow::Scope{QStringLiteral("Nobody"), kCluster, kNode, velk::Explorer::Solscan});
    QCOMPARE(w.model()->rowCount(), 0);
    QVERIFY(w.model()->error().isEmpty());
    auto* status = w.findChild<QLabel*>(QStringLiteral("historyStatus"));
    QVERIFY(status && status->text().isEmpty());
  }
};

QTEST_MAIN(TestHistoryWindow)
#include "test_history_window.moc"
