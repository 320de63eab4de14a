#pragma once
// The RPC client's nodes: one transport per URL of the list, the choice of
// node (NodeSet) and the moves between them, logged by host only. A request
// goes to the current node; when that node fails for the connection, stays
// silent for `node_wait`, or stays busy (429/503) past its retries, the same
// request goes on to the next node within the call's deadline. With a
// single node a request is exactly one transport post.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "core/async/awaitable.h"
#include "core/rpc/node_set.h"
#include "core/rpc/rpc_transport.h"
#include "core/util/log_sink.h"

namespace velk::rpc {

struct RoutedReply {
  HttpReply reply;
  std::size_t node = 0;
  std::string where;      // the node's host[:port], for failure texts
  bool moved_on = false;  // an earlier node may have got the request before it failed
};

class NodeRouter : public std::enable_shared_from_this<NodeRouter> {
 public:
  // Throws Error for a bad URL or list entry, or a TLS context that cannot be set up.
  NodeRouter(boost::asio::any_io_executor executor, const std::string& url_text, const RpcOptions& options,
             LogSink log);
  ~NodeRouter();
  NodeRouter(const NodeRouter&) = delete;
  NodeRouter& operator=(const NodeRouter&) = delete;

  std::size_t size() const noexcept { return nodes_.size(); }
  std::string current_label() const;

  // Failure texts name the request "RPC {method} to {host}". Fails as
  // Transport::post does, with the last node's failure.
  Awaitable<RoutedReply> post(std::string body, Clock::time_point deadline, std::string method);
  // The node answered (whatever the answer); `slot` is what its reply named.
  void answered(std::size_t node, std::optional<std::uint64_t> slot);

  void close();

 private:
  struct Node {
    std::string label;
    std::unique_ptr<Transport> transport;
  };
  RoutedReply routed(HttpReply r, std::size_t node, bool moved_on) const;
  void report(const std::optional<NodeSet::Move>& move);
  void failed(std::size_t node);
  void start_due_checks();
  static Awaitable<void> check(std::shared_ptr<NodeRouter> self, std::size_t node);

  boost::asio::any_io_executor ex_;
  RpcOptions options_;
  LogSink log_;
  std::vector<Node> nodes_;
  mutable std::mutex mutex_;  // set_ and closed_
  NodeSet set_;
  bool closed_ = false;
};

// The `context.slot` of a reply's result; nullopt when it names none.
std::optional<std::uint64_t> context_slot(const nlohmann::json& result);

}  // namespace velk::rpc
