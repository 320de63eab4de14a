/*
 * Sends each RPC request to one of several nodes and moves on to the next when one fails, is
 * silent or stays busy. post() takes an order of nodes from the NodeSet, tries their transports in
 * turn and reports failures back; answered() reports successes along with the slot a reply named.
 * Requests also drive the slot reads of standby nodes, which run as detached coroutines. The mutex
 * guards the NodeSet and the closed flag, and is held just for short state changes, not across a
 * co_await, a log call or a transport call.
 */
#include "core/rpc/node_router.h"

#include <algorithm>
#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "core/async/timeout.h"
#include "core/rpc/node_list.h"
#include "core/rpc/rpc_errors.h"
#include "core/rpc/rpc_message.h"
#include "core/rpc/rpc_url.h"

namespace asio = boost::asio;
using json = nlohmann::json;

namespace velk::rpc {

namespace {

// Filled by position, so the order must follow the fields of NodeRules.
NodeRules rules_of(const RpcOptions& o) { return NodeRules{o.node_max_lag, o.node_rest, o.node_check_every}; }

// Outside the coroutine: GCC 12 cannot keep braced lists in a coroutine frame.
std::string slot_request(const std::string& commitment) {
  json params = json::array();
  params.push_back(json{{"commitment", commitment}});
  return build_request(1, "getSlot", params);
}

}  // namespace

// Each step checks the type first, so a reply of any shape is accepted without a throw. A negative
// or fractional slot counts as none.
std::optional<std::uint64_t> context_slot(const json& result) {
  if (!result.is_object()) return std::nullopt;
  const auto ctx = result.find("context");
  if (ctx == result.end() || !ctx->is_object()) return std::nullopt;
  const auto slot = ctx->find("slot");
  if (slot == ctx->end() || !slot->is_number_unsigned()) return std::nullopt;
  return slot->get<std::uint64_t>();
}

// The set is sized before any transport is built, so a bad list throws first. nodes_ and set_
// share their indexes, and nodes_ does not change after this, which is why labels and transports
// are read without the lock.
NodeRouter::NodeRouter(asio::any_io_executor executor, const std::string& url_text, const RpcOptions& options,
                       LogSink log)
    : ex_(std::move(executor)),
      options_(options),
      log_(std::move(log)),
      set_(split_node_list(url_text).size(), rules_of(options), Clock::now()) {
  for (const auto& url : split_node_list(url_text)) {
    Endpoint e = parse_url(url);
    std::string label = e.host_header;
    nodes_.push_back(Node{std::move(label), std::make_unique<Transport>(ex_, std::move(e), options_)});
  }
}

NodeRouter::~NodeRouter() = default;

std::string NodeRouter::current_label() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return nodes_[set_.current()].label;
}

RoutedReply NodeRouter::routed(HttpReply r, std::size_t node, bool moved_on) const {
  RoutedReply out;
  out.reply = std::move(r);
  out.node = node;
  out.where = nodes_[node].transport->where();
  out.moved_on = moved_on;
  return out;
}

// Called after the lock is released, so a slow log sink does not hold up other requests.
void NodeRouter::report(const std::optional<NodeSet::Move>& move) {
  if (!move) return;
  log_to(log_, "🔀 Switched node: " + nodes_[move->from].label + " → " + nodes_[move->to].label, "INFO");
}

void NodeRouter::failed(std::size_t node) {
  std::optional<NodeSet::Move> move;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    move = set_.failed(node, Clock::now());
  }
  report(move);
}

// With a single node there is nowhere to move, so the bookkeeping is skipped.
void NodeRouter::answered(std::size_t node, std::optional<std::uint64_t> slot) {
  if (nodes_.size() < 2) return;
  std::optional<NodeSet::Move> move;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    move = set_.answered(node, slot, Clock::now());
  }
  report(move);
}

void NodeRouter::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set before the transports close: from here no new slot read starts, and one still under way
    // drops its outcome instead of marking the node failed.
    closed_ = true;
  }
  for (auto& n : nodes_) n.transport->close();
}

