// The frameless window's own frame: synthetic mouse events on the window.
#include <QFrame>
#include <QGuiApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QRubberBand>
#include <QScreen>
#include <QtTest>

#include "app/main_window.h"
#include "support/window_test.h"

namespace {

void send_mouse(QWidget* w, QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons) {
  const QPointF local = w->mapFromGlobal(global);
  QMouseEvent ev(type, local, local, QPointF(global), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &ev);
}
void press(QWidget* w, QPoint global) { send_mouse(w, QEvent::MouseButtonPress, global, Qt::LeftButton, Qt::LeftButton); }
void drag_to(QWidget* w, QPoint global) { send_mouse(w, QEvent::MouseMove, global, Qt::NoButton, Qt::LeftButton); }
void hover(QWidget* w, QPoint global) { send_mouse(w, QEvent::MouseMove, global, Qt::NoButton, Qt::NoButton); }
void release(QWidget* w, QPoint global) { send_mouse(w, QEvent::MouseButtonRelease, global, Qt::LeftButton, Qt::NoButton); }

QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

}  // namespace

class ChromeTest : public velk_test::WindowTest {
  Q_OBJECT

  // A point on the title bar, away from its buttons, in global coordinates.
  QPoint title_point() const { return w->mapToGlobal(QPoint(w->width() / 3, 20)); }

 private slots:
  void init() {
    open_window();
    // The content's own minimum size (a Qt layout rule) would clamp the
    // geometries below; lift it so the frame's rules are seen exactly.
    w->layout()->setSizeConstraint(QLayout::SetNoConstraint);
    w->setMinimumSize(0, 0);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->setGeometry(100, 80, 750, 600);
  }
  void cleanup() { close_window(); }

  void corner_press_starts_a_topleft_resize_with_the_diagonal_cursor() {
    const QPoint corner = w->mapToGlobal(QPoint(3, 4));
    hover(w.get(), corner);
    QCOMPARE(w->cursor().shape(), Qt::SizeFDiagCursor);
    hover(w.get(), w->mapToGlobal(QPoint(w->width() - 2, 300)));
    QCOMPARE(w->cursor().shape(), Qt::SizeHorCursor);
    hover(w.get(), w->mapToGlobal(QPoint(300, 300)));
    QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);

