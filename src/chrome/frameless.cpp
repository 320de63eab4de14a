// Frame behaviour of the frameless main window: drag by the title bar, resize
// from edges and corners, snap to screen regions with a preview, maximise and
// restore. The rules themselves are the pure functions of frame_geometry.h.
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QRubberBand>
#include <QScreen>

#include "app/main_window.h"
#include "core/geometry/frame_geometry.h"

namespace {

velk::Rect to_rect(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }
QRect to_qrect(const velk::Rect& r) { return QRect(r.x, r.y, r.w, r.h); }
// The window's rectangle fields use a null QRect for "none"; this turns that into nullopt, so a 0
// x 0 placeholder is never taken for a real geometry.
std::optional<velk::Rect> to_opt_rect(const QRect& r) {
  if (r.isNull()) return std::nullopt;
  return to_rect(r);
}

Qt::CursorShape cursor_shape(velk::Edge edge) {
  switch (velk::cursor_for(edge)) {
    case velk::CursorKind::DiagonalFwd: return Qt::SizeFDiagCursor;
    case velk::CursorKind::DiagonalBack: return Qt::SizeBDiagCursor;
    case velk::CursorKind::Horizontal: return Qt::SizeHorCursor;
    case velk::CursorKind::Vertical: return Qt::SizeVerCursor;
    case velk::CursorKind::Arrow: break;
  }
  return Qt::ArrowCursor;
}

// A point that lies on no screen falls back to the primary one; with no screen at all the result
// is a null rectangle.
QRect available_area_at(const QPoint& global) {
  QScreen* screen = QGuiApplication::screenAt(global);
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

// Hands mouse events over a widget that lies in the edge bands to the window
// while they concern its border (a resize, or the cursor over the band).
class EdgeBandForwarder : public QObject {
 public:
  // The window is the QObject parent, so it deletes the filter and window_ stays valid for the
  // filter's life.
  explicit EdgeBandForwarder(SolanaVelkMiner* window) : QObject(window), window_(window) {}

  // Returning true keeps the event from the watched widget; returning false lets the widget handle
  // it as usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
      return QObject::eventFilter(watched, event);
    auto* me = static_cast<QMouseEvent*>(event);
    const QPoint global = me->globalPos();
    // The event's own position is relative to the watched widget, while the window's handlers test
    // window coordinates, so the position is mapped through the global one.
    const QPoint local = window_->mapFromGlobal(global);
    auto forward = [&] {
      QMouseEvent copy(type, QPointF(local), QPointF(local), QPointF(global), me->button(), me->buttons(),
                       me->modifiers());
      QCoreApplication::sendEvent(window_, &copy);
    };
    // Everything of a resize that began on the band belongs to the window.
    if (window_->resizing) {
      forward();
      return true;
    }
    const bool on_band = !window_->isMaximized() && window_->edge_under(local) != velk::Edge::None;
    if (type == QEvent::MouseButtonPress) {
      // Other buttons, and presses off the band, stay with the widget, so a scroll bar still works
      // there.
      if (!on_band || me->button() != Qt::LeftButton) return false;
      forward();
      return true;
    }
    if (type == QEvent::MouseMove && me->buttons() == Qt::NoButton) {
      forward();  // the window's cursor: a resize shape on the band, the arrow elsewhere
      return on_band;
    }
    return false;
  }

 private:
  SolanaVelkMiner* window_;
};

}  // namespace

void SolanaVelkMiner::forward_edge_band(QWidget* widget) { widget->installEventFilter(new EdgeBandForwarder(this)); }

velk::Edge SolanaVelkMiner::edge_under(const QPoint& window_pos) const {
  return velk::edge_at({window_pos.x(), window_pos.y()}, width(), height());
}

void SolanaVelkMiner::hide_snap_preview() {
  rb_overlay->hide();
  rubberband->hide();
}

