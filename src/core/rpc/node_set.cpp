/*
 * Keeps, for each node, when it last failed, the slot it last named and when its next slot read is
 * due, and derives from these which node is current. Failures, answers and slot reads each update
 * a node's record and then decide whether to move; a move is returned so that the caller can log
 * it. Time comes in as an argument, and there is no locking here.
 */
#include "core/rpc/node_set.h"

namespace velk::rpc {

// At least one node is kept, so that nodes_[current_] and the modulo by the size stay valid for a
// count of 0.
NodeSet::NodeSet(std::size_t count, NodeRules rules, Clock::time_point now)
    : rules_(rules), nodes_(count == 0 ? 1 : count) {
  for (auto& n : nodes_) n.next_check = now + rules_.check_every;
}

bool NodeSet::resting(std::size_t node, Clock::time_point now) const {
  const auto& at = nodes_[node].failed_at;
  return at && now - *at < rules_.rest;
}

bool NodeSet::behind(std::size_t node) const {
  const auto& slot = nodes_[node].slot;
  // With max_lag 50 and a best slot of 1000, slot 950 still passes and 949 is behind. A node that
  // has named no slot is not behind.
  return slot && *slot + rules_.max_lag < best_;
}

// With four nodes, current 1 and node 2 resting, the order is 1, 3, 0, 2. Unusable nodes go last
// rather than out, so a request still has something to try when all are resting.
std::vector<std::size_t> NodeSet::order(Clock::time_point now) const {
  std::vector<std::size_t> out{current_};
  std::vector<std::size_t> later;
  for (std::size_t k = 1; k < nodes_.size(); ++k) {
    const std::size_t i = (current_ + k) % nodes_.size();
    (usable(i, now) ? out : later).push_back(i);
  }
  out.insert(out.end(), later.begin(), later.end());
  return out;
}

void NodeSet::learn(std::size_t node, std::optional<std::uint64_t> slot) {
  if (!slot) return;
  nodes_[node].slot = slot;
  // The best slot never goes down, while a node's own slot may.
  if (*slot > best_) best_ = *slot;
}

std::optional<std::size_t> NodeSet::next_usable(std::size_t from, Clock::time_point now) const {
  for (std::size_t k = 1; k < nodes_.size(); ++k) {
    const std::size_t i = (from + k) % nodes_.size();
    if (usable(i, now)) return i;
  }
  return std::nullopt;
}

std::optional<NodeSet::Move> NodeSet::move_to(std::size_t node) {
  if (node == current_) return std::nullopt;
  const Move m{current_, node};
  current_ = node;
  return m;
}

std::optional<NodeSet::Move> NodeSet::failed(std::size_t node, Clock::time_point now) {
  nodes_[node].failed_at = now;
  if (node != current_) return std::nullopt;
  if (auto next = next_usable(node, now)) return move_to(*next);
  // No usable node is left, so the current one stays, although it now rests.
  return std::nullopt;
}

std::optional<NodeSet::Move> NodeSet::answered(std::size_t node, std::optional<std::uint64_t> slot,
                                               Clock::time_point now) {
  nodes_[node].failed_at.reset();
  learn(node, slot);
  if (node != current_) {
    // A node tried after the current one failed: it serves until a better one is back.
    if (!usable(current_, now)) return move_to(node);
    return std::nullopt;
  }
  // Needs a slot from this very reply; one without a slot does not cause a move by an old value.
  if (slot && behind(node))
    if (auto next = next_usable(node, now)) return move_to(*next);
  return std::nullopt;
}

std::vector<std::size_t> NodeSet::due_checks(Clock::time_point now) {
  std::vector<std::size_t> due;
  for (std::size_t i = 0; i < nodes_.size(); ++i) {
    Node& n = nodes_[i];
    if (i == current_ || n.checking || now < n.next_check) continue;
    n.checking = true;
    // Counted from the start of the read, not its end.
    n.next_check = now + rules_.check_every;
    due.push_back(i);
  }
  return due;
}

std::optional<NodeSet::Move> NodeSet::checked(std::size_t node, std::optional<std::uint64_t> slot,
                                              Clock::time_point now) {
  nodes_[node].checking = false;
  if (!slot) return failed(node, now);
  learn(node, *slot);
  // A good slot read does not clear failed_at, so a failed node still rests its full time before
  // it is chosen again.
  if (node == current_ || !usable(node, now)) return std::nullopt;
  if (node < current_ || !usable(current_, now)) return move_to(node);
  return std::nullopt;
}

}  // namespace velk::rpc
