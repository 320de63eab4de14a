// The JSON-RPC client against an in-process HTTP(S) server: request shapes,
// reply parsing, keep-alive, concurrency, retries, faults, TLS, error texts.
#include "core/rpc/rpc_client.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <unistd.h>

#include "core/crypto/base58.h"
#include "core/solana/base64.h"
#include "core/worker/worker_loop.h"
#include "rpc_test_pki.h"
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
const std::string kOwner = "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA";
const std::string kHash = "EkSnNWid2cvwEVnVx9aBqawnmiCNiDgp3gUdkDPTKN1N";
const std::string kSig =
    "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW";

// Runs one client task on a worker loop and gives its value.
class RpcTest : public ::testing::Test {
 protected:
  // Blocks the test's thread while the loop's thread does the work, for at most 30 s, so a call
  // that hangs does not hang the whole run.
  template <typename T>
  T run(Awaitable<T> task) {
    return loop_.submit(std::move(task)).get(30s);
  }
  // The client uses the fixture's loop. Clients made here are locals of the test body, so they are
  // destroyed before loop_, which goes with the fixture.
  std::unique_ptr<RpcClient> client(const std::string& url, RpcOptions opt = {}) {
    return std::make_unique<RpcClient>(loop_.executor(), url, opt);
  }
  // GoogleTest builds a new fixture for each test, so no task or connection carries over from one
  // test to the next.
  velk::WorkerLoop loop_;
};

// Expects `task` to fail with exception type E whose text contains `text`.
template <typename E, typename T>
void expect_failure(velk::WorkerLoop& loop, Awaitable<T> task, const std::string& text) {
  // Waiting first keeps a hang apart from a wrong result. The ASSERTs return only from this
  // helper, so the calling test goes on after a failure here.
  auto h = loop.submit(std::move(task));
  ASSERT_TRUE(h.wait_for(30s)) << "still running";
  ASSERT_TRUE(h.error()) << "no failure";
  try {
    // Rethrowing lets the catch clauses test the type. E also matches types derived from it, and
    // the text check is a substring search, so callers can pass just the telling part of a
    // message.
    std::rethrow_exception(h.error());
  } catch (const E& e) {
    EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "wrong failure type: " << e.what();
  } catch (...) {
    ADD_FAILURE() << "no failure";
  }
}

// Answers by method name; unknown methods get a JSON-RPC error.
FakeRpcServer::Handler by_method(std::map<std::string, json> results) {
  // The map is captured by value because the handler runs after by_method has returned. Requests
  // must carry an id: operator[] on a const json object does not insert a missing key.
  return [results](const FakeRequest& r) {
    auto it = results.find(r.json.value("method", ""));
    if (it == results.end()) return FakeReply::error(-32601, "Method not found", nullptr, r.json["id"]);
    return FakeReply::result(it->second, r.json["id"]);
  };
}

json patched(json base, const json& patch) {
  // A merge patch replaces the named members and keeps the rest; arrays are replaced whole, and a
  // null would remove the member. The base is taken by value, so the caller's object is unchanged.
  base.merge_patch(patch);
  return base;
}

// Wraps a value the way Solana nodes answer methods that report the slot they read at. The client
// has to look under "value" for the actual result.
json ctx_value(json v) { return {{"context", {{"slot", 5}}}, {"value", std::move(v)}}; }

// The space stays 3 whatever data is passed, which fits the valid payloads used here: "AAAA" and
// the bytes 1, 2, 3 both decode to three bytes. The rentEpoch is the largest 64-bit value, which a
// signed or floating-point read would spoil.
json account_json(const std::string& data_b64) {
  return {{"lamports", 2039280},      {"owner", kOwner},  {"data", {data_b64, "base64"}},
          {"executable", false},      {"rentEpoch", 18446744073709551615ULL}, {"space", 3}};
}

}  // namespace

