// The window's frame in the settings file: restored at start when it is
// still on a screen, saved a moment after every move or resize and on close.
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <string>

#include "app/main_window.h"

namespace {

// A restored frame must show at least this much of itself on one screen.
constexpr int kMinVisible = 64;
constexpr int kSaveDelayMs = 400;

}  // namespace

void SolanaVelkMiner::restore_saved_frame(const std::optional<velk::WindowPlacement>& saved) {
  frame_save_timer_ = new QTimer(this);
  frame_save_timer_->setSingleShot(true);
  frame_save_timer_->setInterval(kSaveDelayMs);
  connect(frame_save_timer_, &QTimer::timeout, this, [this] { run_guarded([this] { save_frame(); }); });

  saved_frame_ = saved;
  if (!saved) return;
  const QRect frame(saved->x, saved->y, saved->width, saved->height);
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect area = screen->availableGeometry();
    const QRect seen = area.intersected(frame);
    if (seen.width() < kMinVisible || seen.height() < kMinVisible) continue;
    // A frame saved on a larger screen is cut to this one.
    QRect r = frame;
    r.setWidth(std::min(r.width(), area.width()));
    r.setHeight(std::min(r.height(), area.height()));
    setGeometry(r);
    return;
  }
  log(QStringLiteral("ℹ️ Saved window position is on no screen; opening centred"), QStringLiteral("INFO"));
}

void SolanaVelkMiner::save_frame() {
  if (frame_save_timer_) frame_save_timer_->stop();
  // A maximised window keeps the frame it goes back to.
  const QRect r = isMaximized() && !normal_geometry().isNull() ? normal_geometry() : geometry();
  if (r.width() <= 0 || r.height() <= 0) return;
  const velk::WindowPlacement now{r.x(), r.y(), r.width(), r.height()};
  if (saved_frame_ == now) return;
  try {
    velk::update_settings([&now](velk::Settings& s) { s.window = now; });
    saved_frame_ = now;
  } catch (const std::exception& e) {
    log(QStringLiteral("⚠️ Could not save settings: ") + QString::fromUtf8(e.what()), QStringLiteral("WARN"));
  }
}

void SolanaVelkMiner::moveEvent(QMoveEvent* event) {
  FramelessWindow::moveEvent(event);
  if (frame_save_timer_ && isVisible()) frame_save_timer_->start();
}

void SolanaVelkMiner::resizeEvent(QResizeEvent* event) {
  FramelessWindow::resizeEvent(event);
  if (frame_save_timer_ && isVisible()) frame_save_timer_->start();
}

void SolanaVelkMiner::closeEvent(QCloseEvent* event) {
  run_guarded([this] { save_frame(); });
  // The worker stops; its thread is joined off the GUI thread.
  if (worker()) stop_worker_then({});
  FramelessWindow::closeEvent(event);
}
