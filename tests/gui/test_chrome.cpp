// The frameless window's own frame: synthetic mouse events on the window.
#include <QFrame>
#include <QGuiApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QRubberBand>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <algorithm>

#include "support/panels.h"
#include "support/window_test.h"

namespace {

// The receiver's own coordinates are worked out from the global point, so one global point can be
// sent to the window or to a child such as the scroll bar. sendEvent delivers before it returns,
// so a test may check the window's state on the next line without waiting.
void send_mouse(QWidget* w, QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons) {
  const QPointF local = w->mapFromGlobal(global);
  QMouseEvent ev(type, local, local, QPointF(global), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &ev);
}
// Qt reports as held buttons the state after the event: a press already includes the left button,
// a release no longer does.
void press(QWidget* w, QPoint global) { send_mouse(w, QEvent::MouseButtonPress, global, Qt::LeftButton, Qt::LeftButton); }
// A move names no button of its own; the held left button is all that tells a drag from a hover.
void drag_to(QWidget* w, QPoint global) { send_mouse(w, QEvent::MouseMove, global, Qt::NoButton, Qt::LeftButton); }
void hover(QWidget* w, QPoint global) { send_mouse(w, QEvent::MouseMove, global, Qt::NoButton, Qt::NoButton); }
void release(QWidget* w, QPoint global) { send_mouse(w, QEvent::MouseButtonRelease, global, Qt::LeftButton, Qt::NoButton); }

// The screen without its task bar, the area that snaps and maximising fill: 1920 x 1040 on the
// 1920 x 1080 screen that init() sets up.
QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

}  // namespace

// Besides the window, the tests share only what init() sets up: a shown window at a known place on
// a full-HD screen. Tests that need another screen call open_shown() again, which replaces that
// window.
class ChromeTest : public velk_test::WindowTest {
  Q_OBJECT

  // A point on the title bar, away from its buttons, in global coordinates.
  QPoint title_point() const { return w->mapToGlobal(QPoint(w->width() / 3, 20)); }

 private slots:
  // A shown window on a screen of `size` (a 40 px task bar at its bottom).
  void open_shown(QSize size) {
    // init() comes here with no window open, other callers with the one from init() still there.
    // It has to go first, because a screen only counts for a window opened after use_screen().
    // QtTest does not run this slot as a test, since it takes an argument.
    close_window();
    use_screen(size);
    open_window();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
  }

  void init() {
    // The fixed geometry comes after the opening, so that tests can state results as plain
    // numbers, such as the 400 x 300 window that stays at (100, 80).
    open_shown(QSize(1920, 1080));
    w->setGeometry(100, 80, 750, 600);
  }
  void cleanup() { close_window(); }

  void corner_press_starts_a_topleft_resize_with_the_diagonal_cursor() {
    // Three pixels from the left and four from the top lie in both edge bands, which makes this
    // the corner. The next two points lie in the right band alone and in no band, so the last
    // hover also shows that the resize cursor is taken back.
    const QPoint corner = w->mapToGlobal(QPoint(3, 4));
    hover(w.get(), corner);
    QCOMPARE(w->cursor().shape(), Qt::SizeFDiagCursor);
    hover(w.get(), w->mapToGlobal(QPoint(w->width() - 2, 300)));
    QCOMPARE(w->cursor().shape(), Qt::SizeHorCursor);
    hover(w.get(), w->mapToGlobal(QPoint(300, 300)));
    QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);

