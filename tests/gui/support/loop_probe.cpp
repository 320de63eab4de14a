/*
 * Measures how long the GUI thread's event loop keeps timers and input waiting. Each tick records
 * its own lateness and posts a stamped mouse move to the target, and the event filter reads the
 * stamp back when the move is delivered. Both sides use clock_, so start must run before the
 * figures mean anything. stop delivers the moves still queued before the results are read.
 */
#include "support/loop_probe.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QMouseEvent>

#include <algorithm>

namespace velk_test {

namespace {

// Marks the probe's own events among real ones.
constexpr int kProbeX = 37;

}  // namespace

LoopProbe::LoopProbe(QWidget* target, int tick_ms) : target_(target), tick_ms_(tick_ms) {
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(tick_ms_);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
  if (target_) target_->installEventFilter(this);
}

LoopProbe::~LoopProbe() {
  timer_.stop();
  if (target_) target_->removeEventFilter(this);
}

void LoopProbe::start() {
  worst_ms_ = worst_tick_ms_ = worst_input_ms_ = 0;
  ticks_ = posted_ = handled_ = 0;
  clock_.start();
  // The first tick is measured from here, as there is no earlier tick.
  last_tick_ns_ = clock_.nsecsElapsed();
  timer_.start();
}

void LoopProbe::stop() {
  timer_.stop();
  // Without this, the waits of moves posted by the last ticks would be left out of the worst
  // values.
  if (target_) QCoreApplication::sendPostedEvents(target_, QEvent::MouseMove);
}

void LoopProbe::tick() {
  const qint64 now = clock_.nsecsElapsed();
  // With 5 ms ticks, a gap of 12 ms gives 7 ms late. A tick that follows a late one early gives a
  // negative value, which std::max drops.
  const double late = static_cast<double>(now - last_tick_ns_) / 1e6 - tick_ms_;
  last_tick_ns_ = now;
  ++ticks_;
  worst_tick_ms_ = std::max(worst_tick_ms_, late);
  worst_ms_ = std::max(worst_ms_, late);
  if (!target_) return;
  // The event carries the moment it was posted, in microseconds of the probe's clock.
  auto* move = new QMouseEvent(QEvent::MouseMove, QPointF(kProbeX, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  move->setTimestamp(static_cast<ulong>(now / 1000));
  // The event queue takes ownership of the event, so it is not deleted here.
  QCoreApplication::postEvent(target_, move);
  ++posted_;
}

bool LoopProbe::eventFilter(QObject* watched, QEvent* event) {
  if (watched == target_ && event->type() == QEvent::MouseMove) {
    auto* me = static_cast<QMouseEvent*>(event);
    if (me->pos().x() == kProbeX && me->buttons() == Qt::NoButton && clock_.isValid()) {
      // Both times are in microseconds: a stamp of 2000 handled at 9500 gives 7.5 ms.
      const double waited = static_cast<double>(clock_.nsecsElapsed() / 1000 - static_cast<qint64>(me->timestamp())) / 1e3;
      worst_input_ms_ = std::max(worst_input_ms_, waited);
      worst_ms_ = std::max(worst_ms_, waited);
      ++handled_;
    }
  }
  return QObject::eventFilter(watched, event);
}

void spin_event_loop(int ms) {
  QEventLoop loop;
  // With loop as the context object, the timer cannot fire after the loop is gone.
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

QString load_average() {
  QFile f(QStringLiteral("/proc/loadavg"));
  if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("unknown");
  // A line such as "0.52 0.58 0.59 1/389 1234" yields its first three fields.
  const QList<QByteArray> parts = f.readAll().split(' ');
  if (parts.size() < 3) return QStringLiteral("unknown");
  return QString::fromLatin1(parts[0] + ' ' + parts[1] + ' ' + parts[2]);
}

}  // namespace velk_test
