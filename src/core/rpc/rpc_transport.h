#pragma once
// HTTP(S) transport of the RPC client: POSTs a body to one endpoint over a
// small pool of keep-alive connections (TLS where the URL says https), with
// the retries of HTTP 429 and 503 inside the call's deadline.
//
// The idle connections belong to the executor's io_context: when it is torn
// down they go with it, even if the transport outlives the loop.
#include <chrono>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "core/async/awaitable.h"
#include "core/rpc/rpc_types.h"
#include "core/rpc/rpc_url.h"

namespace velk::rpc {

using Clock = std::chrono::steady_clock;

struct HttpReply {
  int status = 0;
  std::string reason;
  std::string body;
  bool resent = false;  // a copy went out on a connection that dropped before the answer
};

class Transport {
 public:
  // Throws Error when the TLS context cannot be set up.
  Transport(boost::asio::any_io_executor executor, Endpoint endpoint, const RpcOptions& options);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // One request and its reply (any status; 429 and 503 only once the retries
  // are used up or would pass the deadline). Failures: TimeoutError
  // "{what} timed out after {call_timeout}", RpcTransportError
  // "{what} failed: {why}", or the cancellation failure, rethrown as is.
  Awaitable<HttpReply> post(const std::string& body, Clock::time_point deadline, const std::string& what);

  // host[:port] as sent in the Host header.
  const std::string& where() const noexcept;

  // Drops the idle connections and keeps none from now on.
  void close();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace velk::rpc
