// Which node the RPC client uses: the moves on failures, busy nodes, lagging
// slots and recovery, as scripts of events on a clock the test drives.
#include "core/rpc/node_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk::rpc {
namespace {

using namespace std::chrono_literals;
using Clock = NodeSet::Clock;

const NodeRules kRules{50, 30s, 10s};

struct Step {
  enum Kind { Fail, Answer, Check, Wait } kind;
  std::size_t node = 0;
  std::optional<std::uint64_t> slot{};     // Answer and Check; nullopt: none or a failed read
  std::chrono::milliseconds wait{0};       // Wait
  std::optional<NodeSet::Move> move{};     // the move the step must make (nullopt: none)
  std::size_t current = 0;                 // the current node afterwards
};

Step fail(std::size_t n, std::optional<NodeSet::Move> m, std::size_t cur) { return {Step::Fail, n, {}, 0ms, m, cur}; }
Step answer(std::size_t n, std::optional<std::uint64_t> s, std::optional<NodeSet::Move> m, std::size_t cur) {
  return {Step::Answer, n, s, 0ms, m, cur};
}
Step check(std::size_t n, std::optional<std::uint64_t> s, std::optional<NodeSet::Move> m, std::size_t cur) {
  return {Step::Check, n, s, 0ms, m, cur};
}
Step wait(std::chrono::milliseconds d, std::size_t cur) { return {Step::Wait, 0, {}, d, std::nullopt, cur}; }
NodeSet::Move mv(std::size_t a, std::size_t b) { return {a, b}; }

struct Script {
  std::string name;
  std::size_t nodes;
  std::vector<Step> steps;
};

TEST(NodeSet, MovesAsTheRulesSay) {
  const std::vector<Script> scripts = {
      {"connection refused moves to the next", 3, {fail(0, mv(0, 1), 1), answer(1, 100, std::nullopt, 1)}},
      // A 429 or 503 storm past the retries reaches the set as a failure too.
      {"busy past budget, then the next busy as well", 3, {fail(0, mv(0, 1), 1), fail(1, mv(1, 2), 2)}},
      {"a failure of a node not in use moves nothing", 2, {fail(1, std::nullopt, 0), answer(0, 5, std::nullopt, 0)}},
      {"all down: stays, and the first to answer serves",
       3,
       {fail(0, mv(0, 1), 1), fail(1, mv(1, 2), 2), fail(2, std::nullopt, 2), answer(0, 10, mv(2, 0), 0)}},
      {"more than 50 slots behind the best moves on",
       2,
       {check(1, 1000, std::nullopt, 0), answer(0, 950, std::nullopt, 0), answer(0, 949, mv(0, 1), 1)}},
      {"a lagging node is not chosen over a fresh one",
       3,
       {check(1, 100, std::nullopt, 0), check(2, 1000, std::nullopt, 0), answer(0, 1000, std::nullopt, 0),
        answer(0, 940, mv(0, 2), 2)}},
      {"back to the first once it has rested and reads well",
       2,
       {fail(0, mv(0, 1), 1), answer(1, 500, std::nullopt, 1), wait(10s, 1), check(0, 505, std::nullopt, 1),
        wait(21s, 1), check(0, 520, mv(1, 0), 0)}},
      {"a first node that comes back behind stays unused",
       2,
       {fail(0, mv(0, 1), 1), wait(31s, 1), answer(1, 600, std::nullopt, 1), check(0, 540, std::nullopt, 1),
        check(0, 560, mv(1, 0), 0)}},
      {"a failed read restarts the rest",
       2,
       {fail(0, mv(0, 1), 1), wait(25s, 1), check(0, std::nullopt, std::nullopt, 1), wait(10s, 1),
        check(0, 10, std::nullopt, 1), wait(21s, 1), check(0, 10, mv(1, 0), 0)}},
      {"a later node that reads well does not take over a working one",
       3,
       {check(2, 10, std::nullopt, 0), check(1, 10, std::nullopt, 0), answer(0, 10, std::nullopt, 0)}},
      {"a node resting when the current one fails is skipped",
       3,
       {fail(1, std::nullopt, 0), fail(0, mv(0, 2), 2)}},
  };
  for (const auto& s : scripts) {
    SCOPED_TRACE(s.name);
    auto now = Clock::now();
    NodeSet set(s.nodes, kRules, now);
    for (std::size_t k = 0; k < s.steps.size(); ++k) {
      SCOPED_TRACE("step " + std::to_string(k + 1));
      const Step& st = s.steps[k];
      std::optional<NodeSet::Move> got;
      switch (st.kind) {
        case Step::Fail: got = set.failed(st.node, now); break;
        case Step::Answer: got = set.answered(st.node, st.slot, now); break;
        case Step::Check: got = set.checked(st.node, st.slot, now); break;
        case Step::Wait: now += st.wait; break;
      }
      EXPECT_EQ(got.has_value(), st.move.has_value());
      if (got && st.move) {
        EXPECT_EQ(got->from, st.move->from);
        EXPECT_EQ(got->to, st.move->to);
      }
      EXPECT_EQ(set.current(), st.current);
    }
  }
}

TEST(NodeSet, OrderTriesTheCurrentThenTheUsableThenTheRest) {
  auto now = Clock::now();
  NodeSet set(4, kRules, now);
  EXPECT_EQ(set.order(now), (std::vector<std::size_t>{0, 1, 2, 3}));
  set.failed(2, now);
  EXPECT_EQ(set.order(now), (std::vector<std::size_t>{0, 1, 3, 2}));
  set.failed(0, now);  // moves to 1
  EXPECT_EQ(set.order(now), (std::vector<std::size_t>{1, 3, 2, 0}));
  // Once rested, each is usable again in list order after the current one.
  EXPECT_EQ(set.order(now + 31s), (std::vector<std::size_t>{1, 2, 3, 0}));
}

TEST(NodeSet, SlotReadsOfStandbyNodesArePacedAndNeverOfTheCurrent) {
  auto now = Clock::now();
  NodeSet set(3, kRules, now);
  // A short-lived client never reads any.
  EXPECT_TRUE(set.due_checks(now + 9s).empty());
  EXPECT_EQ(set.due_checks(now + 10s), (std::vector<std::size_t>{1, 2}));
  // Not again while they run, nor before the next period.
  EXPECT_TRUE(set.due_checks(now + 11s).empty());
  set.checked(1, 7, now + 11s);
  EXPECT_TRUE(set.due_checks(now + 15s).empty());
  EXPECT_EQ(set.due_checks(now + 20s), (std::vector<std::size_t>{1}));  // 2 is still being read
  set.checked(2, 7, now + 20s);
  set.failed(0, now + 21s);  // now on 1: 0 is read instead
  EXPECT_EQ(set.current(), 1u);
  set.checked(1, 7, now + 21s);
  const auto due = set.due_checks(now + 31s);
  EXPECT_EQ(due, (std::vector<std::size_t>{0, 2}));
}

}  // namespace
}  // namespace velk::rpc
