#include "core/worker/worker_loop.h"

#include <typeinfo>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace asio = boost::asio;

namespace velk {
namespace detail {
namespace {

// An io_context executor that counts the handlers queued through it and not
// yet run; YieldPoint reads the count to see whether anything is ready.
template <typename Inner>
class CountingExecutor {
 public:
  CountingExecutor(const Inner& inner, std::atomic<long>* pending) noexcept
      : inner_(inner), pending_(pending) {}

  template <typename Property>
  auto query(const Property& p) const noexcept(noexcept(asio::query(std::declval<const Inner&>(), p)))
      -> decltype(asio::query(std::declval<const Inner&>(), p)) {
    return asio::query(inner_, p);
  }

  // require and prefer wrap the adjusted inner executor again with the same counter; returning it
  // bare would let handlers queued through it go uncounted.
  template <typename Property>
  auto require(const Property& p) const
      -> CountingExecutor<std::decay_t<decltype(asio::require(std::declval<const Inner&>(), p))>> {
    return {asio::require(inner_, p), pending_};
  }

  template <typename Property>
  auto prefer(const Property& p) const
      -> CountingExecutor<std::decay_t<decltype(asio::prefer(std::declval<const Inner&>(), p))>> {
    return {asio::prefer(inner_, p), pending_};
  }

  template <typename F>
  void execute(F&& f) const {
    // Counted before the handover, because the loop thread may run the handler before execute
    // returns, and the count would then dip below zero. Relaxed order is enough for a number that
    // guards no other data.
    pending_->fetch_add(1, std::memory_order_relaxed);
    inner_.execute(Counted<std::decay_t<F>>{std::forward<F>(f), pending_});
  }

  friend bool operator==(const CountingExecutor& a, const CountingExecutor& b) noexcept {
    return a.inner_ == b.inner_ && a.pending_ == b.pending_;
  }
  friend bool operator!=(const CountingExecutor& a, const CountingExecutor& b) noexcept { return !(a == b); }

 private:
  template <typename>
  friend class CountingExecutor;

  template <typename F>
  struct Counted {
    F f;
    std::atomic<long>* pending;
    void operator()() {
      // Taken off before the call, so a handler that reaches a YieldPoint sees only the others in
      // the count, not itself.
      pending->fetch_sub(1, std::memory_order_relaxed);
      std::move(f)();
    }
  };

  Inner inner_;
  std::atomic<long>* pending_;
};

// Set by start_event_loop for as long as its loop runs, and null on threads that run no such loop.
thread_local std::atomic<long>* t_loop_pending = nullptr;

// Call it only inside a catch block: a bare throw with no exception in flight ends the program.
// typeid on the caught reference gives the dynamic type, in the compiler's own spelling.
std::string type_name_of_current_exception() {
  try {
    throw;
  } catch (const std::exception& e) {
    return typeid(e).name();
  } catch (...) {
    return "unknown exception type";
  }
}

}  // namespace

// Shared by the WorkerLoop and its thread, so a detached thread still has a live core. Task states
// refer to it weakly and do not prolong its life.
struct LoopCore {
  asio::io_context io{1};
  std::atomic<long> pending{0};
  std::atomic<bool> running{false};
  std::atomic<std::thread::id> thread_id{};
  LogSink log;

  CountingExecutor<asio::io_context::executor_type> counting() noexcept {
    return {io.get_executor(), &pending};
  }
  asio::any_io_executor executor() noexcept { return counting(); }
};

std::atomic<long>* current_loop_pending() noexcept { return t_loop_pending; }

// Records the outcome once; a later call changes nothing. Threads blocked on cv are notified
// either way, while the teardown path passes false so that no callback cancels a timer of a loop
// that is being destroyed.
void TaskStateBase::finish(std::exception_ptr e, bool wake_waiters) {
  std::vector<std::pair<std::uint64_t, std::function<void()>>> to_wake;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (finished.load(std::memory_order_relaxed)) return;
    error = std::move(e);
    finished.store(true, std::memory_order_release);
    // Taken out under the lock but called after it is released, so the callbacks never run with
    // the mutex held.
    to_wake.swap(waiters);
  }
  cv.notify_all();
  if (wake_waiters)
    for (auto& w : to_wake) w.second();
}

namespace {

// Completion of a spawned task. Destroyed without being called when the loop
// is torn down with the task still pending: the handle then reports that.
struct TaskCompletion {
  std::shared_ptr<TaskStateBase> state;
  std::string name;  // non-empty: fire-and-forget, failures are logged
  LogSink log;