TEST_F(RpcTest, EachMethodSendsItsShapeAndParsesItsReply) {
  const velk::Pubkey addr = velk::Pubkey::from_base58(kAddr);
  // One server answers all ten methods, and the second half of the test reads back the requests it
  // recorded. The first signature status is null, the node's way of saying that it does not know
  // the signature.
  FakeRpcServer server(by_method({
      {"getHealth", "ok"},
      {"getBalance", ctx_value(123456789)},
      {"getAccountInfo", ctx_value(account_json(velk::base64_encode(velk::Bytes{1, 2, 3})))},
      {"getLatestBlockhash", ctx_value({{"blockhash", kHash}, {"lastValidBlockHeight", 3090}})},
      {"sendTransaction", kSig},
      {"getSignatureStatuses",
       ctx_value({nullptr,
                  {{"slot", 72}, {"confirmations", nullptr}, {"err", nullptr}, {"confirmationStatus", "finalized"}}})},
      {"getBlockHeight", 3001},
      {"getTransaction",
       {{"slot", 77}, {"meta", {{"err", {{"InstructionError", {2, {{"Custom", 6000}}}}}}, {"logMessages", {"a", "b"}}}}}},
      {"getTokenAccountBalance",
       ctx_value({{"amount", "50000000"}, {"decimals", 6}, {"uiAmount", 50.0}, {"uiAmountString", "50"}})},
      {"getProgramAccounts", json::array({{{"pubkey", kAddr}, {"account", account_json("AAAA")}}})},
  }));
  // The URL has a path and a query string, and both must reappear unchanged in the target of every
  // request below.
  auto c = client(server.url("127.0.0.1", "/rpc?api-key=k"));

  EXPECT_TRUE(run(c->get_health()));
  EXPECT_EQ(run(c->get_balance(addr)), 123456789u);
  auto acc = run(c->get_account_info(addr));
  ASSERT_TRUE(acc);
  EXPECT_EQ(acc->lamports, 2039280u);
  EXPECT_EQ(acc->owner.to_base58(), kOwner);
  EXPECT_EQ(acc->data, (velk::Bytes{1, 2, 3}));
  EXPECT_FALSE(acc->executable);
  EXPECT_EQ(acc->rent_epoch, 18446744073709551615ULL);
  auto bh = run(c->get_latest_blockhash());
  EXPECT_EQ(bh.blockhash, kHash);
  // The reply is kept both as text and as decoded bytes. Encoding the bytes again shows that the
  // two agree.
  EXPECT_EQ(velk::base58_encode(bh.bytes), kHash);
  EXPECT_EQ(bh.last_valid_block_height, 3090u);
  const velk::Bytes tx{9, 9, 9, 9};
  EXPECT_EQ(run(c->send_transaction(tx)), kSig);
  // The same signature is asked for twice and gets two different answers, so entries must be
  // matched by position and not by signature.
  auto st = run(c->get_signature_statuses({kSig, kSig}));
  ASSERT_EQ(st.size(), 2u);
  EXPECT_FALSE(st[0]);
  ASSERT_TRUE(st[1]);
  // A null err counts as success. The null confirmations become an empty optional, not zero, which
  // would read as a transaction without confirmations.
  EXPECT_TRUE(st[1]->succeeded());
  EXPECT_EQ(st[1]->slot, 72u);
  EXPECT_FALSE(st[1]->confirmations);
  EXPECT_EQ(st[1]->confirmation_status, "finalized");
  EXPECT_EQ(run(c->get_block_height()), 3001u);
  auto t = run(c->get_transaction(kSig));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->slot, 77u);
  // The transaction was found but failed on chain, so the call itself succeeds and the failure is
  // reported through err.
  EXPECT_FALSE(t->succeeded());
  EXPECT_EQ(velk::render_transaction_error(t->err), "InstructionError(2, Custom(6000))");
  EXPECT_EQ(t->logs, (std::vector<std::string>{"a", "b"}));
  auto bal = run(c->get_token_account_balance(addr));
  ASSERT_TRUE(bal && bal->ui_amount);
  EXPECT_DOUBLE_EQ(*bal->ui_amount, 50.0);
  EXPECT_EQ(bal->amount, "50000000");
  EXPECT_EQ(bal->decimals, 6);
  auto pa = run(c->get_program_accounts(addr, {{0, {1, 2, 3, 4, 5, 6, 7, 8}}}));
  // This listing comes as a bare array without a context wrapper. AbsentValuesAreEmptyResults
  // sends the wrapped form, and the client takes both.
  ASSERT_EQ(pa.size(), 1u);
  EXPECT_EQ(pa[0].pubkey.to_base58(), kAddr);
  // "AAAA" is four base64 digits of value zero, 24 bits, hence three zero bytes.
  EXPECT_EQ(pa[0].account.data, (velk::Bytes{0, 0, 0}));

  // What went over the wire.
  const json confirmed = {{"commitment", "confirmed"}};
  std::map<std::string, json> params;
  for (const auto& r : server.requests()) {
    EXPECT_EQ(r.verb, "POST");
    EXPECT_EQ(r.target, "/rpc?api-key=k");
    EXPECT_EQ(r.content_type, "application/json");
    EXPECT_EQ(r.host, "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(r.json["jsonrpc"], "2.0");
    // Params are stored by method name, so a second call of one method would overwrite the first;
    // each method is called once above. A request without params is stored as null, which the
    // getHealth check relies on.
    params[r.json["method"]] = r.json.value("params", json());
  }
  EXPECT_TRUE(params["getHealth"].is_null());
  EXPECT_EQ(params["getBalance"], json::array({kAddr, confirmed}));
  EXPECT_EQ(params["getAccountInfo"], json::array({kAddr, {{"encoding", "base64"}, {"commitment", "confirmed"}}}));
  EXPECT_EQ(params["getLatestBlockhash"], json::array({confirmed}));
  EXPECT_EQ(params["sendTransaction"],
            json::array({velk::base64_encode(tx),
                         {{"encoding", "base64"}, {"skipPreflight", false}, {"preflightCommitment", "confirmed"}}}));
  EXPECT_EQ(params["getSignatureStatuses"], json::array({{kSig, kSig}, {{"searchTransactionHistory", false}}}));
  EXPECT_EQ(params["getBlockHeight"], json::array({confirmed}));
  EXPECT_EQ(params["getTransaction"],
            json::array({kSig, {{"encoding", "json"}, {"commitment", "confirmed"}, {"maxSupportedTransactionVersion", 0}}}));
  EXPECT_EQ(params["getTokenAccountBalance"], json::array({kAddr, confirmed}));
  // Filter bytes travel as base58 while account data is asked for in base64, so the two encodings
  // must not be swapped.
  EXPECT_EQ(params["getProgramAccounts"],
            json::array({kAddr,
                         {{"encoding", "base64"},
                          {"commitment", "confirmed"},
                          {"filters", {{{"memcmp", {{"offset", 0}, {"bytes", velk::base58_encode(velk::Bytes{1, 2, 3, 4, 5, 6, 7, 8})}}}}}}}}));
}

