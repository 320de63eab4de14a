// Reading replies with a memory budget and the call's deadline; listings
// handed out one element at a time.
#include "core/rpc/rpc_bounded_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/async/timeout.h"
#include "core/rpc/rpc_errors.h"
#include "core/rpc/rpc_message.h"

using nlohmann::json;
using namespace velk::rpc;

namespace {

// Gives 1 MiB of budget and leaves the other limits at their defaults. Tests that need a tighter
// limit change a copy, so one limit at a time decides the outcome.
ParseLimits roomy() {
  ParseLimits l;
  l.memory_budget = 1u << 20;
  return l;
}

// Builds a whole reply whose result is n ones: numbers(2) holds [1,1], numbers(0) an empty list.
// The comma goes before each element but the first.
std::string numbers(std::size_t n) {
  std::string s = R"({"jsonrpc":"2.0","result":[)";
  for (std::size_t i = 0; i < n; ++i) s += (i ? ",1" : "1");
  return s + R"(],"id":1})";
}

// Turns the outcome into text so that one comparison checks both type and message. E is caught
// before std::exception; another standard exception comes back with a "wrong type: " prefix, and a
// successful parse as "no failure", so an exact comparison shows what happened instead.
template <typename E>
std::string failure_of(const std::string& text, const ParseLimits& limits, const ElementSink* sink = nullptr) {
  try {
    parse_bounded(text, limits, "getThing", sink);
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("wrong type: ") + e.what();
  }
  return "no failure";
}

}  // namespace

TEST(BoundedJson, BuildsTheSameDocumentAsTheLibrary) {
  // The awkward values are deliberate test points: key "k" appears twice in one object, and
  // 18446744073709551615 is 2^64 - 1, which fits only an unsigned 64-bit integer. The bounded
  // reader has to settle both the way json::parse does.
  const std::string text =
      R"({"jsonrpc":"2.0","id":7,"result":{"context":{"slot":5},"value":[{"a":[1,-2,3.5,true,null,"a string longer than fifteen"]},)"
      R"({"k":"v","k":"w"}],"big":18446744073709551615}})";
  EXPECT_EQ(parse_bounded(text, roomy(), "getThing"), json::parse(text));
}

TEST(BoundedJson, HandsTheResultListOutElementByElement) {
  struct Case {
    const char* name;
    std::string text;
    json rest;  // the document without the list's elements
  };
  const std::vector<Case> cases = {
      {"plain list", R"({"jsonrpc":"2.0","result":[{"n":1},{"n":2},3],"id":1})",
       json::parse(R"({"jsonrpc":"2.0","result":[],"id":1})")},
      {"with context", R"({"jsonrpc":"2.0","result":{"context":{"slot":9},"value":[{"n":1},{"n":2},3]},"id":1})",
       json::parse(R"({"jsonrpc":"2.0","result":{"context":{"slot":9},"value":[]},"id":1})")},
  };
  for (const auto& c : cases) {
    std::vector<json> got;
    ElementSink sink = [&](json&& e) { got.push_back(std::move(e)); };
    // The returned document keeps an empty array where the list stood, so the surrounding shape,
    // context included, is still readable after the elements have gone to the sink.
    EXPECT_EQ(parse_bounded(c.text, roomy(), "getThing", &sink), c.rest) << c.name;
    EXPECT_EQ(got, (std::vector<json>{{{"n", 1}}, {{"n", 2}}, 3})) << c.name;
  }
  // Lists elsewhere stay in the document.
  std::vector<json> got;
  ElementSink sink = [&](json&& e) { got.push_back(std::move(e)); };
  const std::string other = R"({"error":{"data":{"logs":["a","b"]}},"result":{"other":[1,2]}})";
  // Neither a list inside error.data nor one under another key of result goes to the sink. Of the
  // shapes tried here, only result itself and result.value are streamed.
  EXPECT_EQ(parse_bounded(other, roomy(), "getThing", &sink), json::parse(other));
  EXPECT_TRUE(got.empty());
}

TEST(BoundedJson, ALongListStaysWithinABudgetItsDocumentWouldPass) {
  // 200,000 accounts-like elements: kept as a document they would take far
  // more than the budget; handed out one by one they never do.
  std::string text = R"({"jsonrpc":"2.0","result":[)";
  for (int i = 0; i < 200000; ++i)
    text += std::string(i ? "," : "") + R"({"account":{"data":["","base64"],"space":81},"pubkey":"11111111111111111111111111111111"})";
  text += R"(],"id":1})";
  ParseLimits limits = roomy();
  // Each element is about 90 bytes of text, so the reply is near 18 MB against a budget of 64 KiB.
  // The budget therefore has to count what is held at one time, not what has been read in total.
  limits.memory_budget = 64 * 1024;
  std::size_t n = 0;
  ElementSink sink = [&](json&&) { ++n; };
  parse_bounded(text, limits, "getThing", &sink);
  EXPECT_EQ(n, 200000u);
  // The same text and limits without a sink must fail. This shows that handing elements out, not a
  // loose budget, let the first call through.
  EXPECT_NE(failure_of<velk::RpcTransportError>(text, limits).find("JSON-RPC reply to getThing too large"),
            std::string::npos);
}

