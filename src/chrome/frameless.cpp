// Frame behaviour of the frameless main window: drag by the title bar, resize
// from edges and corners, snap to screen regions with a preview, maximise and
// restore. The rules themselves are the pure functions of frame_geometry.h.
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

QRect available_area_at(const QPoint& global) {
  QScreen* screen = QGuiApplication::screenAt(global);
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

}  // namespace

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
  const velk::Edge edge = edge_under(event->pos());
  if (edge != velk::Edge::None) {
    resizing = true;
    resize_edge = edge;
    resize_start_pos = event->globalPos();
    resize_start_geom = geometry();
    event->accept();
    return;
  }
  resizing = false;
  resize_edge = velk::Edge::None;
  if (title_bar && title_bar->geometry().contains(event->pos())) {
    offset = event->globalPos() - frameGeometry().topLeft();
    dragging = true;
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
    const auto region = velk::snap_region(to_rect(available_area_at(global)), {global.x(), global.y()});
    if (region) {
      rubberband->setGeometry(to_qrect(*region));
      rubberband->show();
      rb_overlay->setGeometry(rubberband->rect());
      rb_overlay->show();
      snap_target = to_qrect(*region);
    } else {
      hide_snap_preview();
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
      resize(default_w, default_h);
      center_on_screen();
    }
    raise();
    activateWindow();
    is_snapped = false;
    return;
  }
  normal_geometry = (is_snapped && !restore_geom.isNull()) ? restore_geom : geometry();
  showMaximized();
  is_snapped = false;
}
