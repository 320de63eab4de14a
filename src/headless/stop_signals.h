#pragma once
// SIGINT, SIGTERM and SIGHUP end a headless run. They are blocked in every
// thread (block them before any thread starts, so every thread inherits the
// mask) and taken by the main thread alone, at the points where it waits:
// no handler runs in the middle of the flows' work.
#include <chrono>
#include <functional>

namespace velk::headless {

// Blocks the stop signals in the calling thread and ignores SIGPIPE (a
// closed standard output must not end the run).
void block_stop_signals();

// Waits up to `limit` for a stop signal: its number, or 0 when none came.
int wait_stop_signal(std::chrono::milliseconds limit);

// "SIGINT", "SIGTERM", "SIGHUP".
const char* stop_signal_name(int signo);

enum class WaitEnd { Done, Signal, Timeout };
// Waits until done() holds (looked at every 20 ms), a stop signal comes (its
// number goes to `signo`) or `limit` passes.
WaitEnd wait_done_or_signal(const std::function<bool()>& done, std::chrono::milliseconds limit, int& signo);

}  // namespace velk::headless
