#pragma once
// The frameless frame of the main window: the title bar (logo, title, the
// minimise, maximise and close buttons), a content area that scrolls when the
// window is smaller than its content, and the frame behaviour: drag by the
// title bar, resize from edges and corners, snap to screen regions with a
// preview, maximise and restore. The window derives from it and fills
// content_layout().
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <optional>

#include "core/geometry/frame_geometry.h"

class QFrame;
class QLabel;
class QMouseEvent;
class QPushButton;
class QRubberBand;
class QScrollArea;
class QVBoxLayout;

namespace velk_chrome {

class FramelessWindow : public QWidget {
  Q_OBJECT

 public:
  FramelessWindow();
  ~FramelessWindow() override;
  FramelessWindow(const FramelessWindow&) = delete;
  FramelessWindow& operator=(const FramelessWindow&) = delete;

  // The geometry center_on_screen gives a window of `size` on `available`:
  // integer division rounding toward negative infinity.
  static QRect centered_geometry(const QRect& available, const QSize& size);
  // Places the window in the middle of the primary screen's available area.
  void center_on_screen();
  // Where the window opens and where a restore with nothing remembered puts
  // it: the default size cut to the primary screen's available area, centred.
  QRect opening_geometry() const;
  void toggle_max_restore();

  // The frame's state, as the frame rules see it.
  int default_w() const { return default_w_; }
  int default_h() const { return default_h_; }
  bool is_snapped() const { return is_snapped_; }
  bool resizing() const { return resizing_; }
  bool dragging() const { return dragging_; }
  velk::Edge resize_edge() const { return resize_edge_; }
  QRect snap_target() const { return snap_target_; }        // null: no snap target
  QRect restore_geom() const { return restore_geom_; }      // null: nothing to restore
  QRect normal_geometry() const { return normal_geometry_; }  // null: none
  // What a later restore goes back to (a screen may have gone meanwhile).
  void set_restore_geom(const QRect& r) { restore_geom_ = r; }
  void set_normal_geometry(const QRect& r) { normal_geometry_ = r; }
  // The snap preview: a window of its own, shown only during a drag; its
  // tinted overlay is its child "snapOverlay".
  QRubberBand* snap_preview() const { return rubberband_; }

  // Edge or corner under a point in window coordinates.
  velk::Edge edge_under(const QPoint& window_pos) const;
  // Presses and moves over `widget` (an interactive widget that reaches into
  // the edge bands, such as the content's scroll bars) resize the window
  // there, as anywhere else along its border.
  void forward_edge_band(QWidget* widget);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

  QWidget* content() const { return content_; }
  QVBoxLayout* content_layout() const { return content_layout_; }
  int title_bar_height() const;
  // The opening height once the content is built.
  void set_default_h(int h) { default_h_ = h; }

 private:
  void build_title_bar();
  void hide_snap_preview();

  QVBoxLayout* main_layout_ = nullptr;
  QFrame* title_bar_ = nullptr;
  QScrollArea* content_scroll_ = nullptr;  // holds the content; scrolls it when the window is smaller
  QWidget* content_ = nullptr;
  QVBoxLayout* content_layout_ = nullptr;

  bool resizing_ = false;
  velk::Edge resize_edge_ = velk::Edge::None;  // None: no edge being dragged
  bool dragging_ = false;
  bool is_snapped_ = false;
  QRect snap_target_;
  QRect restore_geom_;
  QRubberBand* rubberband_ = nullptr;
  QWidget* rb_overlay_ = nullptr;
  std::optional<QPoint> offset_;
  int default_w_ = 750;
  int default_h_ = 600;  // then the height the content needs
  QRect normal_geometry_;
  QPoint resize_start_pos_;
  QRect resize_start_geom_;
};

}  // namespace velk_chrome
