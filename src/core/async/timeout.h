#pragma once
// Time limits of steps and waits inside a task.
//
//   auto v = co_await velk::with_timeout(step(), 10s, "ATA check");  // TimeoutError
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/async/awaitable.h"
#include "core/util/error.h"

namespace velk {

// A step or a wait ran out of its time limit. Derived from Error so that a
// catch-all still sees the text; catch it first to tell time-outs apart.
class TimeoutError : public Error {
 public:
  explicit TimeoutError(const std::string& what) : Error(what) {}
};

std::string format_duration(SteadyDuration d);  // "15 s", "0.25 s"

namespace detail {
Awaitable<void> race_with_timer(Awaitable<void> op, SteadyDuration limit, std::string what);
}  // namespace detail

// Runs `op` with a time limit: its value or failure, or TimeoutError
// "{what} timed out after {limit}" when the limit passes first (the op is
// then cancelled and waited for). A cancellation of the caller cancels both.
template <typename T>
Awaitable<T> with_timeout(Awaitable<T> op, SteadyDuration limit, std::string what = "Operation") {
  if constexpr (std::is_void_v<T>) {
    co_await detail::race_with_timer(std::move(op), limit, std::move(what));
  } else {
    std::optional<T> out;
    co_await detail::race_with_timer(detail::store_into<T>(std::move(op), out), limit, std::move(what));
    co_return std::move(*out);
  }
}

}  // namespace velk