    press(w.get(), corner);
    QVERIFY(w->resizing);
    QCOMPARE(w->resize_edge, velk::Edge::TopLeft);
    QVERIFY(!w->dragging);
  }

  void right_edge_stops_at_400_and_left_edge_moves_the_window_past_it() {
    const QRect g0 = w->geometry();
    QPoint start = w->mapToGlobal(QPoint(w->width() - 1, 300));
    press(w.get(), start);
    drag_to(w.get(), start + QPoint(-600, 0));
    QCOMPARE(w->geometry(), QRect(g0.x(), g0.y(), 400, g0.height()));
    release(w.get(), start + QPoint(-600, 0));
    QVERIFY(!w->resizing);
    QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);

    const QRect g1 = w->geometry();
    start = w->mapToGlobal(QPoint(0, 300));
    press(w.get(), start);
    drag_to(w.get(), start + QPoint(100, 0));
    QCOMPARE(w->geometry(), QRect(g1.x() + 100, g1.y(), 400, g1.height()));
    release(w.get(), start + QPoint(100, 0));
    QVERIFY(!w->is_snapped);
    QVERIFY(w->snap_target.isNull());
  }

  void drag_to_a_border_snaps_and_a_drag_away_restores_the_old_geometry() {
    const QRect before = w->geometry();
    const QRect area = available();
    QPoint p = title_point();
    press(w.get(), p);
    QVERIFY(w->dragging);
    QCOMPARE(w->restore_geom, before);

    const QPoint left_border(area.x() + 5, area.y() + area.height() / 2);
    drag_to(w.get(), left_border);
    QVERIFY(w->rubberband->isVisible());
    QVERIFY(w->rb_overlay->isVisible());
    const QRect left_half(area.x(), area.y(), area.width() / 2, area.height());
    // The band is a window of its own; the platform may offset it by a frame.
    QCOMPARE(w->snap_target, left_half);
    QCOMPARE(w->rubberband->size(), left_half.size());
    QCOMPARE(w->rb_overlay->geometry(), w->rubberband->rect());
    release(w.get(), left_border);
    QCOMPARE(w->geometry(), left_half);
    QVERIFY(w->is_snapped);
    QVERIFY(!w->rubberband->isVisible());

    // A second drag released in the middle returns to the size and place from before the snap.
    p = title_point();
    press(w.get(), p);
    QCOMPARE(w->restore_geom, before);  // not retaken while snapped
    const QPoint middle = area.center();
    drag_to(w.get(), middle);
    QVERIFY(!w->rubberband->isVisible());
    QVERIFY(w->snap_target.isNull());
    release(w.get(), middle);
    QCOMPARE(w->geometry(), before);
    QVERIFY(!w->is_snapped);
  }

  void click_without_move_keeps_a_snap_and_reapplies_it_after_a_resize() {
    const QRect area = available();
    press(w.get(), title_point());
    const QPoint top_mid(area.x() + area.width() / 2, area.y());
    drag_to(w.get(), top_mid);
    release(w.get(), top_mid);
    QCOMPARE(w->geometry(), area);
    QVERIFY(w->is_snapped);

    // Resize from the bottom edge: stays snapped, target and restore geometry untouched.
    const QRect restore = w->restore_geom;
    const QPoint bottom = w->mapToGlobal(QPoint(200, w->height() - 1));
    press(w.get(), bottom);
    drag_to(w.get(), bottom + QPoint(0, -100));
    release(w.get(), bottom + QPoint(0, -100));
    QCOMPARE(w->height(), area.height() - 100);
    QVERIFY(w->is_snapped);
    QCOMPARE(w->snap_target, area);
    QCOMPARE(w->restore_geom, restore);

    // A click on the title bar puts it back into the region of the last snap.
    press(w.get(), title_point());
    release(w.get(), title_point());
    QCOMPARE(w->geometry(), area);
    QVERIFY(w->is_snapped);
  }

  void click_without_move_on_a_normal_window_leaves_it_in_place() {
    const QRect before = w->geometry();
    press(w.get(), title_point());
    release(w.get(), title_point());
    QCOMPARE(w->geometry(), before);
    QVERIFY(!w->is_snapped);
  }

  void restore_from_a_snap_off_screen_centres_the_window() {
    const QRect area = available();
    press(w.get(), title_point());
    const QPoint right(area.right() - 2, area.y() + area.height() / 2);
    drag_to(w.get(), right);
    release(w.get(), right);
    QVERIFY(w->is_snapped);
    w->restore_geom = QRect(area.right() + 5000, area.bottom() + 5000, 750, 600);  // a screen that is gone
    press(w.get(), title_point());
    drag_to(w.get(), area.center());
    release(w.get(), area.center());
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
    QVERIFY(w->is_snapped);

    w->maxBtn->click();
    QTRY_VERIFY(w->isMaximized());
    QCOMPARE(w->normal_geometry, before);
    QVERIFY(!w->is_snapped);

    // While maximised nothing reacts: no cursor, no resize, no drag.
    w->setCursor(Qt::ArrowCursor);
    hover(w.get(), w->mapToGlobal(QPoint(1, 1)));
    QCOMPARE(w->cursor().shape(), Qt::ArrowCursor);
    press(w.get(), w->mapToGlobal(QPoint(1, 1)));
    QVERIFY(!w->resizing);
    press(w.get(), title_point());
    QVERIFY(!w->dragging);

    w->maxBtn->click();
    QTRY_VERIFY(!w->isMaximized());
    QCOMPARE(w->geometry(), before);
  }

  void content_is_never_squeezed_below_its_minimum() {
    SolanaVelkMiner real;
    real.show();
    QVERIFY(QTest::qWaitForWindowExposed(&real));
    const QSize min = real.minimumSize();
    const QPoint start = real.mapToGlobal(QPoint(real.width() - 1, real.height() - 1));
    press(&real, start);
    drag_to(&real, start - QPoint(2000, 2000));
    release(&real, start - QPoint(2000, 2000));
    QCOMPARE(real.size(), min.expandedTo(QSize(velk::MIN_RESIZE_W, velk::MIN_RESIZE_H)));
  }

  void restore_with_nothing_remembered_gives_the_default_size_centred() {
    w->showMaximized();
    QTRY_VERIFY(w->isMaximized());
    w->normal_geometry = QRect();
    w->restore_geom = QRect();
    w->toggle_max_restore();
    QTRY_VERIFY(!w->isMaximized());
    QCOMPARE(w->size(), QSize(750, 600));
    const QRect area = available();
    const velk::Point origin = velk::centred_origin({area.x(), area.y(), area.width(), area.height()}, 750, 600);
    QCOMPARE(w->pos(), QPoint(origin.x, origin.y));
  }
};

QTEST_MAIN(ChromeTest)
#include "test_chrome.moc"
