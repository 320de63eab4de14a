/*
 * Parses a JSON-RPC reply while limiting its estimated memory, its nesting depth and the time
 * spent. The parser sends events to a builder, which charges each value it keeps against the
 * budget before storing it, and a false return stops the parse. When a sink is given, the elements
 * of the result list go to it one at a time instead of into the returned document, and the charge
 * for an object or array element is given back once it is complete. The first failure is kept and
 * thrown after the parser has returned.
 */
#include "core/rpc/rpc_bounded_json.h"

#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "core/async/timeout.h"
#include "core/rpc/rpc_errors.h"

using json = nlohmann::json;

namespace velk::rpc {

namespace {

// Rough sizes of what the JSON library allocates (64-bit libstdc++), each
// allocation with its malloc overhead.
constexpr std::size_t kMalloc = 16;
// These costs add up. With a 16-byte json, a 44-character string in an array costs 48 for the
// string object, 61 for its text and 32 for the slot: 141 bytes.
constexpr std::size_t kContainer = 48 + kMalloc;          // the map or vector behind an object or array
constexpr std::size_t kArraySlot = 2 * sizeof(json);      // an element, with the vector's spare room
constexpr std::size_t kObjectSlot = 32 + 32 + sizeof(json) + kMalloc;  // tree node, key, value
constexpr std::size_t kString = 32 + kMalloc;             // the std::string a string value points to

// libstdc++ keeps up to 15 characters inside the string object, so these need no allocation of
// their own.
std::size_t text_cost(std::size_t len) { return len > 15 ? len + 1 + kMalloc : 0; }

class Builder final : public nlohmann::json_sax<json> {
 public:
  // Keeps references to the limits and the method, which must outlive the builder.
  Builder(const ParseLimits& limits, const std::string& method, const ElementSink* sink)
      : limits_(limits), method_(method), sink_(sink) {}

  json take() { return std::move(root_); }
  std::exception_ptr failure() const { return failure_; }

