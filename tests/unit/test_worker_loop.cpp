// The worker loop: tasks, handles, posting, cancellation, time limits, the yield.
#include "core/worker/worker_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>

using namespace std::chrono_literals;
using velk::Awaitable;
using velk::TimeoutError;
using velk::WorkerLoop;

namespace {

struct LogRecorder {
  std::mutex m;
  std::vector<std::pair<std::string, std::string>> lines;
  velk::LogSink sink() {
    return [this](const std::string& msg, std::string_view level) {
      std::lock_guard<std::mutex> lock(m);
      lines.emplace_back(msg, std::string(level));
    };
  }
  bool has(const std::string& text, const std::string& level) {
    std::lock_guard<std::mutex> lock(m);
    for (auto& [msg, lvl] : lines)
      if (msg.find(text) != std::string::npos && lvl == level) return true;
    return false;
  }
};

Awaitable<int> value_after(std::chrono::milliseconds d, int v) {
  co_await velk::sleep_for(d);
  co_return v;
}

Awaitable<int> fails_after(std::chrono::milliseconds d, std::string text) {
  co_await velk::sleep_for(d);
  throw velk::Error(text);
}

// A hot loop in the way the search is written: an "attempt" updates two
// fields that must always agree, then the yield.
struct HotState {
  std::uint64_t first = 0, second = 0;  // loop thread only
  std::atomic<bool> started{false};
  std::atomic<std::uint64_t> attempts{0};
};

Awaitable<void> hot_loop(HotState& s) {
  velk::YieldPoint yp;
  s.started = true;
  for (;;) {
    ++s.first;
    volatile std::uint64_t x = s.first;  // a little work between the two writes
    for (int i = 0; i < 50; ++i) x = x * 6364136223846793005ULL + 1;
    ++s.second;
    s.attempts.fetch_add(1, std::memory_order_relaxed);
    if (yp.due()) co_await yp.pass();
  }
}

void wait_until(const std::atomic<bool>& flag) {
  for (int i = 0; i < 5000 && !flag; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(flag.load());
}

}  // namespace

TEST(WorkerLoop, SubmitGivesValueAndLogsStart) {
  LogRecorder log;
  WorkerLoop loop(log.sink());
  EXPECT_TRUE(loop.running());
  auto h = loop.submit(value_after(5ms, 42));
  EXPECT_EQ(h.get(5s), 42);
  EXPECT_TRUE(h.done());
  EXPECT_FALSE(h.error());
  EXPECT_TRUE(log.has("DEBUG: Starting event loop thread", "DEBUG"));
}

// A handler queued on the executor directly has no failure guard: what it
// throws ends the loop, and the thread says so before it ends.
TEST(WorkerLoop, AFailureEscapingTheLoopIsLoggedAsACrash) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    std::string line;
  };
  const std::vector<Case> cases{
      {"standard exception", [] { throw std::runtime_error("boom"); }, "❌ Event loop crashed: boom\n"},
      {"anything else", [] { throw 42; }, "❌ Event loop crashed: Unknown error\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogRecorder log;
    WorkerLoop loop(log.sink());
    boost::asio::post(loop.executor(), c.fail);
    loop.join();
    EXPECT_FALSE(loop.running());
    EXPECT_TRUE(log.has(c.line, "ERROR"));
  }
}

TEST(WorkerLoop, WaitTimesOutAndTheTaskRunsOn) {
  WorkerLoop loop;
  std::atomic<bool> released{false}, finished{false};
  // The task cannot end before the test lets it, however slow the machine.
  auto h = loop.submit([](std::atomic<bool>& r, std::atomic<bool>& f) -> Awaitable<int> {
    while (!r.load()) co_await velk::sleep_for(1ms);
    f = true;
    co_return 7;
  }(released, finished));
  EXPECT_THROW(h.get(20ms), TimeoutError);
  EXPECT_FALSE(h.done());
  released = true;
  EXPECT_EQ(h.get(10s), 7);
  EXPECT_TRUE(finished.load());
}

