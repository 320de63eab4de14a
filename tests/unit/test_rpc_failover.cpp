// The RPC client over several nodes, against in-process servers: which
// faults move it on and which reach the caller, the node far behind, all
// nodes down, the way back, a send across a move, and the log lines, which
// never name a URL's path or query.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/crypto/base58.h"
#include "core/rpc/rpc_client.h"
#include "core/worker/worker_loop.h"
#include "rpc_test_server.h"

using namespace std::chrono_literals;
using nlohmann::json;
using velk::Awaitable;
using velk::RpcClient;
using velk::RpcOptions;
using velk::test::FakeReply;
using velk::test::FakeRequest;
using velk::test::FakeRpcServer;

namespace {

const std::string kAddr = "9xQeWvG816bUx9EPjHmaT23yvVM2ZWbrrpZb9PusVFin";
const std::string kSig =
    "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW";
// Where nodes keep their API keys: no log line may show it.
const std::string kSecretPath = "/v2/SECRET-PATH?api-key=SECRET-KEY";

enum class Mode { Ok, Drop, Hang, Busy429, Busy503, Http500, RpcFailure };

// A node whose behaviour a test switches; it names `slot` in every context
// and answers getSlot with `slot`.
struct Node {
  std::atomic<Mode> mode{Mode::Ok};
  std::atomic<std::uint64_t> slot{1000};
  std::atomic<int> balance_calls{0}, slot_calls{0}, all_calls{0};
  FakeRpcServer server{[this](const FakeRequest& r) { return answer(r); }};