TEST_F(RpcTest, AbsentValuesAreEmptyResults) {
  FakeRpcServer server(by_method({
      {"getAccountInfo", ctx_value(nullptr)},
      {"getTransaction", nullptr},
      {"getTokenAccountBalance", ctx_value({{"amount", "0"}, {"decimals", 6}, {"uiAmount", nullptr}})},
      {"getHealth", "behind"},
      {"getProgramAccounts", ctx_value(json::array())},
  }));
  auto c = client(server.url());
  const velk::Pubkey addr = velk::Pubkey::from_base58(kAddr);
  // A null value means that the account does not exist. That is an ordinary answer, so it gives an
  // empty optional and not an exception.
  EXPECT_FALSE(run(c->get_account_info(addr)));
  EXPECT_FALSE(run(c->get_transaction(kSig)));
  auto bal = run(c->get_token_account_balance(addr));
  ASSERT_TRUE(bal);
  // Only the convenience amount is missing; the balance itself is still returned.
  EXPECT_FALSE(bal->ui_amount);
  // A health result other than "ok" is a plain false here, not an error.
  EXPECT_FALSE(run(c->get_health()));
  EXPECT_TRUE(run(c->get_program_accounts(addr)).empty());
}

TEST_F(RpcTest, ProgramAccountKeysAreFilteredByTheNodeAndComeWithoutData) {
  // In base58 a leading 1 is a zero byte and 2 has the value one, so this is a valid key that
  // differs from kAddr.
  const std::string other = "11111111111111111111111111111112";
  json entry = {{"pubkey", kAddr},
                {"account", {{"data", {"", "base64"}}, {"executable", false}, {"lamports", 1461600},
                             {"owner", kOwner}, {"rentEpoch", 18446744073709551615ULL}, {"space", 81}}}};
  // The second entry lacks "space", to check that the size is optional in each entry on its own.
  json bare = entry;
  bare["pubkey"] = other;
  bare["account"].erase("space");
  FakeRpcServer server(by_method({{"getProgramAccounts", ctx_value(json::array({entry, bare}))}}));
  auto c = client(server.url());
  const velk::Pubkey addr = velk::Pubkey::from_base58(kAddr);
  const velk::Bytes disc{1, 2, 3, 4, 5, 6, 7, 8};
  const velk::Bytes who(32, 7);
  // The last argument is the exact account size. It becomes the dataSize filter below, so the node
  // does the selection and the client does not have to.
  auto keys = run(c->get_program_account_keys(addr, {{0, disc}, {40, who}}, 81));
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].pubkey.to_base58(), kAddr);
  EXPECT_EQ(keys[0].space, 81u);
  EXPECT_EQ(keys[1].pubkey.to_base58(), other);
  // A missing size is an empty optional, so callers can tell "not reported" from an empty account.
  EXPECT_FALSE(keys[1].space);
  ASSERT_EQ(server.requests().size(), 1u);
  // A slice of length 0 makes the node leave out the account data, which keeps large listings
  // small. Arrays compare in order, so dataSize must come first and the memcmp filters must follow
  // in the order they were passed.
  EXPECT_EQ(server.requests()[0].json["params"],
            json::array({kAddr,
                         {{"encoding", "base64"},
                          {"commitment", "confirmed"},
                          {"dataSlice", {{"offset", 0}, {"length", 0}}},
                          {"filters",
                           {{{"dataSize", 81}},
                            {{"memcmp", {{"offset", 0}, {"bytes", velk::base58_encode(disc)}}}},
                            {{"memcmp", {{"offset", 40}, {"bytes", velk::base58_encode(who)}}}}}}}}));
  // A listing entry of the wrong shape fails the call with the method's text.
  FakeRpcServer bad(by_method({{"getProgramAccounts", json::array({{{"pubkey", 5}}})}}));
  // The client is a temporary that lives until the end of this full expression. That is long
  // enough, because expect_failure waits for the task before it returns.
  expect_failure<velk::RpcTransportError>(loop_, client(bad.url())->get_program_account_keys(addr, {{0, disc}}),
                                          "Unexpected getProgramAccounts reply");
}

TEST_F(RpcTest, FeeForMessageAndRentExemption) {
  const velk::Bytes message{1, 0, 1, 3};
  // Counts fee requests only and picks the next reply. There are three replies, so the test must
  // cause exactly three such requests; a fourth would read past the array.
  int fee_calls = 0;
  FakeRpcServer server([&](const FakeRequest& r) {
    const std::string m = r.json.value("method", "");
    if (m == "getMinimumBalanceForRentExemption") {
      EXPECT_EQ(r.json["params"], json::array({165, {{"commitment", "confirmed"}}}));
      return FakeReply::result(2039280, r.json["id"]);
    }
    EXPECT_EQ(r.json["params"], json::array({velk::base64_encode(message), {{"commitment", "confirmed"}}}));
    // A known blockhash, then an expired one, then a reply of the wrong shape.
    const json values[] = {5000, nullptr, "5000"};
    return FakeReply::result(ctx_value(values[fee_calls++]), r.json["id"]);
  });
  auto c = client(server.url());
  EXPECT_EQ(run(c->get_minimum_balance_for_rent_exemption(165)), 2039280u);
  // The three calls depend on their order: 5000 gives a fee, null gives nullopt, and the string
  // "5000" is refused, not converted.
  EXPECT_EQ(run(c->get_fee_for_message(message)), std::optional<std::uint64_t>(5000));
  EXPECT_EQ(run(c->get_fee_for_message(message)), std::nullopt);
  expect_failure<velk::RpcTransportError>(loop_, c->get_fee_for_message(message), "Unexpected getFeeForMessage reply");
}