TEST(WorkerLoop, TaskFailuresAreCapturedAndTheLoopGoesOn) {
  LogRecorder log;
  WorkerLoop loop(log.sink());
  auto bad = loop.submit(fails_after(1ms, "boom"));
  try {
    bad.get(5s);
    FAIL() << "no failure";
  } catch (const TimeoutError&) {
    FAIL() << "a failure is not a time-out";
  } catch (const velk::Error& e) {
    EXPECT_STREQ(e.what(), "boom");
  }
  EXPECT_FALSE(velk::is_cancellation(bad.error()));

  // Fire-and-forget failures are logged; posted calls that throw too.
  loop.spawn(
      []() -> Awaitable<void> {
        co_await velk::sleep_for(1ms);
        throw velk::Error("lost");
      }(),
      "Balance loop");
  loop.post([] { throw std::runtime_error("posted boom"); });
  EXPECT_EQ(loop.submit(value_after(1ms, 5)).get(5s), 5);
  EXPECT_TRUE(log.has("❌ Balance loop failed: lost", "ERROR"));
  EXPECT_TRUE(log.has("posted boom", "ERROR"));

  // A cancelled fire-and-forget task is not a failure worth a line.
  auto quiet = loop.spawn(
      []() -> Awaitable<void> { co_await velk::sleep_for(1h); }(), "Counts loop");
  quiet.cancel();
  ASSERT_TRUE(quiet.wait_for(5s));
  EXPECT_TRUE(velk::is_cancellation(quiet.error()));
  EXPECT_FALSE(log.has("Counts loop", "ERROR"));
}

TEST(WorkerLoop, PostedCallsRunInOrderOnTheLoopThread) {
  WorkerLoop loop;
  std::vector<int> seen;  // touched on the loop thread only
  std::atomic<bool> on_loop{true};
  for (int i = 0; i < 1000; ++i)
    loop.post([&, i] {
      if (!loop.in_loop_thread()) on_loop = false;
      seen.push_back(i);
    });
  auto size = loop.submit([](std::vector<int>& v) -> Awaitable<std::size_t> { co_return v.size(); }(seen));
  ASSERT_EQ(size.get(5s), 1000u);
  EXPECT_TRUE(on_loop.load());
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(seen[i], i);
  EXPECT_FALSE(loop.in_loop_thread());
}

TEST(WorkerLoop, CancellationLandsAtAWait) {
  WorkerLoop loop;
  std::atomic<bool> passed_the_wait{false};
  auto h = loop.submit([](std::atomic<bool>& passed) -> Awaitable<void> {
    co_await velk::sleep_for(1h);
    passed = true;
  }(passed_the_wait));
  // Cancelled before it even started, and again once it waits: both land.
  h.cancel();
  ASSERT_TRUE(h.wait_for(5s));
  EXPECT_TRUE(velk::is_cancellation(h.error()));
  EXPECT_FALSE(passed_the_wait.load());

  auto h2 = loop.submit(value_after(1h, 1));
  std::this_thread::sleep_for(20ms);
  h2.cancel();
  ASSERT_TRUE(h2.wait_for(5s));
  EXPECT_TRUE(velk::is_cancellation(h2.error()));
  EXPECT_THROW(h2.get(1s), boost::system::system_error);
}

TEST(WorkerLoop, HotLoopYieldsToOtherWorkAndIsCancelledBetweenAttempts) {
  WorkerLoop loop;
  HotState s;
  auto hot = loop.submit(hot_loop(s));
  wait_until(s.started);

  // While it hashes, other tasks, timers and posted calls still run.
  EXPECT_EQ(loop.submit(value_after(10ms, 3)).get(5s), 3);
  std::atomic<int> posted{0};
  for (int i = 0; i < 20; ++i) loop.post([&] { ++posted; });
  EXPECT_EQ(loop.submit(value_after(0ms, 4)).get(5s), 4);
  EXPECT_EQ(posted.load(), 20);
  EXPECT_GT(s.attempts.load(), 0u);

  hot.cancel();
  ASSERT_TRUE(hot.wait_for(5s));
  EXPECT_TRUE(velk::is_cancellation(hot.error()));
  // Read on the loop thread, where the fields live.
  auto agree = loop.submit([](HotState& st) -> Awaitable<bool> { co_return st.first == st.second; }(s));
  EXPECT_TRUE(agree.get(5s));
}

TEST(WorkerLoop, YieldWorksOffTheWorkerLoopToo) {
  // On a temporary loop only the forced passes happen; a timer still fires.
  int rounds = velk::run_to_end([]() -> Awaitable<int> {
    auto ex = co_await boost::asio::this_coro::executor;
    std::atomic<bool> fired{false};
    boost::asio::co_spawn(
        ex,
        [](std::atomic<bool>& f) -> Awaitable<void> {
          co_await velk::sleep_for(5ms);
          f = true;
        }(fired),
        boost::asio::detached);
    velk::YieldPoint yp;
    int n = 0;
    while (!fired) {
      ++n;
      if (yp.due()) co_await yp.pass();
    }
    co_return n;
  }());
  EXPECT_GT(rounds, 0);
}