  FakeReply answer(const FakeRequest& r) {
    ++all_calls;
    const std::string method = r.json.value("method", "");
    if (method == "getSlot") ++slot_calls;
    if (method == "getBalance") ++balance_calls;
    FakeReply reply;
    switch (mode.load()) {
      case Mode::Drop: reply.action = FakeReply::Action::Drop; return reply;
      case Mode::Hang: reply.action = FakeReply::Action::Hang; return reply;
      case Mode::Busy429: reply.status = 429; reply.body = "Too many requests"; return reply;
      case Mode::Busy503: reply.status = 503; reply.body = "Service unavailable"; return reply;
      case Mode::Http500: reply.status = 500; reply.body = "oops"; return reply;
      case Mode::RpcFailure: return FakeReply::error(-32002, "Transaction simulation failed: boom", nullptr, r.json["id"]);
      case Mode::Ok: break;
    }
    if (method == "getSlot") return FakeReply::result(slot.load(), r.json["id"]);
    if (method == "sendTransaction")
      return FakeReply::error(-32002, "Transaction simulation failed: This transaction has already been processed",
                              nullptr, r.json["id"]);
    return FakeReply::result(json{{"context", {{"slot", slot.load()}}}, {"value", 42}}, r.json["id"]);
  }
  std::string url() const { return server.url("127.0.0.1", kSecretPath); }
  std::string label() const { return "127.0.0.1:" + std::to_string(server.port()); }
};

class Failover : public ::testing::Test {
 protected:
  Failover() {
    opt_.call_timeout = 5s;
    opt_.retry_base_delay = 10ms;
    opt_.max_retries = 2;
    opt_.node_wait = 700ms;
    opt_.node_rest = 400ms;
    opt_.node_check_every = 100ms;
  }
  ~Failover() override {
    // Whatever happened, no line named a path or a query.
    for (const auto& line : lines())
      EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
  }
  std::unique_ptr<RpcClient> client(const std::string& urls) {
    return std::make_unique<RpcClient>(loop_.executor(), urls, opt_, [this](const std::string& m, std::string_view l) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(std::string(l) + " " + m);
    });
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  std::uint64_t balance(RpcClient& c) { return loop_.submit(c.get_balance(velk::Pubkey::from_base58(kAddr))).get(20s); }
  // The failure text of a balance read ("" when it succeeded).
  std::string balance_failure(RpcClient& c) {
    // Read once the task has ended: the loop no longer holds the failure.
    auto h = loop_.submit(c.get_balance(velk::Pubkey::from_base58(kAddr)));
    if (!h.wait_for(20s)) return "still running";
    if (!h.error()) return "";
    try {
      std::rethrow_exception(h.error());
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  static std::string switched(const Node& from, const Node& to) {
    return "INFO 🔀 Switched node: " + from.label() + " → " + to.label();
  }

  RpcOptions opt_;
  velk::WorkerLoop loop_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST_F(Failover, FaultsOfTheConnectionAndBusyNodesMoveOnOthersReachTheCaller) {
  struct Case {
    const char* name;
    Mode mode;
    bool moves;
    const char* failure;  // the caller's failure when it does not move
  };
  const std::vector<Case> cases = {
      {"dropped connection", Mode::Drop, true, ""},
      {"silent node", Mode::Hang, true, ""},
      {"429 storm past the retries", Mode::Busy429, true, ""},
      {"503 past the retries", Mode::Busy503, true, ""},
      {"HTTP 500 is the node's answer", Mode::Http500, false, "HTTP 500"},
      {"a JSON-RPC error is the node's answer", Mode::RpcFailure, false, "Transaction simulation failed: boom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Node a, b;
    a.mode = c.mode;
    auto rpc = client(a.url() + "," + b.url());
    const std::size_t before = lines().size();
    const std::string failure = balance_failure(*rpc);
    if (c.moves) {
      EXPECT_EQ(failure, "");
      EXPECT_EQ(b.balance_calls.load(), 1);
      EXPECT_EQ(rpc->current_node(), b.label());
      ASSERT_EQ(lines().size(), before + 1);
      EXPECT_EQ(lines().back(), switched(a, b));
    } else {
      EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
      EXPECT_EQ(b.all_calls.load(), 0);
      EXPECT_EQ(rpc->current_node(), a.label());
      EXPECT_EQ(lines().size(), before);
    }
    // The retry rules hold per node: a busy node was asked 1 + max_retries times.
    if (c.mode == Mode::Busy429 || c.mode == Mode::Busy503) {
      EXPECT_EQ(a.balance_calls.load(), 1 + opt_.max_retries);
    }
    EXPECT_EQ(failure.find("SECRET"), std::string::npos) << failure;
  }
}

TEST_F(Failover, ConnectionRefusedMovesOnAndTheNextCallsStay) {
  Node b;
  const std::string refused = "http://127.0.0.1:" + std::to_string(velk::test::unused_port()) + kSecretPath;
  auto rpc = client(refused + "," + b.url());
  EXPECT_EQ(balance(*rpc), 42u);
  EXPECT_EQ(balance(*rpc), 42u);
  EXPECT_EQ(b.balance_calls.load(), 2);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0].rfind("INFO 🔀 Switched node: 127.0.0.1:", 0), 0u) << lines()[0];
  EXPECT_NE(lines()[0].find(" → " + b.label()), std::string::npos) << lines()[0];
}

TEST_F(Failover, ANodeFarBehindTheBestSlotIsLeft) {
  // The best slot comes from the standby node's slot reads, made on the side
  // every check period; the current node's own from its replies.
  Node a, b;
  a.slot = 1000;
  b.slot = 1050;
  auto rpc = client(a.url() + "," + b.url());
  const auto keep_asking = [&](std::chrono::milliseconds for_at_most, const std::string& until_on) {
    const auto end = std::chrono::steady_clock::now() + for_at_most;
    while (std::chrono::steady_clock::now() < end && rpc->current_node() != until_on) {
      balance(*rpc);
      std::this_thread::sleep_for(20ms);
    }
  };
  // 50 behind is within bounds: however many reads, it stays.
  keep_asking(500ms, "");
  EXPECT_GE(b.slot_calls.load(), 2);
  EXPECT_EQ(rpc->current_node(), a.label());
  EXPECT_EQ(b.balance_calls.load(), 0);
  // 51 behind is not.
  b.slot = 1051;
  keep_asking(3s, b.label());
  EXPECT_EQ(rpc->current_node(), b.label());
  const int before = b.balance_calls.load();
  balance(*rpc);
  EXPECT_EQ(b.balance_calls.load(), before + 1);
  EXPECT_EQ(lines(), (std::vector<std::string>{switched(a, b)}));
}

TEST_F(Failover, AllNodesDownFailsWithTheLastNodesTextThenTheFirstToAnswerServes) {
  Node a, b;
  a.mode = Mode::Drop;
  b.mode = Mode::Drop;
  auto rpc = client(a.url() + "," + b.url());
  const std::string failure = balance_failure(*rpc);
  EXPECT_NE(failure.find("RPC getBalance to " + b.label() + " failed: "), std::string::npos) << failure;
  EXPECT_EQ(balance_failure(*rpc).empty(), false);
  // One move, to the second node; nothing more while both are down.
  EXPECT_EQ(lines(), (std::vector<std::string>{switched(a, b)}));
  a.mode = Mode::Ok;
  EXPECT_EQ(balance(*rpc), 42u);
  EXPECT_EQ(rpc->current_node(), a.label());
  EXPECT_EQ(lines(), (std::vector<std::string>{switched(a, b), switched(b, a)}));
}

TEST_F(Failover, BackToTheFirstOnceItHasRestedAndAnswers) {
  Node a, b;
  a.mode = Mode::Drop;
  auto rpc = client(a.url() + "," + b.url());
  balance(*rpc);
  EXPECT_EQ(rpc->current_node(), b.label());
  a.mode = Mode::Ok;
  const auto recovered = std::chrono::steady_clock::now();
  // Requests go on through the second node; their slot reads find the first back.
  while (rpc->current_node() != a.label() && std::chrono::steady_clock::now() - recovered < 5s) {
    balance(*rpc);
    std::this_thread::sleep_for(20ms);
  }
  const auto took = std::chrono::steady_clock::now() - recovered;
  EXPECT_EQ(rpc->current_node(), a.label());
  EXPECT_GE(took, opt_.node_rest - 100ms);  // not before it has rested (less the first request's own time)
  EXPECT_EQ(lines(), (std::vector<std::string>{switched(a, b), switched(b, a)}));
}

TEST_F(Failover, ASendWhoseFirstNodeDroppedCountsAsLandedWhenTheNextHasIt) {
  // The first node may have taken the transaction before the connection went:
  // the next node's "already processed" is that transaction's success.
  Node a, b;
  a.mode = Mode::Drop;
  auto rpc = client(a.url() + "," + b.url());
  // A serialized transaction: one signature (the signature kSig), then a message.
  velk::Bytes wire{1};
  const auto sig = velk::base58_decode(kSig);
  wire.insert(wire.end(), sig.begin(), sig.end());
  wire.resize(wire.size() + 40, 0);
  EXPECT_EQ(loop_.submit(rpc->send_transaction(wire)).get(20s), kSig);
  // Without a move the same answer stays a refusal.
  Node c;
  auto direct = client(c.url() + "," + b.url());
  auto h = loop_.submit(direct->send_transaction(wire));
  ASSERT_TRUE(h.wait_for(20s));
  EXPECT_TRUE(h.error());
}

TEST_F(Failover, OneNodeMakesNoSlotReadsAndNoLines) {
  Node a;
  a.mode = Mode::Drop;
  auto rpc = client(a.url());
  EXPECT_EQ(rpc->node_count(), 1u);
  const std::string failure = balance_failure(*rpc);
  EXPECT_EQ(failure.rfind("RPC getBalance to " + a.label() + " failed: ", 0), 0u) << failure;
  a.mode = Mode::Ok;
  std::this_thread::sleep_for(150ms);
  for (int i = 0; i < 3; ++i) balance(*rpc);
  EXPECT_EQ(a.slot_calls.load(), 0);
  EXPECT_TRUE(lines().empty());
}

}  // namespace