  TaskCompletion(std::shared_ptr<TaskStateBase> s, std::string n, LogSink l)
      : state(std::move(s)), name(std::move(n)), log(std::move(l)) {}
  // A move leaves the source's state null, so of all the copies asio moves around only the last
  // owner can report from its destructor.
  TaskCompletion(TaskCompletion&&) noexcept = default;
  TaskCompletion& operator=(TaskCompletion&&) = delete;
  ~TaskCompletion() {
    if (state) state->finish(std::make_exception_ptr(Error("Worker loop stopped before the task ended")), false);
  }

  void operator()(std::exception_ptr e) {
    // Emptying the member disarms the destructor. The log call below is fenced in because a
    // throwing sink would otherwise keep finish from running and leave waiters blocked.
    auto s = std::move(state);
    if (e && !name.empty() && !is_cancellation(e)) {
      try {
        log_to(log, "❌ " + name + " failed: " + error_text(e), "ERROR");
      } catch (...) {
      }
    }
    s->finish(std::move(e));
  }
};

void spawn_named(const std::shared_ptr<LoopCore>& core, Awaitable<void> body,
                 std::shared_ptr<TaskStateBase> state, std::string name) {
  state->core = core;
  // The posted handler gets a plain pointer: a shared one, stored in the core's own queue, would
  // form a cycle and keep the core alive.
  LoopCore* c = core.get();
  // Spawned from inside a posted call so that the cancellation slot is only
  // ever touched on the loop thread.
  asio::post(c->counting(), [c, body = std::move(body), state = std::move(state),
                             name = std::move(name)]() mutable {
    auto slot = state->signal.slot();
    // The completion receives a copy of state, since the check below still needs it after the body
    // has been handed over.
    asio::co_spawn(c->executor(), std::move(body),
                   asio::bind_cancellation_slot(slot, TaskCompletion(state, std::move(name), c->log)));
    // A cancellation requested before the slot existed would have been lost.
    if (state->cancel_requested.load(std::memory_order_relaxed) && !state->finished.load())
      state->signal.emit(asio::cancellation_type::terminal);
  });
}

}  // namespace

void spawn_task(const std::shared_ptr<LoopCore>& core, Awaitable<void> body,
                std::shared_ptr<TaskStateBase> state) {
  spawn_named(core, std::move(body), std::move(state), {});
}

void run_on_temporary_loop(Awaitable<void> body) {
  asio::io_context io(1);
  // The callback may capture these locals by reference because io.run() blocks here until no work
  // is left. If the work runs out before the body completes, ended stays false and that becomes an
  // Error.
  std::exception_ptr failure;
  bool ended = false;
  asio::co_spawn(io, std::move(body), [&](std::exception_ptr e) {
    failure = std::move(e);
    ended = true;
  });
  io.run();
  if (failure) std::rethrow_exception(failure);
  if (!ended) throw Error("Task did not end");
}

}  // namespace detail

// ------------------------------------------------------------------ handles

void TaskHandleBase::cancel() const {
  if (!state_ || done()) return;
  // Stored before the post, so a spawn handler that has not run yet finds the request once its
  // slot exists.
  state_->cancel_requested.store(true, std::memory_order_relaxed);
  // Without a core there is no loop left to run the task, hence nothing to cancel. Otherwise this
  // only asks: it returns before the task has ended.
  auto core = state_->core.lock();
  if (!core) return;
  asio::post(core->counting(), [s = state_] {
    if (!s->finished.load(std::memory_order_acquire)) s->signal.emit(asio::cancellation_type::terminal);
  });
}

namespace {

// Blocking the loop thread would stop the very task being waited for, a deadlock. A finished task
// passes, as the wait then returns at once.
void refuse_wait_on_own_loop(const detail::TaskStateBase& s) {
  auto core = s.core.lock();
  if (core && core->thread_id.load() == std::this_thread::get_id() && !s.finished.load())
    throw Error("A task cannot be waited for on its own loop's thread (use co_await join())");
}

}  // namespace