TEST(WorkerLoop, StepTimeLimitIsADistinctFailure) {
  WorkerLoop loop;
  auto timed_out = loop.submit(velk::with_timeout(value_after(10s, 1), 50ms, "ATA check"));
  try {
    timed_out.get(5s);
    FAIL() << "no time-out";
  } catch (const TimeoutError& e) {
    EXPECT_STREQ(e.what(), "ATA check timed out after 0.05 s");
  }

  // A step that fails early fails with its own failure, well before the limit.
  auto start = std::chrono::steady_clock::now();
  auto failed = loop.submit(velk::with_timeout(fails_after(1ms, "refused"), 20s, "Probe"));
  try {
    failed.get(10s);
    FAIL() << "no failure";
  } catch (const TimeoutError&) {
    FAIL() << "reported as a time-out";
  } catch (const velk::Error& e) {
    EXPECT_STREQ(e.what(), "refused");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

  EXPECT_EQ(loop.submit(velk::with_timeout(value_after(1ms, 9), 10s)).get(5s), 9);

  // Cancelling the task cancels the step: a cancellation, not a time-out.
  auto cancelled = loop.submit(velk::with_timeout(value_after(1h, 1), 1h, "Long"));
  std::this_thread::sleep_for(20ms);
  cancelled.cancel();
  ASSERT_TRUE(cancelled.wait_for(5s));
  EXPECT_TRUE(velk::is_cancellation(cancelled.error()));
}

TEST(WorkerLoop, CancelTaskWaitsForTheEndAndLeavesFinishedTasksAlone) {
  WorkerLoop loop;
  std::atomic<bool> cleaned_up{false};
  auto victim = loop.submit([](std::atomic<bool>& c) -> Awaitable<void> {
    struct Cleanup {
      std::atomic<bool>& c;
      ~Cleanup() { c = true; }
    } cleanup{c};
    co_await velk::sleep_for(1h);
  }(cleaned_up));
  auto finished = loop.submit(value_after(0ms, 11));
  ASSERT_EQ(finished.get(5s), 11);

  auto canceller = loop.submit([](velk::TaskHandleBase v, velk::TaskHandleBase f) -> Awaitable<bool> {
    co_await velk::_cancel_task(v);
    co_await velk::_cancel_task(f);
    co_await velk::_cancel_task(std::nullopt);
    co_return v.done();
  }(victim, finished));
  EXPECT_TRUE(canceller.get(5s));
  EXPECT_TRUE(cleaned_up.load());
  EXPECT_TRUE(velk::is_cancellation(victim.error()));
  EXPECT_EQ(finished.get(1s), 11);  // left alone

  // Several side by side.
  auto a = loop.submit(value_after(1h, 1));
  auto b = loop.submit(value_after(1h, 2));
  auto both = loop.submit(velk::cancel_tasks({a, b}));
  both.get(5s);
  EXPECT_TRUE(a.done() && b.done());

  // Blocking on the loop's own thread would deadlock: refused.
  auto blocker = loop.submit([](velk::TaskHandle<int> other) -> Awaitable<bool> {
    try {
      other.wait_for(1s);
    } catch (const velk::Error&) {
      co_return true;
    }
    co_return false;
  }(loop.submit(value_after(1h, 0))));
  EXPECT_TRUE(blocker.get(5s));

  // A task on the loop can wait for another one's value.
  auto producer = loop.submit(value_after(20ms, 21));
  auto consumer = loop.submit([](velk::TaskHandle<int> p) -> Awaitable<int> { co_return 2 * co_await p.result(); }(producer));
  EXPECT_EQ(consumer.get(5s), 42);
}

TEST(WorkerLoop, StopJoinAndANewLoop) {
  velk::TaskHandle<int> pending;
  {
    WorkerLoop loop;
    pending = loop.submit(value_after(1h, 1));
    std::atomic<int> ran{0};
    loop.post([&] { ++ran; });
    loop.stop();  // calls queued before the stop still run
    loop.join();
    EXPECT_FALSE(loop.running());
    EXPECT_EQ(ran.load(), 1);
    EXPECT_FALSE(pending.done());  // abandoned, not resumed
  }
  // Tearing the loop down ends every abandoned handle instead of leaving waiters hanging.
  ASSERT_TRUE(pending.wait_for(1s));
  EXPECT_THROW(pending.get(1s), velk::Error);
  pending.cancel();  // harmless on a dead loop

  WorkerLoop again;
  EXPECT_EQ(again.submit(value_after(1ms, 2)).get(5s), 2);
}