TEST_F(RpcTest, KeepAliveReusesOneConnectionAndSurvivesAServerThatDropsIdleOnes) {
  FakeRpcServer server(by_method({{"getBlockHeight", 1}}));
  auto c = client(server.url());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(run(c->get_block_height()), 1u);
  // The calls run one after another, so the single connection is idle again each time the next one
  // starts.
  EXPECT_EQ(server.connections(), 1);

  // A server that closes every connection after its reply without saying so:
  // the next call finds the idle connection dead and goes on a fresh one.
  FakeRpcServer closing([](const FakeRequest& r) {
    auto rep = FakeReply::result(7, r.json["id"]);
    rep.close_after = true;
    return rep;
  });
  auto c2 = client(closing.url());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(run(c2->get_block_height()), 7u);
  // Each of the three calls used a connection of its own, and none of them failed because the idle
  // one had gone.
  EXPECT_EQ(closing.connections(), 3);
}

// The node processes a send and its kept-alive connection drops before the
// answer: the client sends the copy again on a fresh connection, and the
// node's "already processed" for it means the first copy landed.
TEST_F(RpcTest, ResentSendThatTheNodeHadProcessedGivesTheSignature) {
  // The layout is a count byte, 64 signature bytes (1, 4, 7 up to 190) and six message bytes. The
  // client can work out the transaction's signature from these bytes alone.
  velk::Bytes signed_tx = {1};  // one signature, then the message
  for (int i = 0; i < 64; ++i) signed_tx.push_back(static_cast<std::uint8_t>(3 * i + 1));
  signed_tx.insert(signed_tx.end(), {1, 0, 1, 1, 7, 7});
  // Skips the count byte and takes the 64 signature bytes, the value expected when the node's own
  // answer was lost.
  const std::string signature = velk::base58_encode(velk::ByteView(signed_tx).subspan(1, 64));
  const std::string already = "Transaction simulation failed: This transaction has already been processed";
  const json already_data = {{"err", "AlreadyProcessed"}, {"logs", json::array()}};
  // Each row changes one condition of the rule: the copy must have been sent again, the error must
  // say already processed, and the bytes must hold a signature. If one is missing, the node's
  // error reaches the caller.
  struct Case {
    const char* what;
    bool drop_first;  // the first copy is processed, its connection dropped unanswered
    velk::Bytes bytes;
    std::string message;
    json data;
    std::string failure;  // "" when the send succeeds with the signature
  } cases[] = {
      {"already processed", true, signed_tx, already, already_data, ""},
      {"already processed, message only", true, signed_tx, already, nullptr, ""},
      {"another failure of the copy", true, signed_tx, "Transaction simulation failed: Blockhash not found",
       {{"err", "BlockhashNotFound"}}, "Blockhash not found"},
      {"nothing was re-sent", false, signed_tx, already, already_data, "already been processed"},
      {"bytes without a signature", true, {0, 1, 0, 0}, already, already_data, "already been processed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The handler refers to the row and the strings by reference. The server is destroyed at the
    // end of each pass, before the row goes away.
    FakeRpcServer server([&](const FakeRequest& r) {
      if (r.json.value("method", "") != "sendTransaction") return FakeReply::result("ok", r.json["id"]);
      // Connection 1 is the one opened by the health check. The first copy arrives there and is
      // dropped; the repeated copy arrives on connection 2 and gets the row's error.
      if (c.drop_first && r.connection == 1) {
        FakeReply processed_then_dropped;
        processed_then_dropped.action = FakeReply::Action::Drop;
        return processed_then_dropped;
      }
      return FakeReply::error(-32002, c.message, c.data, r.json["id"]);
    });
    auto rpc = client(server.url());
    // Without this call the send would open the first connection itself, and the case of an idle
    // connection that dies under a request would not arise.
    EXPECT_TRUE(run(rpc->get_health()));  // the connection the send finds idle
    if (c.failure.empty()) {
      // No reply in this test contains the signature, so a match shows that the client took it
      // from the transaction bytes.
      EXPECT_EQ(run(rpc->send_transaction(c.bytes)), signature);
    } else {
      expect_failure<velk::RpcError>(loop_, rpc->send_transaction(c.bytes), c.failure);
    }
    std::vector<int> sends;
    for (const auto& r : server.requests())
      if (r.json.value("method", "") == "sendTransaction") sends.push_back(r.connection);
    // Connections 1 and 2 in that order mean exactly one repeat, on a fresh connection. Where
    // nothing was dropped there must be a single send, because an ordinary error from the node is
    // no reason to send again.
    EXPECT_EQ(sends, c.drop_first ? std::vector<int>({1, 2}) : std::vector<int>({1}));
  }
}

TEST_F(RpcTest, SeveralCallsInFlightFromDifferentTasks) {
  // The result echoes the request's id, so mixed-up replies would show up. The 100 ms delay keeps
  // the requests open long enough to overlap.
  FakeRpcServer server([](const FakeRequest& r) {
    auto rep = FakeReply::result(r.json["id"], r.json["id"]);
    rep.delay = 100ms;
    return rep;
  });
  auto c = client(server.url());
  std::vector<velk::TaskHandle<json>> calls;
  // All six are submitted before the first get, which is what puts them in flight together.
  for (int i = 0; i < 6; ++i) calls.push_back(loop_.submit(c->call("getSlot", json())));
  std::set<std::uint64_t> ids;
  for (auto& h : calls) ids.insert(h.get(30s).get<std::uint64_t>());
  EXPECT_EQ(ids.size(), 6u);  // each call got its own reply
  EXPECT_GT(server.max_in_flight(), 1);
  // A second burst reuses the connections kept idle (at most 4 of them).
  for (int i = 0; i < 4; ++i) calls[i] = loop_.submit(c->call("getSlot", json()));
  for (int i = 0; i < 4; ++i) calls[i].get(30s);
  // The first burst opened six connections, one for each call. Four calls then fit on the four
  // kept idle, so the total stays at six.
  EXPECT_EQ(server.connections(), 6);
}

TEST_F(RpcTest, RetriesTooManyRequestsHonouringRetryAfter) {
  int replies = 0;  // server thread only
  FakeRpcServer server([&](const FakeRequest& r) {
    // The first two requests are refused and the third is answered, which gives the three requests
    // counted at the end.
    if (++replies <= 2) {
      FakeReply rep;
      rep.status = 429;
      rep.body = "slow down";
      rep.headers = {{"Retry-After", "0"}};
      return rep;
    }
    return FakeReply::result(42, r.json["id"]);
  });
  RpcOptions opt;
  opt.retry_base_delay = 10s;  // only Retry-After: 0 lets this finish quickly
  auto c = client(server.url(), opt);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run(c->get_block_height()), 42u);
  // Even one wait of the 10 s base delay would break this bound, so it shows that the server's
  // Retry-After replaced the client's own delay.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(RpcTest, RetriesStopAtTheirCountOrTheCallsLimit) {
  FakeRpcServer busy([](const FakeRequest&) {
    FakeReply rep;
    rep.status = 503;
    rep.body = "{\"message\":\"busy\"}";
    return rep;
  });
  RpcOptions opt;
  opt.retry_base_delay = 10ms;  // 10, 20, 40 ms
  auto c = client(busy.url(), opt);
  expect_failure<velk::RpcHttpError>(loop_, c->get_block_height(), "HTTP 503 Service Unavailable: {\"message\":\"busy\"}");
  // One first try plus three retries, matching the three delays above. The last reply's status and
  // body then become the error text.
  EXPECT_EQ(busy.requests().size(), 4u);

  // A Retry-After beyond the call's time limit is not waited for.
  FakeRpcServer limited([](const FakeRequest&) {
    FakeReply rep;
    rep.status = 429;
    rep.headers = {{"Retry-After", "60"}};
    return rep;
  });
  RpcOptions short_call;
  // The limit of 2 s is shorter than the 60 s the server asks for. The call fails at once with the
  // 429 and not later with a timeout, and no second request goes out.
  short_call.call_timeout = 2s;
  auto c2 = client(limited.url(), short_call);
  expect_failure<velk::RpcHttpError>(loop_, c2->get_block_height(), "HTTP 429 Too Many Requests");
  EXPECT_EQ(limited.requests().size(), 1u);
}

