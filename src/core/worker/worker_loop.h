#pragma once
// The worker loop: one thread running one Asio io_context, on which every
// chain task runs as a C++20 coroutine (boost::asio::awaitable). The GUI
// thread hands work over by submitting a task (and optionally waiting for it
// with a time limit) or by posting a plain call; it never touches a task.
//
//   velk::WorkerLoop loop(log);                       // starts the thread
//   auto h = loop.submit(connect_wallet(addr, key));  // TaskHandle<bool>
//   bool ok = h.get(std::chrono::seconds(15));        // TimeoutError: runs on
//   loop.post([] { ... });                            // plain call
//   h.cancel();                                       // lands at its next wait or yield
//   loop.stop(); loop.join();
//
// Inside a task (the waits and limits live in core/async/):
//   co_await velk::sleep_for(500ms);                  // cancellable wait
//   auto v = co_await velk::with_timeout(step(), 10s, "ATA check");  // TimeoutError
//   velk::YieldPoint yp;                              // hot loops: see YieldPoint
//   for (;;) { attempt(); if (yp.due()) co_await yp.pass(); }
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include "core/async/awaitable.h"
#include "core/async/failure.h"
#include "core/async/sleep.h"
#include "core/async/timeout.h"
#include "core/util/error.h"
#include "core/util/log_sink.h"

namespace velk {

namespace detail {

struct LoopCore;

// Shared between a task's handle(s) and the task's completion on the loop.
struct TaskStateBase {
  std::atomic<bool> finished{false};
  std::atomic<bool> cancel_requested{false};
  std::mutex mutex;
  std::condition_variable cv;
  std::exception_ptr error;  // written once, before `finished` is set
  // Emitted on the loop thread only; bound to the task's coroutine.
  boost::asio::cancellation_signal signal;
  std::weak_ptr<LoopCore> core;
  // Wake-ups of tasks on the loop that wait for this one (loop thread only).
  std::vector<std::pair<std::uint64_t, std::function<void()>>> waiters;
  std::uint64_t next_waiter = 0;

  virtual ~TaskStateBase() = default;
  // Records the outcome and wakes every waiter (or only drops them, when the
  // loop is being torn down); called once.
  void finish(std::exception_ptr e, bool wake_waiters = true);
};

template <typename T>
struct TaskState : TaskStateBase {
  std::optional<T> value;
};
template <>
struct TaskState<void> : TaskStateBase {};

void spawn_task(const std::shared_ptr<LoopCore>& core, Awaitable<void> body,
                std::shared_ptr<TaskStateBase> state);
void run_on_temporary_loop(Awaitable<void> body);
std::atomic<long>* current_loop_pending() noexcept;

template <typename T>
Awaitable<void> store_result(Awaitable<T> task, std::shared_ptr<TaskState<T>> state) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(task);
  } else {
    T value = co_await std::move(task);
    state->value.emplace(std::move(value));
  }
}

}  // namespace detail

// A handle to a submitted task; copies share the task. Every member may be
// called from any thread unless it says otherwise.
class TaskHandleBase {
 public:
  TaskHandleBase() = default;

  bool valid() const noexcept { return state_ != nullptr; }
  // The task has ended (value, failure or cancellation).
  bool done() const noexcept { return state_ && state_->finished.load(std::memory_order_acquire); }
  // Requests terminal cancellation; it lands at the task's next wait or
  // yield. A finished task is left alone.
  void cancel() const;
  bool cancel_requested() const noexcept {
    return state_ && state_->cancel_requested.load(std::memory_order_relaxed);
  }
  // Blocks until the task ends or the limit passes; true when it ended.
  // Throws Error on the task's own loop thread, where it would deadlock.
  bool wait_for(SteadyDuration limit) const;
  void wait() const;
  // The task's failure, if it ended with one.
  std::exception_ptr error() const;

  // On the loop: waits until the task has ended, whatever its outcome. A
  // cancellation of the waiting task ends the wait early (it then throws).
  Awaitable<void> join() const;

 protected:
  explicit TaskHandleBase(std::shared_ptr<detail::TaskStateBase> s) : state_(std::move(s)) {}
  void rethrow_if_failed() const;
  std::shared_ptr<detail::TaskStateBase> state_;
};

template <typename T>
class TaskHandle : public TaskHandleBase {
 public:
  TaskHandle() = default;

  // Waits up to `limit` (GUI thread): the task's value, or its failure
  // rethrown, or TimeoutError when it is still running (it runs on).
  T get(SteadyDuration limit) const {
    if (!wait_for(limit)) throw TimeoutError("Task still running after " + format_duration(limit));
    return take();
  }
  T get() const {
    wait();
    return take();
  }
  // On the loop: waits for the task and gives its value or rethrows its failure.
  Awaitable<T> result() const {
    TaskHandle self = *this;
    co_await self.join();
    co_return self.take();
  }

 private:
  friend class WorkerLoop;
  explicit TaskHandle(std::shared_ptr<detail::TaskState<T>> s) : TaskHandleBase(std::move(s)) {}
  T take() const {
    rethrow_if_failed();
    if constexpr (!std::is_void_v<T>) {
      auto* s = static_cast<detail::TaskState<T>*>(state_.get());
      return *s->value;
    }
  }
};

