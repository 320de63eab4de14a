#pragma once
// How late the GUI thread's event loop answers, measured from the GUI thread
// itself (no other thread touches Qt): a precise timer ticks every few
// milliseconds and, at each tick, posts an input event to a widget. The
// worst delay is the larger of a tick's lateness (the loop could not run the
// timer) and an event's wait between being posted and being handled.
//
//   LoopProbe probe(window);
//   probe.start();
//   ... the action, spin_event_loop(ms) ...
//   probe.stop();
//   qInfo("worst %.1f ms", probe.worst_ms());
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace velk_test {

class LoopProbe : public QObject {
 public:
  // `target` receives the input events; it may go away while the probe runs
  // (the ticks go on measuring the loop).
  explicit LoopProbe(QWidget* target, int tick_ms = 5);
  ~LoopProbe() override;

  void start();
  // Stops ticking; events still queued are handled first.
  void stop();

  double worst_ms() const { return worst_ms_; }
  // The worst lateness of a tick alone, and of an input event alone.
  double worst_tick_ms() const { return worst_tick_ms_; }
  double worst_input_ms() const { return worst_input_ms_; }
  int ticks() const { return ticks_; }
  int posted() const { return posted_; }
  int handled() const { return handled_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void tick();

  QPointer<QWidget> target_;
  QTimer timer_;
  QElapsedTimer clock_;  // monotonic
  int tick_ms_;
  qint64 last_tick_ns_ = 0;
  double worst_ms_ = 0, worst_tick_ms_ = 0, worst_input_ms_ = 0;
  int ticks_ = 0, posted_ = 0, handled_ = 0;
};

// Runs the event loop itself for `ms` (QTest::qWait sleeps between its
// passes, which would be measured as delays of the window).
void spin_event_loop(int ms);

// The machine's load averages over 1, 5 and 15 minutes, as /proc/loadavg has them.
QString load_average();

}  // namespace velk_test