bool TaskHandleBase::wait_for(SteadyDuration limit) const {
  // An empty handle counts as ended. For a real task the result is false when the limit passes
  // first.
  if (!state_) return true;
  refuse_wait_on_own_loop(*state_);
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->cv.wait_for(lock, limit, [&] { return state_->finished.load(std::memory_order_acquire); });
}

void TaskHandleBase::wait() const {
  if (!state_) return;
  refuse_wait_on_own_loop(*state_);
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->cv.wait(lock, [&] { return state_->finished.load(std::memory_order_acquire); });
}

std::exception_ptr TaskHandleBase::error() const {
  // Null can mean no task, still running or succeeded, which is why rethrow_if_failed tests the
  // first two before asking.
  if (!state_) return {};
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->error;
}

void TaskHandleBase::rethrow_if_failed() const {
  if (!state_) throw Error("No task");
  if (!done()) throw Error("Task has not ended");
  if (auto e = error()) std::rethrow_exception(e);
}

Awaitable<void> TaskHandleBase::join() const {
  // The coroutine keeps its own reference, as the handle may be gone by the time it resumes.
  auto st = state_;
  if (!st || st->finished.load(std::memory_order_acquire)) co_return;
  // Set to the end of time, the timer serves as an event: it completes when finish cancels it
  // through the registered callback.
  asio::steady_timer wake(co_await asio::this_coro::executor, std::chrono::steady_clock::time_point::max());
  std::uint64_t id = 0;
  {
    std::lock_guard<std::mutex> lock(st->mutex);
    // Checked again under the mutex that finish holds while it sets the flag. Either the end is
    // seen here, or the callback is in the list before finish takes the list; no wake-up falls
    // between.
    if (st->finished.load(std::memory_order_relaxed)) co_return;
    id = st->next_waiter++;
    st->waiters.emplace_back(id, [&wake] { wake.cancel(); });
  }
  // The callback refers to wake in this coroutine's frame, so it must leave the list when the
  // frame goes. Being declared after wake, this guard is destroyed before it.
  struct Unregister {
    detail::TaskStateBase* st;
    std::uint64_t id;
    ~Unregister() {
      std::lock_guard<std::mutex> lock(st->mutex);
      std::erase_if(st->waiters, [&](const auto& w) { return w.first == id; });
    }
  } unregister{st.get(), id};
  boost::system::error_code ec;
  co_await wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  // A wake-up by finish and a cancellation of the joiner both end the wait with the same code, so
  // the finished flag tells them apart. The task's own error is not rethrown by join.
  if (!st->finished.load(std::memory_order_acquire))
    throw boost::system::system_error(asio::error::operation_aborted);
}

Awaitable<void> _cancel_task(std::optional<TaskHandleBase> task) {
  if (!task || !task->valid() || task->done()) co_return;
  task->cancel();
  // Swallows the abort that join throws when the caller itself is cancelled, so the return alone
  // does not prove that the task has ended.
  try {
    co_await task->join();
  } catch (...) {
  }
}

Awaitable<void> cancel_tasks(std::vector<TaskHandleBase> tasks) {
  // All are asked first and awaited afterwards, so they wind down side by side: three tasks that
  // each wait 1 s while ending take about 1 s, not 3.
  for (auto& t : tasks)
    if (t.valid()) t.cancel();
  for (auto& t : tasks) co_await _cancel_task(t);
}

// ------------------------------------------------------------------ the loop

WorkerLoop::WorkerLoop(LogSink log) : core_(std::make_shared<detail::LoopCore>()) {
  core_->log = std::move(log);
  // Set before the thread starts, so running() is true as soon as the constructor returns; the
  // sink is likewise in place before the thread reads it.
  core_->running.store(true);
  thread_ = std::thread(&WorkerLoop::start_event_loop, core_);
}

WorkerLoop::~WorkerLoop() {
  if (!thread_.joinable()) return;
  // A thread cannot join itself. After the detach, the thread's own shared pointer keeps the core
  // alive.
  if (in_loop_thread()) {
    thread_.detach();
    return;
  }
  stop();
  thread_.join();
}