TEST_F(RpcTest, FaultsAreClearFailures) {
  // The text is the part of the message that tells this fault from the others. All rows are
  // expected to end as RpcTransportError or a type derived from it.
  struct Case {
    const char* name;
    FakeReply reply;
    std::string text;
  };
  auto body = [](std::string b) {
    FakeReply r;
    r.body = std::move(b);
    return r;
  };
  auto status = [](int s, std::string b) {
    FakeReply r;
    r.status = s;
    r.body = std::move(b);
    return r;
  };
  FakeReply truncated = body(R"({"jsonrpc":"2.0","result":)");
  truncated.action = FakeReply::Action::Truncate;
  FakeReply dropped;
  dropped.action = FakeReply::Action::Drop;
  // Rows with "id":1 count on a new client numbering its first call 1. Each row has its own
  // client, so these replies pass the id check and fail at the intended later step; with another
  // id they would all report a mismatch.
  const std::vector<Case> cases = {
      {"500", status(500, "upstream broke"), "HTTP 500 Internal Server Error: upstream broke"},
      {"410", status(410, "getProgramAccounts is disabled"), "HTTP 410"},
      {"not json", body("<html>hi</html>"), "Malformed JSON-RPC reply to getBalance"},
      {"not an object", body("[1,2]"), "not an object"},
      {"wrong id", body(R"({"jsonrpc":"2.0","result":1,"id":999})"), "id 999 does not match"},
      {"no result", body(R"({"jsonrpc":"2.0","id":1})"), "no result"},
      {"nested", body(std::string(100000, '[') + std::string(100000, ']')), "nested too deeply"},
      {"wrong type", body(R"({"jsonrpc":"2.0","result":{"value":"lots"},"id":1})"), "'value' is not an unsigned integer"},
      {"negative", body(R"({"jsonrpc":"2.0","result":{"value":-5},"id":1})"), "'value' is not an unsigned integer"},
      {"no value", body(R"({"jsonrpc":"2.0","result":{},"id":1})"), "'value' is missing"},
      {"truncated", truncated, "getBalance to 127.0.0.1"},
      {"dropped", dropped, "getBalance to 127.0.0.1"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The handler gets its own copy, since it runs on the server's side and not in this loop.
    FakeReply reply = k.reply;
    FakeRpcServer server([reply](const FakeRequest&) { return reply; });
    RpcOptions opt;
    // Without retries the 500 is reported from its first reply, and each row tests one exchange
    // only.
    opt.max_retries = 0;
    auto c = client(server.url(), opt);
    expect_failure<velk::RpcTransportError>(loop_, c->get_balance(velk::Pubkey::from_base58(kAddr)), k.text);
  }
}

TEST_F(RpcTest, HostileAccountShapesAreRejected) {
  // Every patched row starts from a valid account and spoils one field, so the message has to name
  // exactly that field. "AAAA" marked as base58 is refused for its label, although the text would
  // also decode as base64.
  const std::vector<std::pair<json, std::string>> cases = {
      {account_json("@@@@"), "'data': Invalid base64"},
      {patched(account_json("AAAA"), {{"owner", "not-a-key!"}}), "'owner'"},
      {patched(account_json("AAAA"), {{"data", {"AAAA", "base58"}}}), "'data' is not"},
      {patched(account_json("AAAA"), {{"executable", "no"}}), "'executable' is not a boolean"},
      {patched(account_json("AAAA"), {{"lamports", 1.5}}), "'lamports' is not an unsigned integer"},
      {"a string", "expected an object"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    FakeRpcServer server(by_method({{"getAccountInfo", ctx_value(value)}}));
    auto c = client(server.url());
    expect_failure<velk::RpcTransportError>(loop_, c->get_account_info(velk::Pubkey::from_base58(kAddr)), text);
  }
  // Signatures and blockhashes must decode to their sizes.
  FakeRpcServer server(by_method({{"sendTransaction", "abc"},
                                  {"getLatestBlockhash", ctx_value({{"blockhash", "abc"}, {"lastValidBlockHeight", 1}})},
                                  {"getSignatureStatuses", ctx_value(json::array())}}));
  auto c = client(server.url());
  expect_failure<velk::RpcTransportError>(loop_, c->send_transaction(velk::Bytes{1}), "signature is not 64 bytes");
  expect_failure<velk::RpcTransportError>(loop_, c->get_latest_blockhash(), "blockhash is not 32 bytes");
  // The single-signature call uses the list method underneath. An empty list for one signature is
  // a broken reply, unlike a null entry, which means unknown.
  expect_failure<velk::RpcTransportError>(loop_, c->get_signature_status(kSig), "one entry per signature");
}

TEST_F(RpcTest, OversizedRepliesAreRefused) {
  FakeRpcServer server([](const FakeRequest& r) { return FakeReply::result(std::string(5000, 'x'), r.json["id"]); });
  RpcOptions opt;
  // The 5,000-character string alone exceeds this limit. The error names the limit and not the
  // size of the reply.
  opt.max_reply_bytes = 1000;
  auto c = client(server.url(), opt);
  expect_failure<velk::RpcTransportError>(loop_, c->get_health(), "reply larger than 1000 bytes");
}

TEST_F(RpcTest, RefusedConnectionAndSilentServer) {
  // Nothing listens on this port, so the connection attempt itself fails and the system's reason
  // must appear in the text.
  auto refused = client("http://127.0.0.1:" + std::to_string(velk::test::unused_port()) + "/");
  expect_failure<velk::RpcTransportError>(loop_, refused->get_health(), "Connection refused");

  FakeRpcServer silent([](const FakeRequest&) {
    FakeReply r;
    r.action = FakeReply::Action::Hang;
    return r;
  });
  RpcOptions opt;
  opt.call_timeout = 300ms;
  auto c = client(silent.url(), opt);
  auto start = std::chrono::steady_clock::now();
  // The limit of 300 ms is printed in seconds, and the text names the method, host and port. The
  // type is TimeoutError and not a transport error, so callers can tell a slow node from a broken
  // exchange.
  expect_failure<velk::TimeoutError>(loop_, c->get_health(), "RPC getHealth to 127.0.0.1:" + std::to_string(silent.port()) +
                                                                 " timed out after 0.3 s");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

  // A cancelled task's call ends at once, whatever the call's own limit.
  auto patient = client(silent.url());
  auto h = loop_.submit(patient->get_health());
  // Gives the call time to reach the point where it waits for the silent server. Cancelled sooner,
  // the task might not have started its request.
  std::this_thread::sleep_for(50ms);
  h.cancel();
  ASSERT_TRUE(h.wait_for(5s));
  EXPECT_TRUE(velk::is_cancellation(h.error()));
}

TEST_F(RpcTest, NodeErrorsCarryMessageErrAndLogs) {
  const json data = {
      {"err", {{"InstructionError", {2, {{"Custom", 6000}}}}}},
      {"logs",
       {"Program ComputeBudget111111111111111111111111111111 invoke [1]",
        "Program log: AnchorError occurred. Error Code: InvalidDigest. Error Number: 6000. Error Message: Invalid digest."}},
      {"unitsConsumed", 5000}};
  const std::string msg = "Transaction simulation failed: Error processing Instruction 2: custom program error: 0x1770";
  FakeRpcServer server([&](const FakeRequest& r) { return FakeReply::error(-32002, msg, data, r.json["id"]); });
  auto c = client(server.url());
  auto h = loop_.submit(c->send_transaction(velk::Bytes{1, 2}));
  ASSERT_TRUE(h.wait_for(30s));
  // std::rethrow_exception must not be given a null pointer, so the test has to stop here if no
  // error was stored.
  ASSERT_TRUE(h.error());
  try {
    std::rethrow_exception(h.error());
  } catch (const velk::RpcError& e) {
    const std::string text = e.what();
    EXPECT_EQ(e.code(), -32002);
    EXPECT_EQ(e.node_message(), msg);
    // The node's nested JSON is rendered in short form. The code 0x1770 in the message is the same
    // 6000 in hexadecimal.
    EXPECT_EQ(e.err_text(), "InstructionError(2, Custom(6000))");
    ASSERT_EQ(e.logs().size(), 2u);
    // The full text puts the message first, then the err line, then one line per log indented by
    // two spaces. Other members of data, such as unitsConsumed, are not shown.
    EXPECT_EQ(text, msg + "\nerr: InstructionError(2, Custom(6000))\nlogs:\n  " + data["logs"][0].get<std::string>() +
                        "\n  " + data["logs"][1].get<std::string>());
  } catch (...) {
    FAIL() << "not an RpcError";
  }
  // An error without data is just the node's message.
  FakeRpcServer plain([](const FakeRequest& r) {
    return FakeReply::error(-32003, "Transaction signature verification failure", nullptr, r.json["id"]);
  });
  auto c2 = client(plain.url());
  expect_failure<velk::RpcError>(loop_, c2->send_transaction(velk::Bytes{1}), "Transaction signature verification failure");
}

TEST(RpcErrorRendering, RuntimeNotation) {
  // Array payloads become comma-separated arguments and object payloads a braced list of fields. A
  // string standing as the instruction's error is printed bare, while a string inside a named
  // error is quoted, as in BorshIoError("Unknown"). Null means no error and gives an empty string.
  const std::vector<std::pair<json, std::string>> cases = {
      {"AccountNotFound", "AccountNotFound"},
      {{{"InstructionError", {2, {{"Custom", 6000}}}}}, "InstructionError(2, Custom(6000))"},
      {{{"InstructionError", {0, "ComputationalBudgetExceeded"}}}, "InstructionError(0, ComputationalBudgetExceeded)"},
      {{{"InstructionError", {1, "ProgramFailedToComplete"}}}, "InstructionError(1, ProgramFailedToComplete)"},
      {{{"InstructionError", {0, {{"BorshIoError", "Unknown"}}}}}, "InstructionError(0, BorshIoError(\"Unknown\"))"},
      {{{"InsufficientFundsForRent", {{"account_index", 2}}}}, "InsufficientFundsForRent { account_index: 2 }"},
      {{{"DuplicateInstruction", 3}}, "DuplicateInstruction(3)"},
      {nullptr, ""},
  };
  for (const auto& [err, text] : cases) EXPECT_EQ(velk::render_transaction_error(err), text) << err.dump();
}

TEST_F(RpcTest, ConfirmationWaitPollsUntilConfirmed) {
  int polls = 0;  // server thread only
  FakeRpcServer server([&](const FakeRequest& r) {
    json status = nullptr;
    // The first poll finds the signature unknown, the second only "processed", the third
    // "confirmed". Neither of the first two may end the wait, so exactly three polls are expected.
    if (++polls == 2) status = {{"slot", 1}, {"confirmations", 0}, {"err", nullptr}, {"confirmationStatus", "processed"}};
    if (polls >= 3) status = {{"slot", 1}, {"confirmations", 1}, {"err", nullptr}, {"confirmationStatus", "confirmed"}};
    return FakeReply::result(ctx_value({status}), r.json["id"]);
  });
  RpcOptions opt;
  opt.confirm_poll = 10ms;
  auto c = client(server.url(), opt);
  auto st = run(c->confirm_transaction(kSig, 10s));
  EXPECT_EQ(st.confirmation_status, "confirmed");
  // Reading the counter here is in order because run has returned and no further poll is due.
  EXPECT_EQ(polls, 3);

  FakeRpcServer failed([](const FakeRequest& r) {
    json status = {{"slot", 1}, {"confirmations", 1}, {"err", {{"InstructionError", {0, {{"Custom", 1}}}}}},
                   {"confirmationStatus", "confirmed"}};
    return FakeReply::result(ctx_value({status}), r.json["id"]);
  });
  auto c2 = client(failed.url(), opt);
  // The status says "confirmed", but err is set. A failed transaction must end the wait as a
  // failure, so err counts even once the level is reached.
  expect_failure<velk::Error>(loop_, c2->confirm_transaction(kSig, 10s), "failed: InstructionError(0, Custom(1))");

  FakeRpcServer never(by_method({{"getSignatureStatuses", ctx_value({nullptr})}, {"getBlockHeight", 10}}));
  auto c3 = client(never.url(), opt);
  expect_failure<velk::TimeoutError>(loop_, c3->confirm_transaction(kSig, 200ms), "timed out after 0.2 s");
  // The last argument is the last block height at which the transaction can still land. The node
  // reports height 10, above 9, so the wait gives up as expired instead of using its 10 s.
  expect_failure<velk::Error>(loop_, c3->confirm_transaction(kSig, 10s, 9), "expired");
}

TEST_F(RpcTest, ClosedClientAndClientOutlivingItsLoop) {
  FakeRpcServer server(by_method({{"getBlockHeight", 5}}));
  auto c = client(server.url());
  EXPECT_EQ(run(c->get_block_height()), 5u);
  c->close();
  EXPECT_TRUE(c->closed());
  // After close, calls still return a task, and that task fails with a fixed text. Callers handle
  // it like any other failed call.
  expect_failure<velk::RpcTransportError>(loop_, c->get_block_height(), "RPC client closed");

  // A client that still holds an idle connection when its loop is torn down.
  std::unique_ptr<RpcClient> survivor;
  {
    velk::WorkerLoop other;
    // The client is declared outside the block, so it outlives the loop whose executor its idle
    // connection uses.
    survivor = std::make_unique<RpcClient>(other.executor(), server.url());
    EXPECT_EQ(other.submit(survivor->get_block_height()).get(30s), 5u);
  }
  // Destroying the client now must not need the loop that is already gone. Getting past this line
  // without a crash is the whole check.
  survivor.reset();
  SUCCEED();
}

TEST(RpcUrl, OnlyHttpAndHttpsUrlsAreAccepted) {
  velk::WorkerLoop loop;
  // The rows cover a wrong scheme, no scheme, no host, ports outside 1 to 65535, a user and
  // password in the URL, an unclosed IPv6 bracket and a space in the host. All must fail on
  // construction, before a call is made.
  for (const char* bad : {"ftp://host/", "host:8899", "http://", "http://host:0/", "http://host:99999/",
                          "https://user:pw@host/", "http://[::1/", "http://ho st/"}) {
    EXPECT_THROW(RpcClient(loop.executor(), bad), velk::Error) << bad;
  }
  // These show what may vary: the port and the path can be left out, the scheme can be in
  // capitals, and an IPv6 address needs brackets. No call is run on these clients.
  for (const char* good : {"http://127.0.0.1:8899", "https://api.mainnet-beta.solana.com", "HTTPS://Host/path?x=1",
                           "http://[::1]:8899/"})
    EXPECT_NO_THROW(RpcClient(loop.executor(), good)) << good;
}

// ------------------------------------------------------------------ TLS

class RpcTlsTest : public RpcTest {
 protected:
  // Runs once before the first test of the suite, so all its tests share the two authorities and
  // the file. They must treat them as read-only.
  static void SetUpTestSuite() {
    trusted_ = new velk::test::TestCa(velk::test::make_test_ca("VELK test CA"));
    untrusted_ = new velk::test::TestCa(velk::test::make_test_ca("Unknown CA"));
    // The process id keeps test programs running at the same time from overwriting or removing
    // each other's file.
    ca_file_ = (std::filesystem::temp_directory_path() / ("velk-test-ca-" + std::to_string(::getpid()) + ".pem")).string();
    // The temporary stream is closed at the end of this statement, so the certificate is fully
    // written before a client loads it.
    std::ofstream(ca_file_) << trusted_->cert_pem;
  }
  static void TearDownTestSuite() {
    std::filesystem::remove(ca_file_);
    delete trusted_;
    delete untrusted_;
  }
  // The name goes into the server's certificate, and verification compares it with the host in the
  // client's URL. Tests choose the authority and the name separately to break one check at a time.
  static velk::test::FakeTls tls(const velk::test::TestCa& ca, const std::string& name) {
    auto cert = velk::test::make_test_server_cert(ca, name);
    return {cert.cert_pem, cert.key_pem};
  }
  // Makes trusted_ acceptable through its file. The untrusted authority is never written out, so a
  // client cannot learn of it this way.
  RpcOptions trusting() const {
    RpcOptions o;
    o.extra_ca_file = ca_file_;
    return o;
  }
  // Owned by the suite: null until SetUpTestSuite fills them and deleted after its last test, so
  // they must not be used outside these tests.
  static inline velk::test::TestCa* trusted_ = nullptr;
  static inline velk::test::TestCa* untrusted_ = nullptr;
  static inline std::string ca_file_;
};

TEST_F(RpcTlsTest, VerifiedServerWorksWithKeepAlive) {
  FakeRpcServer server(by_method({{"getBlockHeight", 99}}), tls(*trusted_, "localhost"));
  auto c = client(server.url("localhost"), trusting());
  EXPECT_EQ(run(c->get_block_height()), 99u);
  EXPECT_EQ(run(c->get_block_height()), 99u);
  // Both calls share one connection, so the second needs no new TLS handshake.
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(RpcTlsTest, UntrustedCertificateFails) {
  // The host name is right here and only the issuer is unknown, so the failure can come only from
  // checking the chain.
  FakeRpcServer server(by_method({{"getBlockHeight", 99}}), tls(*untrusted_, "localhost"));
  auto c = client(server.url("localhost"), trusting());
  expect_failure<velk::RpcTransportError>(loop_, c->get_block_height(),
                                          "certificate verify failed (SSL routines): self-signed certificate in certificate chain");
  // The server must not have received a request: the certificate is checked before anything of the
  // call, such as a key in the URL, is sent.
  EXPECT_TRUE(server.requests().empty());

  // Nor does the system store know the test CA.
  FakeRpcServer known_ca(by_method({{"getBlockHeight", 99}}), tls(*trusted_, "localhost"));
  // Made with default options, so the extra authority is absent although the server's certificate
  // is the one accepted above.
  auto plain = client(known_ca.url("localhost"));
  expect_failure<velk::RpcTransportError>(loop_, plain->get_block_height(), "certificate verify failed");
  EXPECT_TRUE(known_ca.requests().empty());
}

TEST_F(RpcTlsTest, WrongHostNameFails) {
  // The issuer is trusted this time and only the name differs from localhost, so a valid chain
  // alone must not be enough.
  FakeRpcServer server(by_method({{"getBlockHeight", 99}}), tls(*trusted_, "rpc.example.org"));
  auto c = client(server.url("localhost"), trusting());
  expect_failure<velk::RpcTransportError>(loop_, c->get_block_height(),
                                          "certificate verify failed (SSL routines): certificate does not match host name localhost");
  EXPECT_TRUE(server.requests().empty());
}

TEST(RpcTlsSetup, MissingCaFileIsAClearFailure) {
  velk::WorkerLoop loop;
  RpcOptions o;
  o.extra_ca_file = "/nonexistent/ca.pem";
  // The file is loaded while the client is being constructed, so a wrong path shows up at once and
  // not at the first call. No request is made to the address.
  EXPECT_THROW(RpcClient(loop.executor(), "https://localhost:1/", o), velk::Error);
}
