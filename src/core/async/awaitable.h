#pragma once
// The coroutine vocabulary shared by the worker loop, the RPC client and the
// flows: every chain step is a boost::asio::awaitable on some executor.
#include <chrono>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>

namespace velk {

template <typename T = void>
using Awaitable = boost::asio::awaitable<T>;
using SteadyDuration = std::chrono::steady_clock::duration;

namespace detail {

// Runs `op` and keeps its value in `out`, so that helpers can work on
// Awaitable<void> alone.
template <typename T>
Awaitable<void> store_into(Awaitable<T> op, std::optional<T>& out) {
  T value = co_await std::move(op);
  out.emplace(std::move(value));
}

}  // namespace detail
}  // namespace velk