void SolanaVelkMiner::mousePressEvent(QMouseEvent* event) {
  if (isMaximized() || event->button() != Qt::LeftButton) {
    event->accept();
    return;
  }
  // Edges are tested before the title bar, so a press where the two overlap resizes instead of
  // dragging.
  const velk::Edge edge = edge_under(event->pos());
  if (edge != velk::Edge::None) {
    resizing = true;
    resize_edge = edge;
    // Each move is measured from this press point and geometry, not from the previous move, so
    // rounding or clamping cannot add up.
    resize_start_pos = event->globalPos();
    resize_start_geom = geometry();
    event->accept();
    return;
  }
  resizing = false;
  resize_edge = velk::Edge::None;
  if (title_bar && title_bar->geometry().contains(event->pos())) {
    // With the frame at (100, 50), a press at (140, 60) stores (40, 10); moving the pointer to
    // (300, 200) then puts the window at (260, 190).
    offset = event->globalPos() - frameGeometry().topLeft();
    dragging = true;
    // A snapped window's geometry is the snap region, so the free geometry saved earlier must not
    // be overwritten with it.
    if (!is_snapped) restore_geom = geometry();
  }
  event->accept();
}

void SolanaVelkMiner::mouseMoveEvent(QMouseEvent* event) {
  if (isMaximized()) {
    event->accept();
    return;
  }
  if (!dragging && !resizing) setCursor(cursor_shape(edge_under(event->pos())));

  // This is an exact match: holding a second button as well suspends the resize or drag until only
  // the left one is down.
  const bool left_only = event->buttons() == Qt::LeftButton;
  if (resizing && left_only) {
    const QPoint d = event->globalPos() - resize_start_pos;
    setGeometry(to_qrect(velk::resize_geometry(resize_edge, to_rect(resize_start_geom), {d.x(), d.y()})));
    event->accept();
    return;
  }
  if (dragging && left_only && offset) {
    const QPoint global = event->globalPos();
    move(global - *offset);
    // The pointer decides the region, not the window's rectangle, using the screen the pointer is
    // on.
    const auto region = velk::snap_region(to_rect(available_area_at(global)), {global.x(), global.y()});
    if (region) {
      rubberband->setGeometry(to_qrect(*region));
      rubberband->show();
      rb_overlay->setGeometry(rubberband->rect());
      rb_overlay->show();
      snap_target = to_qrect(*region);
    } else {
      hide_snap_preview();
      // Leaving the region before the release cancels the snap.
      snap_target = QRect();
    }
  }
  event->accept();
}

void SolanaVelkMiner::mouseReleaseEvent(QMouseEvent* event) {
  if (dragging) {
    dragging = false;
    offset.reset();
    if (!snap_target.isNull()) {
      setGeometry(snap_target);
      is_snapped = true;
    } else {
      // A snapped window dropped outside any region goes back to its geometry from before the
      // snap, not to where it was dropped.
      if (is_snapped && !restore_geom.isNull()) {
        setGeometry(restore_geom);
        QScreen* primary = QGuiApplication::primaryScreen();
        if (primary && !frameGeometry().intersects(primary->availableGeometry())) center_on_screen();
      }
      is_snapped = false;
    }
    // The target is kept: a click without a move re-applies the last snap.
    hide_snap_preview();
    raise();
    activateWindow();
  }
  if (resizing) {
    resizing = false;
    resize_edge = velk::Edge::None;
    setCursor(Qt::ArrowCursor);
  }
  event->accept();
}

void SolanaVelkMiner::toggle_max_restore() {
  hide_snap_preview();
  if (isMaximized()) {
    showNormal();
    if (auto back = velk::restore_choice(to_opt_rect(normal_geometry), to_opt_rect(restore_geom))) {
      setGeometry(to_qrect(*back));
    } else {
      setGeometry(opening_geometry());  // the default size cut to the screen, centred
    }
    raise();
    activateWindow();
    is_snapped = false;
    return;
  }
  // Taken before showMaximized(), while geometry() is still the normal one; a snapped window
  // stores its pre-snap geometry, so restoring brings back the free window.
  normal_geometry = (is_snapped && !restore_geom.isNull()) ? restore_geom : geometry();
  showMaximized();
  is_snapped = false;
}