  bool null() override { return scalar(json(nullptr)); }
  bool boolean(bool v) override { return scalar(json(v)); }
  bool number_integer(number_integer_t v) override { return scalar(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return scalar(json(v)); }
  bool string(string_t& v) override {
    // Read before the move, which may leave the string empty.
    const std::size_t len = v.size();
    return scalar(json(std::move(v)), kString + text_cost(len));
  }
  bool binary(binary_t& v) override { return scalar(json::binary(std::move(v)), kString + v.size()); }
  // Held until the value arrives; place() then charges for it and moves it into the object.
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool start_object(std::size_t) override { return open(json::object()); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    return fail(RpcTransportError("Malformed JSON-RPC reply to " + method_ + ": " + ex.what()));
  }

 private:
  struct Level {
    // Stays valid while the level is open: a parent array can grow, and so move its elements, only
    // after this child has been closed.
    json* node;
    std::string via;       // the key it sits under in its parent object ("" otherwise)
    bool streamed = false;  // the result list whose elements go to the sink
    bool element = false;  // the root of an element on its way to the sink
  };

  template <typename E>
  bool fail(E e) {
    // The first failure wins, so a later one cannot hide the cause.
    if (!failure_) failure_ = std::make_exception_ptr(std::move(e));
    return false;
  }

  bool charge(std::size_t bytes) {
    used_ += bytes;
    // Counted twice while inside a streamed element, so that close() knows how much to give back.
    if (in_element_) element_used_ += bytes;
    if (used_ > limits_.memory_budget)
      return fail(RpcTransportError("JSON-RPC reply to " + method_ + " too large: its values would take more than " +
                                    std::to_string(limits_.memory_budget) + " bytes"));
    // The clock is read once per 1024 charges to keep the check cheap, so a passed deadline is
    // noticed with some delay.
    if ((++events_ & 1023) == 0 && std::chrono::steady_clock::now() > limits_.deadline)
      return fail(TimeoutError(limits_.timeout_text));
    return true;
  }

  bool streamed_top() const { return !stack_.empty() && stack_.back().streamed; }

  // Puts `v` where the parser is; gives where it went (null for a value sent to the sink).
  json* place(json&& v, std::size_t cost, bool container) {
    if (stack_.empty()) {
      if (!charge(cost)) return nullptr;
      root_ = std::move(v);
      return &root_;
    }
    Level& top = stack_.back();
    if (top.streamed) {
      // A plain value is complete at once and goes straight to the sink; an object or array is
      // first built in element_ and delivered by close().
      if (!container) {
        deliver(std::move(v));
        return nullptr;
      }
      in_element_ = true;
      element_used_ = 0;
      if (!charge(cost)) return nullptr;
      element_ = std::move(v);
      return &element_;
    }
    if (top.node->is_array()) {
      if (!charge(cost + kArraySlot)) return nullptr;
      top.node->push_back(std::move(v));
      return &top.node->back();
    }
    if (!charge(cost + kObjectSlot + text_cost(key_.size()))) return nullptr;
    auto& obj = top.node->get_ref<json::object_t&>();
    // When a key is repeated within one object, the last value replaces the earlier one.
    auto it = obj.insert_or_assign(std::move(key_), std::move(v)).first;
    key_.clear();
    return &it->second;
  }

  bool scalar(json&& v, std::size_t cost = 0) {
    // place() returns null both for a failure and for a value handed to the sink. Asking
    // beforehand whether the list is streamed tells the two apart.
    const bool to_sink = streamed_top();
    json* at = place(std::move(v), cost, false);
    return at != nullptr || (to_sink && !failure_);
  }

  bool open(json&& v) {
    // Checked before the new level is added: with max_depth 2, [[1]] passes and the third bracket
    // of [[[ fails.
    if (stack_.size() >= limits_.max_depth) return fail(RpcTransportError("JSON-RPC reply nested too deeply"));
    const bool element = streamed_top();
    // Copied before place() moves key_ into the parent object.
    std::string via = stack_.empty() || !stack_.back().node->is_object() ? std::string() : key_;
    const bool is_array = v.is_array();
    json* at = place(std::move(v), kContainer, true);
    if (!at) return false;
    Level level{at, std::move(via)};
    level.element = element;
    // The result list: result: [...] or result: {"value": [...]} at the top.
    if (sink_ && is_array && !element && !in_element_) {
      // One open level means the parent is the root, two that it is the root's "result" object. A
      // "value" list deeper down is built as usual, and so is any list inside an element.
      if (stack_.size() == 1 && level.via == "result") level.streamed = true;
      if (stack_.size() == 2 && stack_[1].via == "result" && level.via == "value") level.streamed = true;
    }
    stack_.push_back(std::move(level));
    return true;
  }

  bool close() {
    // Read before the pop, which destroys the level.
    const bool element = stack_.back().element;
    stack_.pop_back();
    if (element) {
      // The budget therefore covers the values kept plus one element at a time, not the sum of all
      // elements.
      used_ -= element_used_;
      in_element_ = false;
      deliver(std::move(element_));
      element_ = json();
    }
    return !failure_;
  }

  void deliver(json&& v) {
    try {
      (*sink_)(std::move(v));
    } catch (...) {
      // An exception from the sink is kept here instead of passing through the parser; the caller
      // gets it unchanged once parsing has stopped.
      if (!failure_) failure_ = std::current_exception();
    }
  }

  const ParseLimits& limits_;
  const std::string& method_;
  const ElementSink* sink_;
  json root_;
  json element_;
  std::vector<Level> stack_;
  std::string key_;
  std::size_t used_ = 0;
  std::size_t element_used_ = 0;
  bool in_element_ = false;
  std::size_t events_ = 0;
  std::exception_ptr failure_;
};

}  // namespace

std::size_t reply_memory_budget(std::size_t text_bytes) {
  // 2.5 rather than 3: the estimate runs a little under what malloc hands out.
  constexpr std::size_t kFloor = 1u << 20;
  // A text of 1,000,000 bytes gets 2,500,000. Below about 419,430 bytes the floor of 1 MiB
  // applies. Dividing first keeps the product from overflowing for sizes where the reverse order
  // would.
  const std::size_t budget = text_bytes / 2 * 5;
  return budget > kFloor ? budget : kFloor;
}

// Elements reach the sink while the text is still being read, so some may have been delivered
// before a later part of the reply makes this throw.
json parse_bounded(std::string_view text, const ParseLimits& limits, const std::string& method,
                   const ElementSink* list_sink) {
  Builder b(limits, method, list_sink);
  const bool ok = json::sax_parse(text, &b);
  // Checked before the parser's own result, because a refused value also makes sax_parse return
  // false and the stored failure says why.
  if (auto f = b.failure()) std::rethrow_exception(f);
  if (!ok) throw RpcTransportError("Malformed JSON-RPC reply to " + method + ": not JSON");
  return b.take();
}

}  // namespace velk::rpc
