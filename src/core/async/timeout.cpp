#include "core/async/timeout.h"

#include <cmath>
#include <cstdio>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace asio = boost::asio;

namespace velk {

std::string format_duration(SteadyDuration d) {
  const double s = std::chrono::duration<double>(d).count();
  char buf[32];
  if (std::fabs(s - std::round(s)) < 1e-9)
    std::snprintf(buf, sizeof buf, "%.0f s", s);
  else
    std::snprintf(buf, sizeof buf, "%g s", s);
  return buf;
}

namespace detail {

Awaitable<void> race_with_timer(Awaitable<void> op, SteadyDuration limit, std::string what) {
  // Not awaitable_operators' `||`: it waits for one *success*, so a step that
  // fails early would be reported as a time-out once the timer fires.
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer timer(ex, limit);
  auto [order, op_error, timer_ec] =
      co_await asio::experimental::make_parallel_group(asio::co_spawn(ex, std::move(op), asio::deferred),
                                                       timer.async_wait(asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  if (order[0] == 0) {
    if (op_error) std::rethrow_exception(op_error);
    co_return;
  }
  if (!timer_ec) throw TimeoutError(what + " timed out after " + format_duration(limit));
  // The timer was cancelled from outside: this task is being cancelled.
  if (op_error) std::rethrow_exception(op_error);
  throw boost::system::system_error(asio::error::operation_aborted);
}

}  // namespace detail
}  // namespace velk
