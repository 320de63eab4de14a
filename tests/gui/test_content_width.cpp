// The content is never wider than the window: long lines (the statistics
// line, a locked referrer, a long wallet name) wrap or elide, no sideways
// scroll bar appears and the right column stays whole, on a full screen and
// in a half-screen snap.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include "core/solana/keypair.h"
#include "support/gui_support.h"
#include "support/panels.h"
#include "support/window_test.h"

using velk_test::part;

class TestContentWidth : public velk_test::WindowTest {
  Q_OBJECT

 private slots:
  void cleanup() { close_window(); }

  void long_lines_never_widen_the_content_data() {
    QTest::addColumn<QSize>("screen_size");
    QTest::addColumn<int>("window_width");  // 0: the opening width
    QTest::newRow("1920x1080") << QSize(1920, 1080) << 0;
    QTest::newRow("half of 1366x768") << QSize(1366, 768) << 683;
  }

  void long_lines_never_widen_the_content() {
    QFETCH(QSize, screen_size);
    QFETCH(int, window_width);
    use_screen(screen_size);
    open_window(velk_test::startup_config());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    if (window_width > 0) w->resize(window_width, w->height());

    // What made it wider: a long statistics line, a locked referrer, a long
    // wallet name, a long chain state line.
    w->mining_panel().show_stats_line(QString::fromUtf8(
        "⛏️ Elapsed: 144s | Hashrate: 11954975 H/s | Found: 1234 | Submitted: 1200 | Accepted: 1100 | "
        "Stale: 90 | Failed: 10"));
    w->chain_panel().show_status_line(
        QStringLiteral("Block: 123456789 | Era: 12 | Reward: 123.456789 VELK | Difficulty: 4294967296"));
    w->state().referrer.set(velk::ReferrerState{velk::Keypair::generate().pubkey(), true});
    w->ops_panel()._update_ref_ui();
    part<QComboBox>(*w, "walletDropdown")->addItem(QStringLiteral("A wallet with a very long name indeed, longer than any row"));
    QTest::qWait(50);

    auto* scroll = part<QScrollArea>(*w, "content_scroll");
    QWidget* content = part<QWidget>(*w, "content");
    const int room = scroll->viewport()->width();
    QVERIFY(!scroll->horizontalScrollBar()->isVisible());
    QVERIFY2(content->width() <= room, qPrintable(QStringLiteral("%1 > %2").arg(content->width()).arg(room)));
    QCOMPARE(content->x(), 0);
    // Every control lies within the viewport, the right column included.
    for (QWidget* x : content->findChildren<QWidget*>()) {
      if (!x->isVisible() || x->parentWidget() != content) continue;
      const QRect r(x->mapTo(scroll->viewport(), QPoint(0, 0)), x->size());
      QVERIFY2(r.left() >= 0 && r.right() < room,
               qPrintable(QStringLiteral("%1 at %2..%3 of %4").arg(x->objectName()).arg(r.left()).arg(r.right()).arg(room)));
    }
    for (const char* name : {"copy_address_btn", "btn_delete_wallet"}) QVERIFY(part<QPushButton>(*w, name)->isVisible());
    // The long lines are shown whole, on more than one row.
    auto* stats = part<QLabel>(*w, "shareStats");
    QVERIFY(stats->wordWrap());
    QVERIFY(stats->fontMetrics().horizontalAdvance(stats->text()) > room);  // longer than a row
    QVERIFY2(stats->height() >= stats->heightForWidth(stats->width()) &&
                 stats->heightForWidth(stats->width()) > stats->fontMetrics().lineSpacing() * 3 / 2,
             qPrintable(QStringLiteral("%1 for %2").arg(stats->height()).arg(stats->heightForWidth(stats->width()))));
  }
};

QTEST_MAIN(TestContentWidth)
#include "test_content_width.moc"
