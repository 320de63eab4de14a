// Frame behaviour of the frameless main window: drag by the title bar, resize
// from edges and corners, snap to screen regions with a preview, maximise and
// restore. The rules themselves are the pure functions of frame_geometry.h.
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QRubberBand>
#include <QScreen>

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "chrome/frameless_window.h"
#include "core/config/resources.h"
#include "core/geometry/frame_geometry.h"

namespace velk_chrome {
namespace {

QString res(const char* relative) { return QString::fromStdString(velk::resource_path(relative)); }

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
  explicit EdgeBandForwarder(FramelessWindow* window) : QObject(window), window_(window) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
      return QObject::eventFilter(watched, event);
    auto* me = static_cast<QMouseEvent*>(event);
    const QPoint global = me->globalPos();
    const QPoint local = window_->mapFromGlobal(global);
    auto forward = [&] {
      QMouseEvent copy(type, QPointF(local), QPointF(local), QPointF(global), me->button(), me->buttons(),
                       me->modifiers());
      QCoreApplication::sendEvent(window_, &copy);
    };
    // Everything of a resize that began on the band belongs to the window.
    if (window_->resizing()) {
      forward();
      return true;
    }
    const bool on_band = !window_->isMaximized() && window_->edge_under(local) != velk::Edge::None;
    if (type == QEvent::MouseButtonPress) {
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
  FramelessWindow* window_;
};

}  // namespace

FramelessWindow::FramelessWindow() : QWidget(nullptr) {
  // Frameless top-level window; the title is what task bars show.
  setWindowFlags(Qt::FramelessWindowHint);
  setWindowIcon(QIcon(res("images/logo.ico")));
  setWindowTitle(QStringLiteral("VELK Miner & Wallet"));

  // Snap preview: a window of its own, shown only during a drag.
  rubberband_ = new QRubberBand(QRubberBand::Rectangle, nullptr);
  rubberband_->setWindowFlags(rubberband_->windowFlags() | Qt::Tool);
  rubberband_->hide();
  rb_overlay_ = new QWidget(rubberband_);
  rb_overlay_->setObjectName(QStringLiteral("snapOverlay"));
  rb_overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
  rb_overlay_->setStyleSheet(QStringLiteral("background: rgba(255,0,0,60); border: 2px solid #FF0000;"));
  rb_overlay_->hide();

  // Default size, centred.
  resize(default_w_, default_h_);
  center_on_screen();

  // Title bar above the content area.
  main_layout_ = new QVBoxLayout(this);
  main_layout_->setContentsMargins(0, 0, 0, 0);
  main_layout_->setSpacing(0);
  build_title_bar();
  main_layout_->addWidget(title_bar_);
  // Below its own size the content scrolls under the title bar, so the window
  // can take any size the frame rules give it and still fit the screen.
  content_scroll_ = new QScrollArea(this);
  content_scroll_->setObjectName(QStringLiteral("content_scroll"));
  content_scroll_->setFrameShape(QFrame::NoFrame);
  content_scroll_->setWidgetResizable(true);
  // Never wider than the window: long lines wrap or elide instead (the
  // content's rows keep a small minimum width), and it only scrolls down.
  content_scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  content_ = new QWidget();
  content_->setObjectName(QStringLiteral("content"));
  content_layout_ = new QVBoxLayout(content_);
  content_layout_->setContentsMargins(10, 10, 10, 10);
  content_scroll_->setWidget(content_);
  main_layout_->addWidget(content_scroll_);
  forward_edge_band(content_scroll_->verticalScrollBar());
  forward_edge_band(content_scroll_->horizontalScrollBar());
}

FramelessWindow::~FramelessWindow() {
  // The snap preview has no parent; it goes with the window.
  delete rubberband_;
}

void FramelessWindow::build_title_bar() {
  title_bar_ = new QFrame(this);
  title_bar_->setObjectName(QStringLiteral("title_bar"));
  title_bar_->setFixedHeight(40);
  title_bar_->setStyleSheet(QStringLiteral("background-color: #111111;"));
  auto* bar = new QHBoxLayout(title_bar_);
  bar->setContentsMargins(8, 0, 8, 0);
  bar->setSpacing(10);

  auto* logo_label = new QLabel(title_bar_);
  logo_label->setObjectName(QStringLiteral("logo_label"));
  const QPixmap logo(res("images/logo.png"));
  if (!logo.isNull()) logo_label->setPixmap(logo.scaled(45, 45, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  bar->addWidget(logo_label);
  bar->addStretch(1);

  auto* header_label = new QLabel(QStringLiteral("VELK Miner & Wallet"), title_bar_);
  header_label->setObjectName(QStringLiteral("headerLabel"));
  header_label->setAlignment(Qt::AlignCenter);
  // The title gives way first when the window is made narrow.
  header_label->setMinimumWidth(1);
  bar->addWidget(header_label);
  bar->addStretch(1);

  auto* minBtn = new QPushButton(QString::fromUtf8("\u2013"), title_bar_);
  auto* maxBtn = new QPushButton(QString::fromUtf8("\u2B1C"), title_bar_);
  auto* closeBtn = new QPushButton(QString::fromUtf8("\u2715"), title_bar_);
  minBtn->setObjectName(QStringLiteral("minBtn"));
  maxBtn->setObjectName(QStringLiteral("maxBtn"));
  closeBtn->setObjectName(QStringLiteral("closeBtn"));
  for (QPushButton* b : {minBtn, maxBtn, closeBtn}) {
    b->setFixedSize(28, 28);
    bar->addWidget(b);
  }
  connect(minBtn, &QPushButton::clicked, this, &QWidget::showMinimized);
  connect(maxBtn, &QPushButton::clicked, this, &FramelessWindow::toggle_max_restore);
  connect(closeBtn, &QPushButton::clicked, this, &QWidget::close);
}

int FramelessWindow::title_bar_height() const { return title_bar_->height(); }

QRect FramelessWindow::centered_geometry(const QRect& available, const QSize& size) {
  const velk::Point origin = velk::centred_origin(
      velk::Rect{available.x(), available.y(), available.width(), available.height()}, size.width(), size.height());
  return QRect(origin.x, origin.y, size.width(), size.height());
}

QRect FramelessWindow::opening_geometry() const {
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect a = screen ? screen->availableGeometry() : QRect();
  const velk::Rect r = velk::opening_geometry(velk::Rect{a.x(), a.y(), a.width(), a.height()}, default_w_, default_h_);
  return QRect(r.x, r.y, r.w, r.h);
}

void FramelessWindow::center_on_screen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  setGeometry(centered_geometry(screen->availableGeometry(), size()));
}

void FramelessWindow::forward_edge_band(QWidget* widget) { widget->installEventFilter(new EdgeBandForwarder(this)); }

velk::Edge FramelessWindow::edge_under(const QPoint& window_pos) const {
  return velk::edge_at({window_pos.x(), window_pos.y()}, width(), height());
}

void FramelessWindow::hide_snap_preview() {
  rb_overlay_->hide();
  rubberband_->hide();
}

void FramelessWindow::mousePressEvent(QMouseEvent* event) {
  if (isMaximized() || event->button() != Qt::LeftButton) {
    event->accept();
    return;
  }
  const velk::Edge edge = edge_under(event->pos());
  if (edge != velk::Edge::None) {
    resizing_ = true;
    resize_edge_ = edge;
    resize_start_pos_ = event->globalPos();
    resize_start_geom_ = geometry();
    event->accept();
    return;
  }
  resizing_ = false;
  resize_edge_ = velk::Edge::None;
  if (title_bar_ && title_bar_->geometry().contains(event->pos())) {
    offset_ = event->globalPos() - frameGeometry().topLeft();
    dragging_ = true;
    if (!is_snapped_) restore_geom_ = geometry();
  }
  event->accept();
}

void FramelessWindow::mouseMoveEvent(QMouseEvent* event) {
  if (isMaximized()) {
    event->accept();
    return;
  }
  if (!dragging_ && !resizing_) setCursor(cursor_shape(edge_under(event->pos())));

  const bool left_only = event->buttons() == Qt::LeftButton;
  if (resizing_ && left_only) {
    const QPoint d = event->globalPos() - resize_start_pos_;
    setGeometry(to_qrect(velk::resize_geometry(resize_edge_, to_rect(resize_start_geom_), {d.x(), d.y()})));
    event->accept();
    return;
  }
  if (dragging_ && left_only && offset_) {
    const QPoint global = event->globalPos();
    move(global - *offset_);
    const auto region = velk::snap_region(to_rect(available_area_at(global)), {global.x(), global.y()});
    if (region) {
      rubberband_->setGeometry(to_qrect(*region));
      rubberband_->show();
      rb_overlay_->setGeometry(rubberband_->rect());
      rb_overlay_->show();
      snap_target_ = to_qrect(*region);
    } else {
      hide_snap_preview();
      snap_target_ = QRect();
    }
  }
  event->accept();
}

void FramelessWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (dragging_) {
    dragging_ = false;
    offset_.reset();
    if (!snap_target_.isNull()) {
      setGeometry(snap_target_);
      is_snapped_ = true;
    } else {
      if (is_snapped_ && !restore_geom_.isNull()) {
        setGeometry(restore_geom_);
        QScreen* primary = QGuiApplication::primaryScreen();
        if (primary && !frameGeometry().intersects(primary->availableGeometry())) center_on_screen();
      }
      is_snapped_ = false;
    }
    // The target is kept: a click without a move re-applies the last snap.
    hide_snap_preview();
    raise();
    activateWindow();
  }
  if (resizing_) {
    resizing_ = false;
    resize_edge_ = velk::Edge::None;
    setCursor(Qt::ArrowCursor);
  }
  event->accept();
}

void FramelessWindow::toggle_max_restore() {
  hide_snap_preview();
  if (isMaximized()) {
    showNormal();
    if (auto back = velk::restore_choice(to_opt_rect(normal_geometry_), to_opt_rect(restore_geom_))) {
      setGeometry(to_qrect(*back));
    } else {
      setGeometry(opening_geometry());  // the default size cut to the screen, centred
    }
    raise();
    activateWindow();
    is_snapped_ = false;
    return;
  }
  normal_geometry_ = (is_snapped_ && !restore_geom_.isNull()) ? restore_geom_ : geometry();
  showMaximized();
  is_snapped_ = false;
}

}  // namespace velk_chrome