class WorkerLoop {
 public:
  // Starts the thread at once; work handed over before it runs is queued.
  // `log` receives the loop's own lines and the failures of posted calls and
  // fire-and-forget tasks (from the worker thread).
  explicit WorkerLoop(LogSink log = {});
  // Stops and joins, unless called on the loop thread or after abandon().
  ~WorkerLoop();
  WorkerLoop(const WorkerLoop&) = delete;
  WorkerLoop& operator=(const WorkerLoop&) = delete;

  // The executor of every task on this loop.
  boost::asio::any_io_executor executor() const;

  // Spawns a task; its value or failure goes to the handle.
  template <typename T>
  TaskHandle<T> submit(Awaitable<T> task) {
    auto state = std::make_shared<detail::TaskState<T>>();
    detail::spawn_task(core_, detail::store_result<T>(std::move(task), state), state);
    return TaskHandle<T>(std::move(state));
  }
  // Fire-and-forget: a failure other than cancellation is logged as
  // "❌ {name} failed: {error}" (ERROR).
  TaskHandle<void> spawn(Awaitable<void> task, std::string name);

  // Queues a plain call; a failure of it is logged, never raised.
  void post(std::function<void()> fn);

  // Posts the stop: calls queued before it still run, then run() returns and
  // the thread ends. Pending tasks are abandoned (never resumed).
  void stop();
  // Waits without limit for the thread to end (not on the loop thread).
  void join();
  // Lets the thread go: the process may exit while it still runs.
  void abandon();

  // Between the start of the thread's loop and its end.
  bool running() const noexcept;
  bool in_loop_thread() const noexcept;

 private:
  static void start_event_loop(std::shared_ptr<detail::LoopCore> core);  // body of the worker thread
  std::shared_ptr<detail::LoopCore> core_;
  std::thread thread_;
};

// Runs a task to its end on a short-lived loop of the calling thread (the
// funding check before a connection) and gives its value or rethrows.
template <typename T>
T run_to_end(Awaitable<T> task) {
  if constexpr (std::is_void_v<T>) {
    detail::run_on_temporary_loop(std::move(task));
  } else {
    std::optional<T> out;
    detail::run_on_temporary_loop(detail::store_into<T>(std::move(task), out));
    return std::move(*out);
  }
}

// `_cancel_task`: if `task` is a task that has not finished, requests its
// cancellation and waits until it has ended; a finished or empty handle is
// left alone. Never fails (a cancellation of the caller ends the wait).
Awaitable<void> _cancel_task(std::optional<TaskHandleBase> task);
// Cancels all of them side by side and waits for every one.
Awaitable<void> cancel_tasks(std::vector<TaskHandleBase> tasks);

// The yield of hot loops (the nonce search calls due() after every attempt).
//
// Observable rule: after every attempt, every other ready piece of work on the
// worker loop runs before the next attempt, and a cancellation lands there.
// A real pass through the loop (`co_await post`) costs about five attempts, so
// due() only tells whether a pass is needed: (1) the loop's executor counts,
// in one atomic, every handler queued through it and not yet run — posted
// calls, submitted tasks, cancellation requests (a cancellation is itself
// posted work), coroutines resumed by a plain post — so a non-zero count
// means something is ready, and the task posts itself behind it; (2) what the
// count cannot see (timers that fell due, finished network I/O: only the
// reactor finds them) is caught by a forced pass at most 0.1 ms after the
// previous one, the clock being read only every 32 attempts. A forced pass
// posts itself twice: the first lets the scheduler poll the reactor without
// blocking (our own handler is queued, so epoll waits zero time) and queue
// what it found, the second runs behind those completions. It never sleeps in
// the kernel, which on a busy machine can cost milliseconds. After each pass
// the task's cancellation state is checked, so a cancellation throws right
// there, between attempts, never in the middle of one's bookkeeping. Publish
// hot counters to shared atomics before pass(). Off a WorkerLoop thread only
// the forced passes happen.
class YieldPoint {
 public:
  static constexpr std::chrono::microseconds kMaxGap{100};
  static constexpr int kClockEvery = 32;

  YieldPoint() noexcept
      : pending_(detail::current_loop_pending()),
        next_pass_(std::chrono::steady_clock::now() + kMaxGap) {}

  // Cheap: true when a real pass is due.
  bool due() noexcept {
    if (pending_ && pending_->load(std::memory_order_relaxed) > 0) return true;
    if (--countdown_ > 0) return false;
    countdown_ = kClockEvery;
    return std::chrono::steady_clock::now() >= next_pass_;
  }
  // The real pass; throws the cancellation failure if the task was cancelled.
  Awaitable<void> pass();
  // Convenience for loops that do not care about the cost of a coroutine call.
  Awaitable<void> yield() {
    if (due()) co_await pass();
  }
  std::uint64_t passes() const noexcept { return passes_; }

 private:
  std::atomic<long>* pending_;
  std::chrono::steady_clock::time_point next_pass_;
  int countdown_ = kClockEvery;
  std::uint64_t passes_ = 0;
};

}  // namespace velk
