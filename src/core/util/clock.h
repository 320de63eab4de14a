#pragma once
// Seconds on the monotonic clock: elapsed times and rates never go backwards
// when the system clock is changed.
#include <chrono>

namespace velk {

inline double monotonic_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace velk