Awaitable<RoutedReply> NodeRouter::post(std::string body, Clock::time_point deadline, std::string method) {
  // Keeps the router alive while the coroutine is suspended, so the router must be owned by a
  // shared_ptr.
  auto self = shared_from_this();
  if (nodes_.size() == 1) {
    HttpReply r = co_await nodes_[0].transport->post(body, deadline, "RPC " + method + " to " + nodes_[0].transport->where());
    co_return routed(std::move(r), 0, false);
  }
  start_due_checks();
  std::vector<std::size_t> order;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A snapshot: other requests may change the current node meanwhile, but this one still tries
    // each node at most once.
    order = set_.order(Clock::now());
  }
  std::exception_ptr last;
  std::optional<RoutedReply> busy;  // a 429/503 past its retries, kept in case no other node answers
  bool moved_on = false;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t i = order[k];
    const auto now = Clock::now();
    // The first node is tried even when the deadline has passed; later ones are not.
    if (k > 0 && now >= deadline) break;
    const bool last_try = k + 1 == order.size();
    // The last node gets all the time that is left. With 30 s to go, a node_wait of 5 s and three
    // silent nodes, the shares are 5 s, 5 s and 20 s.
    const auto until = last_try ? deadline : std::min(deadline, now + options_.node_wait);
    const std::string what = "RPC " + method + " to " + nodes_[i].transport->where();
    std::exception_ptr failure;
    HttpReply r;
    try {
      r = co_await nodes_[i].transport->post(body, until, what);
    } catch (const RpcConnectionError&) {
      failure = std::current_exception();
    } catch (const TimeoutError&) {
      // Silent for its share of the time: the node is of no use now. Past
      // the call's own deadline, the caller gets the time-out.
      failure = std::current_exception();
      if (Clock::now() >= deadline) {
        failed(i);
        throw;
      }
    }
    if (failure) {
      failed(i);
      last = failure;
      // Of the kept busy reply and the stored exception, the later outcome wins, so each branch
      // clears the other. The caller then sees what the last node tried did.
      busy.reset();
      moved_on = true;
      continue;
    }
    if (r.status == 429 || r.status == 503) {
      // The node is marked even on the last try, though its 429 or 503 then goes to the caller as
      // a normal reply. moved_on stays as it was here, because this node did answer.
      failed(i);
      if (!last_try) {
        last = nullptr;
        busy = routed(std::move(r), i, moved_on);
        continue;
      }
    }
    co_return routed(std::move(r), i, moved_on);
  }
  if (busy) co_return std::move(*busy);
  if (last) std::rethrow_exception(last);
  throw TimeoutError("RPC " + method + " timed out after " + format_duration(options_.call_timeout));
}

// There is no timer: slot reads start when a request comes in and finds them due. due_checks()
// marks the nodes as being read under the lock, so two requests at once do not read the same node
// twice.
void NodeRouter::start_due_checks() {
  std::vector<std::size_t> due;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    due = set_.due_checks(Clock::now());
  }
  for (std::size_t i : due) asio::co_spawn(ex_, check(shared_from_this(), i), asio::detached);
}

// A standby node's slot, read on the side: the request that started it does
// not wait for it.
Awaitable<void> NodeRouter::check(std::shared_ptr<NodeRouter> self, std::size_t node) {
  // Stays empty on any failure below, be it connection, time-out or a bad reply, and checked()
  // counts that as a failed node. Nothing may escape, since the coroutine runs detached and nobody
  // would receive the exception.
  std::optional<std::uint64_t> slot;
  try {
    const std::string body = slot_request(self->options_.commitment);
    const auto limit = std::min(self->options_.node_wait, self->options_.call_timeout);
    Transport& t = *self->nodes_[node].transport;
    const std::string what = "RPC getSlot to " + t.where();
    HttpReply r = co_await t.post(body, Clock::now() + limit, what);
    json result = parse_reply(what, "getSlot", 1, r.status, r.reason, r.body);
    if (result.is_number_unsigned()) slot = result.get<std::uint64_t>();
  } catch (...) {
  }
  std::optional<NodeSet::Move> move;
  {
    // Locked after the co_await, not around it. The node may have become the current one during
    // the read, so checked() can report a move away from it.
    std::lock_guard<std::mutex> lock(self->mutex_);
    if (self->closed_) co_return;
    move = self->set_.checked(node, slot, Clock::now());
  }
  self->report(move);
}

}  // namespace velk::rpc
