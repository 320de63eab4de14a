// A flow's step with its failure kept as data.
#include "core/async/step.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "core/async/timeout.h"
#include "core/worker/worker_loop.h"

namespace velk {
namespace {

Awaitable<int> give(int v) { co_return v; }
Awaitable<int> fail_with_timeout() {
  // Thrown inside the coroutine: the `co_return` below, though not reached, makes this function
  // one, so the failure appears when the step is awaited and not at the call.
  throw TimeoutError("Balance check timed out after 10 s");
  co_return 0;
}
Awaitable<void> cancelled_step() {
  throw boost::system::system_error(boost::asio::error::operation_aborted);
  co_return;
}

TEST(Step, KeepsTheValueOrTheFailure) {
  // `run_to_end` drives the coroutine until it finishes, so the test needs no loop of its own.
  const auto ok = run_to_end(run_step(give(7)));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value(), 7);
  EXPECT_EQ(ok.error(), "");

  const auto failed = run_to_end(run_step(fail_with_timeout()));
  EXPECT_FALSE(failed.ok());
  EXPECT_FALSE(failed.cancelled());
  EXPECT_TRUE(failed.is<TimeoutError>());
  EXPECT_TRUE(failed.is<Error>());
  // The type test follows inheritance: a timeout also counts as `Error`, but not as an unrelated
  // exception type.
  EXPECT_FALSE(failed.is<std::logic_error>());
  EXPECT_EQ(failed.error(), "Balance check timed out after 10 s");
  EXPECT_THROW(failed.rethrow(), TimeoutError);
}

TEST(Step, ACancellationGoesOnUnlessKept) {
  // By default a cancellation leaves `run_step` as an exception, so a cancelled flow stops. With
  // `Keep` it comes back as data, and the caller must check `cancelled()`.
  EXPECT_THROW(run_to_end(run_step(cancelled_step())), boost::system::system_error);
  const auto kept = run_to_end(run_step(cancelled_step(), OnCancel::Keep));
  EXPECT_FALSE(kept.ok());
  EXPECT_TRUE(kept.cancelled());
  EXPECT_THROW(kept.rethrow(), boost::system::system_error);
}

}  // namespace
}  // namespace velk