    // The corner also lies at the height of the title bar; the resize has to win there, and no
    // drag may start beside it.
    press(w.get(), corner);
    QVERIFY(w->resizing());
    QCOMPARE(w->resize_edge(), velk::Edge::TopLeft);
    QVERIFY(!w->dragging());
  }

  void right_edge_stops_at_400_and_left_edge_moves_the_window_past_it() {
    const QRect g0 = w->geometry();
    QPoint start = w->mapToGlobal(QPoint(w->width() - 1, 300));
    press(w.get(), start);
    // 750 - 600 would leave 150 pixels, so the width is held at 400 while the left side stays
    // where it was.
    drag_to(w.get(), start + QPoint(-600, 0));
    QCOMPARE(w->geometry(), QRect(g0.x(), g0.y(), 400, g0.height()));
    release(w.get(), start + QPoint(-600, 0));
    QVERIFY(!w->resizing());
    QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);

    const QRect g1 = w->geometry();
    start = w->mapToGlobal(QPoint(0, 300));
    press(w.get(), start);
    // The window is already at its minimum of 400, so pulling the left edge 100 pixels inwards
    // cannot narrow it. It is pushed along instead: x goes from 100 to 200 and the width stays.
    drag_to(w.get(), start + QPoint(100, 0));
    QCOMPARE(w->geometry(), QRect(g1.x() + 100, g1.y(), 400, g1.height()));
    release(w.get(), start + QPoint(100, 0));
    // A resize must not leave a snap or a snap target behind, even when it has moved the window.
    QVERIFY(!w->is_snapped());
    QVERIFY(w->snap_target().isNull());
  }

  void drag_to_a_border_snaps_and_a_drag_away_restores_the_old_geometry() {
    const QRect before = w->geometry();
    const QRect area = available();
    QPoint p = title_point();
    press(w.get(), p);
    QVERIFY(w->dragging());
    // The geometry to return to is taken at the press, before a move can change it.
    QCOMPARE(w->restore_geom(), before);

    // Five pixels from the left and halfway down: near enough to the border to snap, and far from
    // the corners, which would give a quarter. On this screen the target is 960 x 1040 at the
    // left.
    const QPoint left_border(area.x() + 5, area.y() + area.height() / 2);
    drag_to(w.get(), left_border);
    QVERIFY(w->snap_preview()->isVisible());
    QVERIFY(w->snap_preview()->findChild<QWidget*>(QStringLiteral("snapOverlay"))->isVisible());
    const QRect left_half(area.x(), area.y(), area.width() / 2, area.height());
    // The band is a window of its own; the platform may offset it by a frame.
    QCOMPARE(w->snap_target(), left_half);
    QCOMPARE(w->snap_preview()->size(), left_half.size());
    // The overlay is a child of the preview and has to fill it entirely; its geometry is therefore
    // compared with the preview's own rectangle.
    QCOMPARE(w->snap_preview()->findChild<QWidget*>(QStringLiteral("snapOverlay"))->geometry(), w->snap_preview()->rect());
    // During the drag there is only a preview and a target; the release is what gives the window
    // the target's geometry.
    release(w.get(), left_border);
    QCOMPARE(w->geometry(), left_half);
    QVERIFY(w->is_snapped());
    QVERIFY(!w->snap_preview()->isVisible());

    // A second drag released in the middle returns to the size and place from before the snap.
    p = title_point();
    press(w.get(), p);
    QCOMPARE(w->restore_geom(), before);  // not retaken while snapped
    const QPoint middle = area.center();
    drag_to(w.get(), middle);
    // Leaving the border must clear both the preview and the target. With a target left over, the
    // release would snap again instead of restoring.
    QVERIFY(!w->snap_preview()->isVisible());
    QVERIFY(w->snap_target().isNull());
    release(w.get(), middle);
    QCOMPARE(w->geometry(), before);
    QVERIFY(!w->is_snapped());
  }

  void click_without_move_keeps_a_snap_and_reapplies_it_after_a_resize() {
    const QRect area = available();
    press(w.get(), title_point());
    // The middle of the top edge stands for the whole available area, unlike points further along
    // that edge, which give the top half.
    const QPoint top_mid(area.x() + area.width() / 2, area.y());
    drag_to(w.get(), top_mid);
    release(w.get(), top_mid);
    QCOMPARE(w->geometry(), area);
    QVERIFY(w->is_snapped());

    // Resize from the bottom edge: stays snapped, target and restore geometry untouched.
    const QRect restore = w->restore_geom();
    // x = 200 keeps the press clear of the bottom corners, so only the height changes: 1040 - 100
    // = 940.
    const QPoint bottom = w->mapToGlobal(QPoint(200, w->height() - 1));
    press(w.get(), bottom);
    drag_to(w.get(), bottom + QPoint(0, -100));
    release(w.get(), bottom + QPoint(0, -100));
    QCOMPARE(w->height(), area.height() - 100);
    QVERIFY(w->is_snapped());
    QCOMPARE(w->snap_target(), area);
    QCOMPARE(w->restore_geom(), restore);

    // A click on the title bar puts it back into the region of the last snap.
    press(w.get(), title_point());
    // No move lies between press and release, so this is a click and not a drag away. The kept
    // snap target is applied again and undoes the resize from 940 back to 1040.
    release(w.get(), title_point());
    QCOMPARE(w->geometry(), area);
    QVERIFY(w->is_snapped());
  }

  // The counterpart of the click on a snapped window: with no snap to reapply, press and release
  // must not touch the geometry.
  void click_without_move_on_a_normal_window_leaves_it_in_place() {
    const QRect before = w->geometry();
    press(w.get(), title_point());
    release(w.get(), title_point());
    QCOMPARE(w->geometry(), before);
    QVERIFY(!w->is_snapped());
  }

  void restore_from_a_snap_off_screen_centres_the_window() {
    const QRect area = available();
    press(w.get(), title_point());
    // QRect::right() is the last column inside the area, 1919 here, so the pointer is at 1917,
    // within the right border's snap zone.
    const QPoint right(area.right() - 2, area.y() + area.height() / 2);
    drag_to(w.get(), right);
    release(w.get(), right);
    QVERIFY(w->is_snapped());
    // Set after the snap, because the press that started the snapping drag stored the real
    // geometry. The next press finds the window snapped and does not overwrite this one.
    w->set_restore_geom(QRect(area.right() + 5000, area.bottom() + 5000, 750, 600));  // a screen that is gone
    press(w.get(), title_point());
    drag_to(w.get(), area.center());
    release(w.get(), area.center());
    // The remembered size is still good and must survive; only the remembered place, far beyond
    // the area, may not be used.
    QVERIFY(w->frameGeometry().intersects(area));
    QCOMPARE(w->size(), QSize(750, 600));
  }

  void maximise_while_snapped_then_restore_returns_to_the_geometry_before_the_snap() {
    const QRect before = w->geometry();
    const QRect area = available();
    press(w.get(), title_point());
    const QPoint left(area.x() + 2, area.y() + area.height() / 2);
    drag_to(w.get(), left);
    release(w.get(), left);
    QVERIFY(w->is_snapped());

    velk_test::part<QPushButton>(*w, "maxBtn")->click();
    QTRY_VERIFY(w->isMaximized());
    // What counts as the normal geometry is the one from before the snap, not the snapped half.
    // Otherwise the second click on the button would restore to half a screen.
    QCOMPARE(w->normal_geometry(), before);
    QVERIFY(!w->is_snapped());

    // While maximised nothing reacts: no cursor, no resize, no drag.
    w->setCursor(Qt::ArrowCursor);
    // On a normal window this point is the top-left corner and would give the diagonal cursor. The
    // arrow set just before makes a change visible.
    hover(w.get(), w->mapToGlobal(QPoint(1, 1)));
    QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
    press(w.get(), w->mapToGlobal(QPoint(1, 1)));
    QVERIFY(!w->resizing());
    press(w.get(), title_point());
    QVERIFY(!w->dragging());

    velk_test::part<QPushButton>(*w, "maxBtn")->click();
    QTRY_VERIFY(!w->isMaximized());
    QCOMPARE(w->geometry(), before);
  }

  // The frame's minimum holds exactly: the content scrolls below its own size.
  void resizing_stops_at_400_by_300() {
    QPoint start = w->mapToGlobal(QPoint(w->width() - 1, w->height() - 1));
    press(w.get(), start);
    // Far more than the window's size, so both sides reach their minimum in one move. The right
    // and bottom edges are the ones dragged, hence the origin stays at (100, 80).
    drag_to(w.get(), start - QPoint(2000, 2000));
    release(w.get(), start - QPoint(2000, 2000));
    QCOMPARE(w->geometry(), QRect(100, 80, 400, 300));
    // A range above zero means that the content is taller than its view and can be scrolled, so
    // its own size did not hold the frame open.
    QVERIFY(velk_test::part<QScrollArea>(*w, "content_scroll")->verticalScrollBar()->maximum() > 0);

    start = w->mapToGlobal(QPoint(0, 0));
    press(w.get(), start);
    QCOMPARE(w->resize_edge(), velk::Edge::TopLeft);
    drag_to(w.get(), start + QPoint(50, 40));
    release(w.get(), start + QPoint(50, 40));
    QCOMPARE(w->geometry(), QRect(150, 120, 400, 300));  // held at the minimum, it moves
  }

  // Every region of the snap table gives exactly its rectangle, on a laptop
  // screen and on a full-HD one, each with a 40 px task bar.
  void snaps_give_the_regions_rectangle_data() {
    // The pointer is in global coordinates on a screen that starts at (0, 0); the expected
    // rectangles leave out the task bar.
    QTest::addColumn<QSize>("screen_size");
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QRect>("expected");
    const QSize laptop(1366, 768), hd(1920, 1080);  // available 1366 x 728 and 1920 x 1040
    // Along the top the position decides: x = 683, the middle, takes the whole area, x = 100 the
    // top half, and x = 5 the left quarter.
    QTest::newRow("1366 whole") << laptop << QPoint(683, 0) << QRect(0, 0, 1366, 728);
    QTest::newRow("1366 top half") << laptop << QPoint(100, 0) << QRect(0, 0, 1366, 364);
    // The bottom border is that of the available area: y = 725 is three pixels above 728, not near
    // the screen's 768. The half starts at 728 / 2 = 364.
    QTest::newRow("1366 bottom half") << laptop << QPoint(683, 725) << QRect(0, 364, 1366, 364);
    QTest::newRow("1366 left half") << laptop << QPoint(3, 400) << QRect(0, 0, 683, 728);
    QTest::newRow("1366 right half") << laptop << QPoint(1363, 400) << QRect(683, 0, 683, 728);
    QTest::newRow("1366 top-left") << laptop << QPoint(5, 5) << QRect(0, 0, 683, 364);
    QTest::newRow("1366 top-right") << laptop << QPoint(1360, 5) << QRect(683, 0, 683, 364);
    QTest::newRow("1366 bottom-left") << laptop << QPoint(5, 720) << QRect(0, 364, 683, 364);
    QTest::newRow("1366 bottom-right") << laptop << QPoint(1360, 720) << QRect(683, 364, 683, 364);
    QTest::newRow("1920 whole") << hd << QPoint(960, 0) << QRect(0, 0, 1920, 1040);
    QTest::newRow("1920 top half") << hd << QPoint(300, 0) << QRect(0, 0, 1920, 520);
    QTest::newRow("1920 bottom half") << hd << QPoint(960, 1035) << QRect(0, 520, 1920, 520);
    QTest::newRow("1920 left half") << hd << QPoint(3, 500) << QRect(0, 0, 960, 1040);
    QTest::newRow("1920 right half") << hd << QPoint(1915, 500) << QRect(960, 0, 960, 1040);
    QTest::newRow("1920 top-left") << hd << QPoint(10, 10) << QRect(0, 0, 960, 520);
    QTest::newRow("1920 top-right") << hd << QPoint(1910, 10) << QRect(960, 0, 960, 520);
    QTest::newRow("1920 bottom-left") << hd << QPoint(10, 1030) << QRect(0, 520, 960, 520);
    QTest::newRow("1920 bottom-right") << hd << QPoint(1910, 1030) << QRect(960, 520, 960, 520);
  }
  void snaps_give_the_regions_rectangle() {
    QFETCH(QSize, screen_size);
    QFETCH(QPoint, pointer);
    QFETCH(QRect, expected);
    // Replaces the window from init() by one on the row's screen. Its geometry is left alone, so
    // the size and place it opened with are what the drag at the end must bring back.
    open_shown(screen_size);
    const QRect opened = w->geometry();
    press(w.get(), title_point());
    drag_to(w.get(), pointer);
    QCOMPARE(w->snap_target(), expected);
    release(w.get(), pointer);
    QCOMPARE(w->geometry(), expected);
    // Equal to geometry() only because the window has no native frame around it; a title bar from
    // the platform would make the two differ.
    QCOMPARE(w->frameGeometry(), expected);
    QVERIFY(w->is_snapped());

    // Dragged away into the middle: back to the size and place it opened at.
    press(w.get(), title_point());
    drag_to(w.get(), screen->available().center());
    release(w.get(), screen->available().center());
    QCOMPARE(w->geometry(), opened);
  }

  void restore_with_nothing_remembered_gives_the_opening_size_centred_data() {
    QTest::addColumn<QSize>("screen_size");
    QTest::newRow("1366x768") << QSize(1366, 768);
    QTest::newRow("1920x1080") << QSize(1920, 1080);
  }
  void restore_with_nothing_remembered_gives_the_opening_size_centred() {
    QFETCH(QSize, screen_size);
    open_shown(screen_size);
    const QRect opened = w->geometry();
    const QRect area = available();
    // The opening height is the default one, cut to the available height on a low screen, at most
    // 728 on the 1366 x 768 one.
    QCOMPARE(opened.size(), QSize(750, std::min(w->default_h(), area.height())));
    // A size and place unlike the opening ones, so that a restore which merely returned to the
    // last geometry would fail the comparison.
    w->setGeometry(10, 10, 500, 400);
    w->showMaximized();
    QTRY_VERIFY(w->isMaximized());
    QTRY_COMPARE(w->geometry(), area);
    // Cleared only once the window is maximised, since maximising remembers a normal geometry.
    // With both rectangles null, the restore has to fall back on the opening size.
    w->set_normal_geometry(QRect());
    w->set_restore_geom(QRect());
    w->toggle_max_restore();
    QTRY_VERIFY(!w->isMaximized());
    QCOMPARE(w->geometry(), opened);
    // The expected place is worked out anew from the area and the size, so the test does not rest
    // on the opening position alone.
    const velk::Point origin =
        velk::centred_origin({area.x(), area.y(), area.width(), area.height()}, opened.width(), opened.height());
    QCOMPARE(w->pos(), QPoint(origin.x, origin.y));
  }

  // The content's scroll bar lies along the right edge: there the edge band
  // still resizes, and the rest of the bar still scrolls.
  void scroll_bar_in_the_edge_band_resizes_the_window() {
    open_shown(QSize(1366, 768));
    w->setGeometry(100, 50, 750, 500);
    QScrollBar* bar = velk_test::part<QScrollArea>(*w, "content_scroll")->verticalScrollBar();
    QTRY_VERIFY(bar->isVisible());
    QVERIFY(bar->mapTo(w.get(), QPoint(bar->width() - 1, 0)).x() == w->width() - 1);  // flush with the edge

    const QPoint band = w->mapToGlobal(QPoint(w->width() - 3, 250));
    // The events go to the bar, as they would with a real pointer over it, yet the cursor, the
    // resize state and the geometry checked are the window's.
    hover(bar, band);
    QCOMPARE(w->cursor().shape(), Qt::SizeHorCursor);
    press(bar, band);
    QVERIFY(w->resizing());
    QCOMPARE(w->resize_edge(), velk::Edge::Right);
    drag_to(bar, band + QPoint(-100, 0));
    QCOMPARE(w->geometry(), QRect(100, 50, 650, 500));
    release(bar, band + QPoint(-100, 0));
    QVERIFY(!w->resizing());

    // Inside the bar but off the band: the bar's own press, which scrolls.
    const QPoint inner = w->mapToGlobal(QPoint(w->width() - 10, w->height() - 30));
    // Ten pixels from the edge is outside the band but still on the bar. The point lies near the
    // bar's lower end, so the press scrolls down and raises the value. It is computed after the
    // resize, from the new width of 650.
    hover(bar, inner);
    QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
    const int before = bar->value();
    press(bar, inner);
    release(bar, inner);
    QVERIFY(!w->resizing());
    QVERIFY(bar->value() > before);
  }
};

QTEST_MAIN(ChromeTest)
#include "test_chrome.moc"
