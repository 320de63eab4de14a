#pragma once
// One step of a flow with its failure kept as data. A coroutine cannot
// co_await inside a catch block, so a flow that reacts to a failed step
// (logs it, reports it, tidies up and awaits more) runs the step here and
// looks at the outcome afterwards:
//
//   auto read = co_await velk::run_step(read_balances(env));
//   if (!read.ok()) env.log("⚠️ Balance fetch error: " + read.error(), "ERROR");
//
// A cancellation is not a failure of the step: by default it goes on up at
// once. OnCancel::Keep hands it over too, for flows that must tidy up first
// (then cancelled() tells it apart, and rethrow() passes it on).
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/async/awaitable.h"
#include "core/async/failure.h"

namespace velk {

enum class OnCancel { Propagate, Keep };

namespace detail {
struct NoValue {};
}  // namespace detail

template <typename T>
class StepOutcome {
 public:
  using Value = std::conditional_t<std::is_void_v<T>, detail::NoValue, T>;

  bool ok() const noexcept { return !failure_; }
  bool cancelled() const noexcept { return is_cancellation(failure_); }
  const std::exception_ptr& failure() const noexcept { return failure_; }
  // The failure's text ("" when the step succeeded).
  std::string error() const { return error_text(failure_); }
  // The failure is an E (or derived from it).
  template <typename E>
  bool is() const {
    if (!failure_) return false;
    try {
      std::rethrow_exception(failure_);
    } catch (const E&) {
      return true;
    } catch (...) {
      return false;
    }
  }
  // The step's value (ok() must hold).
  Value& value() { return *value_; }
  const Value& value() const { return *value_; }
  // Passes the failure on as it was thrown (a failure must be there).
  [[noreturn]] void rethrow() const { std::rethrow_exception(failure_); }

  static StepOutcome succeeded(Value v) {
    StepOutcome out;
    out.value_.emplace(std::move(v));
    return out;
  }
  static StepOutcome failed(std::exception_ptr e) {
    StepOutcome out;
    out.failure_ = std::move(e);
    return out;
  }

 private:
  std::optional<Value> value_;
  std::exception_ptr failure_;
};

// Runs `step` to its end and gives its value or its failure.
template <typename T>
Awaitable<StepOutcome<T>> run_step(Awaitable<T> step, OnCancel on_cancel = OnCancel::Propagate) {
  std::exception_ptr failure;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(step);
      co_return StepOutcome<T>::succeeded({});
    } else {
      T value = co_await std::move(step);
      co_return StepOutcome<T>::succeeded(std::move(value));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (on_cancel == OnCancel::Propagate && is_cancellation(failure)) std::rethrow_exception(failure);
  co_return StepOutcome<T>::failed(std::move(failure));
}

}  // namespace velk
