#pragma once
// Which of several nodes the RPC client talks to. Pure bookkeeping on a
// clock the caller passes in; the client holds it under its own lock.
//
// The rules:
//  - The first node of the list is used while it works.
//  - A request that fails for the connection (refused, cut, silent), or that
//    is still refused with HTTP 429 or 503 once its retries are spent, marks
//    its node failed; a failed node rests (is not chosen) for `rest`. When the
//    current node fails the client moves to the next node in list order
//    that is neither resting nor behind.
//  - A node is behind when the slot it last named is more than `max_lag`
//    below the best slot any node has named. The current node's slot comes
//    from the replies it gives anyway (`context.slot`); every other node is
//    asked for its slot (getSlot) every `check_every`, so the best slot is
//    known without extra load on the current node. When the current node
//    reports a slot that is behind, the client moves on as for a failure.
//  - Coming back: a node earlier in the list than the current one is chosen
//    again once it has rested, its slot read succeeds and it is not behind.
//    So the client returns to the first node some `rest` to `rest` +
//    `check_every` after that node's last failure.
//  - When every node fails the client stays where it is; the first node to
//    answer a request becomes the current one.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace velk::rpc {

struct NodeRules {
  std::uint64_t max_lag = 50;                     // slots
  std::chrono::milliseconds rest{30000};          // a failed node is not chosen before this has passed
  std::chrono::milliseconds check_every{10000};   // each standby node's slot read
};

class NodeSet {
 public:
  using Clock = std::chrono::steady_clock;
  struct Move {
    std::size_t from = 0;
    std::size_t to = 0;
    bool operator==(const Move&) const = default;
  };

  // The first slot reads are due `check_every` after `now`: a short-lived
  // client never makes any.
  NodeSet(std::size_t count, NodeRules rules, Clock::time_point now);

  std::size_t size() const noexcept { return nodes_.size(); }
  std::size_t current() const noexcept { return current_; }
  std::uint64_t best_slot() const noexcept { return best_; }
  bool resting(std::size_t node, Clock::time_point now) const;
  bool behind(std::size_t node) const;
  bool usable(std::size_t node, Clock::time_point now) const { return !resting(node, now) && !behind(node); }

  // The nodes one request tries, in this order: the current one, then the
  // usable others in list order after it (wrapping), then the rest in the
  // same order. Every node is in it once.
  std::vector<std::size_t> order(Clock::time_point now) const;

  // A request to `node` failed for the connection, or stayed busy (429/503)
  // past its retries.
  std::optional<Move> failed(std::size_t node, Clock::time_point now);
  // A request to `node` was answered; `slot` is the slot its reply named.
  std::optional<Move> answered(std::size_t node, std::optional<std::uint64_t> slot, Clock::time_point now);

  // Standby nodes whose slot read is due; each is counted as being read
  // until checked() reports on it.
  std::vector<std::size_t> due_checks(Clock::time_point now);
  // The outcome of a slot read: the slot, or nullopt when it failed.
  std::optional<Move> checked(std::size_t node, std::optional<std::uint64_t> slot, Clock::time_point now);

 private:
  struct Node {
    std::optional<Clock::time_point> failed_at;
    std::optional<std::uint64_t> slot;
    Clock::time_point next_check{};
    bool checking = false;
  };
  void learn(std::size_t node, std::optional<std::uint64_t> slot);
  // The first usable node after `from` in list order, wrapping; nullopt when none.
  std::optional<std::size_t> next_usable(std::size_t from, Clock::time_point now) const;
  std::optional<Move> move_to(std::size_t node);

  NodeRules rules_;
  std::vector<Node> nodes_;
  std::size_t current_ = 0;
  std::uint64_t best_ = 0;
};

}  // namespace velk::rpc
