#include "headless/stop_signals.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace velk::headless {

namespace {

sigset_t stop_set() {
  sigset_t s;
  sigemptyset(&s);
  sigaddset(&s, SIGINT);
  sigaddset(&s, SIGTERM);
  sigaddset(&s, SIGHUP);
  return s;
}

}  // namespace

void block_stop_signals() {
  const sigset_t s = stop_set();
  pthread_sigmask(SIG_BLOCK, &s, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

int wait_stop_signal(std::chrono::milliseconds limit) {
  const sigset_t s = stop_set();
  if (limit.count() < 0) limit = std::chrono::milliseconds(0);
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(limit.count() / 1000);
  ts.tv_nsec = static_cast<long>(limit.count() % 1000) * 1'000'000L;
  for (;;) {
    const int n = sigtimedwait(&s, nullptr, &ts);
    if (n > 0) return n;
    if (errno == EINTR) continue;  // another signal; the wait is short anyway
    return 0;
  }
}

const char* stop_signal_name(int signo) {
  switch (signo) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal";
  }
}

WaitEnd wait_done_or_signal(const std::function<bool()>& done, std::chrono::milliseconds limit, int& signo) {
  using Clock = std::chrono::steady_clock;
  const auto end = Clock::now() + limit;
  for (;;) {
    if (done()) return WaitEnd::Done;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) return WaitEnd::Timeout;
    if (const int s = wait_stop_signal(std::min(left, std::chrono::milliseconds(20)))) {
      signo = s;
      return WaitEnd::Signal;
    }
  }
}

}  // namespace velk::headless