TEST(BoundedJson, RefusesWhatItCannotHold) {
  ParseLimits small = roomy();
  small.memory_budget = 100000;
  // 10,000 numbers take about 32 bytes each as a document.
  EXPECT_NE(failure_of<velk::RpcTransportError>(numbers(10000), small).find("too large"), std::string::npos);
  // By the same estimate 1,000 numbers need about 32,000 bytes and fit in 100,000, while 10,000
  // need about 320,000 and do not.
  EXPECT_EQ(parse_bounded(numbers(1000), small, "getThing")["result"].size(), 1000u);

  // The depth limit is inclusive: 64 nested arrays are read, the 65th is refused.
  EXPECT_EQ(failure_of<velk::RpcTransportError>(std::string(65, '[') + std::string(65, ']'), roomy()),
            "JSON-RPC reply nested too deeply");
  EXPECT_EQ(parse_bounded(std::string(64, '[') + std::string(64, ']'), roomy(), "getThing").dump(),
            std::string(64, '[') + std::string(64, ']'));
  EXPECT_NE(failure_of<velk::RpcTransportError>(R"({"result": [1, 2)", roomy())
                .find("Malformed JSON-RPC reply to getThing: "),
            std::string::npos);
}

TEST(BoundedJson, StopsAtTheDeadline) {
  ParseLimits late = roomy();
  // 100,000 numbers at about 32 bytes each need some 3.2 MB, more than roomy() allows. The larger
  // budget makes sure that the deadline, not memory, ends the first parse and that the second one
  // can finish.
  late.memory_budget = 64u << 20;
  // The deadline has already passed when parsing starts, so the outcome does not depend on the
  // machine's speed. The error carries timeout_text word for word.
  late.deadline = std::chrono::steady_clock::now() - std::chrono::milliseconds(1);
  late.timeout_text = "RPC getThing to node timed out after 30 s";
  EXPECT_EQ(failure_of<velk::TimeoutError>(numbers(100000), late), "RPC getThing to node timed out after 30 s");
  // A reply read before the deadline is unaffected by it.
  late.deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  EXPECT_EQ(parse_bounded(numbers(100000), late, "getThing")["result"].size(), 100000u);
}

TEST(BoundedJson, AFailingSinkStopsTheReading) {
  int seen = 0;
  ElementSink sink = [&](json&&) {
    // The exception leaves parse_bounded with its type and text unchanged, not wrapped as a
    // malformed reply.
    if (++seen == 2) throw velk::RpcTransportError("Unexpected getThing reply: bad entry");
  };
  EXPECT_EQ(failure_of<velk::RpcTransportError>(R"({"result":[1,2,3,4]})", roomy(), &sink),
            "Unexpected getThing reply: bad entry");
  // Elements 3 and 4 are not handed out once the sink has thrown.
  EXPECT_EQ(seen, 2);
}

TEST(BoundedJson, TheBudgetIsTwoAndAHalfTimesTheTextWithAFloor) {
  // 60 MiB times 2.5 is 150 MiB. For 100 bytes the product is only 250, so the floor of 1 MiB
  // applies.
  EXPECT_EQ(reply_memory_budget(60u << 20), 150u << 20);
  EXPECT_EQ(reply_memory_budget(100), 1u << 20);
}

TEST(ReplyReading, AnErrorObjectAndTheResultReadAsBefore) {
  // The third argument is the request's id, and the reply carries the same 3.
  EXPECT_EQ(parse_reply("RPC getSlot", "getSlot", 3, 200, "OK", R"({"jsonrpc":"2.0","result":42,"id":3})"), 42);
  try {
    // The HTTP status is 200 here, so the failure has to come from the error member of the body.
    // It is an RpcError, distinct from the transport errors used for unreadable replies.
    parse_reply("RPC getSlot", "getSlot", 3, 200, "OK",
                R"({"jsonrpc":"2.0","error":{"code":-32005,"message":"Node is behind"},"id":3})");
    ADD_FAILURE() << "no failure";
  } catch (const velk::RpcError& e) {
    EXPECT_NE(std::string(e.what()).find("Node is behind"), std::string::npos) << e.what();
  }
}