void WorkerLoop::start_event_loop(std::shared_ptr<detail::LoopCore> core) {
  core->thread_id.store(std::this_thread::get_id());
  detail::t_loop_pending = &core->pending;
  try {
    log_to(core->log, "DEBUG: Starting event loop thread", "DEBUG");
    // Keeps run() from returning while the queue is empty; the loop then ends only through stop()
    // or an exception that escapes a handler. Such an exception is logged and the loop is not
    // restarted.
    auto work = asio::make_work_guard(core->io);
    core->io.run();
  } catch (const std::exception& e) {
    try {
      log_to(core->log, std::string("❌ Event loop crashed: ") + e.what() + "\n" + detail::type_name_of_current_exception(),
             "ERROR");
    } catch (...) {
    }
  } catch (...) {
    try {
      log_to(core->log, "❌ Event loop crashed: Unknown error\n" + detail::type_name_of_current_exception(), "ERROR");
    } catch (...) {
    }
  }
  detail::t_loop_pending = nullptr;
  core->running.store(false);
}

asio::any_io_executor WorkerLoop::executor() const { return core_->executor(); }

TaskHandle<void> WorkerLoop::spawn(Awaitable<void> task, std::string name) {
  auto state = std::make_shared<detail::TaskState<void>>();
  // An empty name would switch off failure logging in TaskCompletion, so "Task" stands in for it.
  detail::spawn_named(core_, std::move(task), state, name.empty() ? std::string("Task") : std::move(name));
  return TaskHandle<void>(std::move(state));
}

void WorkerLoop::post(std::function<void()> fn) {
  detail::LoopCore* c = core_.get();
  asio::post(c->counting(), [c, fn = std::move(fn)] {
    // An exception leaving this handler would come out of io.run() and end the whole loop, so it
    // is logged here instead.
    try {
      if (fn) fn();
    } catch (const std::exception& e) {
      try {
        log_to(c->log, std::string("❌ Posted call failed: ") + e.what(), "ERROR");
      } catch (...) {
      }
    } catch (...) {
      try {
        log_to(c->log, "❌ Posted call failed: Unknown error", "ERROR");
      } catch (...) {
      }
    }
  });
}

void WorkerLoop::stop() {
  detail::LoopCore* c = core_.get();
  // Posted rather than called directly, so the stop takes its turn in the queue. It returns at
  // once; use join() to wait for the thread.
  asio::post(c->counting(), [c] { c->io.stop(); });
}

void WorkerLoop::join() {
  // Does not ask the loop to stop, so without a stop() it blocks for as long as the loop runs. On
  // the loop's own thread it does nothing.
  if (thread_.joinable() && !in_loop_thread()) thread_.join();
}

void WorkerLoop::abandon() {
  // Leaves the loop running on its own; the destructor then finds nothing joinable and returns
  // without stopping it.
  if (thread_.joinable()) thread_.detach();
}

bool WorkerLoop::running() const noexcept { return core_->running.load(); }

bool WorkerLoop::in_loop_thread() const noexcept { return core_->thread_id.load() == std::this_thread::get_id(); }

// ------------------------------------------------------------------ yield

Awaitable<void> YieldPoint::pass() {
  auto ex = co_await asio::this_coro::executor;
  // With handlers already queued, one post puts this coroutine behind them.
  if (pending_ && pending_->load(std::memory_order_relaxed) > 0) {
    co_await asio::post(ex, asio::use_awaitable);
  } else {
    // With nothing counted, the first post gives the loop a chance to poll timers and sockets.
    // Handlers that become ready there may queue behind it, so the second post lets them run
    // before the computation goes on.
    co_await asio::post(ex, asio::use_awaitable);
    co_await asio::post(ex, asio::use_awaitable);
    next_pass_ = std::chrono::steady_clock::now() + kMaxGap;
  }
  countdown_ = kClockEvery;
  ++passes_;
  // A post completes even if a cancellation arrived meanwhile, so the state is checked by hand.
  // The emit is itself a queued handler, which makes these posts the moment when a busy task can
  // notice it.
  auto cs = co_await asio::this_coro::cancellation_state;
  if (cs.cancelled() != asio::cancellation_type::none)
    throw boost::system::system_error(asio::error::operation_aborted);
}

}  // namespace velk
