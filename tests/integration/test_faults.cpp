// Faults injected by the test cluster: each one ends in a clear failure
// within the call's time limit, and the client works again afterwards.
#include <chrono>
#include <string>
#include <vector>

#include "chain_fixture.h"
#include "core/chain/send.h"
#include "core/solana/programs.h"

namespace velk::testing {
namespace {

using FaultTest = ChainTest;

struct FaultCase {
  const char* name;
  nlohmann::json rule;
  std::vector<const char*> expected;  // substrings of the failure text (any one)
};

TEST_F(FaultTest, EveryFaultFailsClearlyWithinTheCallLimit) {
  const std::vector<FaultCase> cases{
      {"HTTP 429 that persists", {{"kind", "http"}, {"status", 429}, {"count", -1}, {"retryAfter", 0}}, {"429"}},
      {"HTTP 500", {{"kind", "http"}, {"status", 500}}, {"500"}},
      {"HTTP 503 that persists", {{"kind", "http"}, {"status", 503}, {"count", -1}}, {"503"}},
      // Every connection dropped: a dropped keep-alive connection alone is retried once.
      {"dropped connections", {{"kind", "drop"}, {"count", -1}}, {""}},
      {"no answer", {{"kind", "hang"}}, {"timed out"}},
      {"answer later than the limit", {{"kind", "delay"}, {"ms", 5000}}, {"timed out"}},
      {"truncated JSON", {{"kind", "garbage"}}, {""}},
      {"JSON-RPC error", {{"kind", "rpcError"}, {"code", -32005}, {"message", "Node is behind by 42 slots"}},
       {"Node is behind by 42 slots"}},
  };
  auto client = make_client(2s);
  const Pubkey someone = Keypair::generate().pubkey();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json rule = c.rule;
    rule["method"] = "getBalance";
    cluster_->fault(rule);
    const auto start = std::chrono::steady_clock::now();
    std::string err;
    bool timeout = false;
    try {
      run(client->get_balance(someone), 60s);
      ADD_FAILURE() << "no failure";
    } catch (const TimeoutError& e) {
      timeout = true;
      err = e.what();
    } catch (const std::exception& e) {
      err = e.what();
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(err.empty());
    EXPECT_LT(took, 20s) << "limit 2 s";
    for (const char* e : c.expected) EXPECT_NE(err.find(e), std::string::npos) << err;
    if (std::string(c.expected[0]) == "timed out") {
      EXPECT_TRUE(timeout) << err;
    }
    cluster_->clear_faults();
    EXPECT_EQ(run(client->get_balance(someone)), 0u) << "client unusable after the fault";
  }
}

TEST_F(FaultTest, ATransientRateLimitIsRetried) {
  const Keypair wallet = funded_wallet(1'000'000);
  cluster_->fault({{"method", "getBalance"}, {"kind", "http"}, {"status", 429}, {"count", 1}, {"retryAfter", 0}});
  EXPECT_EQ(run(client_->get_balance(wallet.pubkey())), 1'000'000u);
  EXPECT_EQ(cluster_->requests("getBalance"), 2);
}

// The node lands the transaction and its kept-alive connection drops before
// the answer: the client's copy on a fresh connection is refused as already
// processed, and the send succeeds with the transaction's signature.
TEST_F(FaultTest, ASendThatLandedBeforeItsConnectionDroppedSucceeds) {
  const Keypair wallet = funded_wallet();
  const Keypair recipient = Keypair::generate();
  cluster_->reset_stats();
  cluster_->fault({{"method", "sendTransaction"}, {"kind", "processThenDrop"}});
  const SendOutcome sent =
      run(send_and_confirm(ctx(wallet), {system_transfer(wallet.pubkey(), recipient.pubkey(), 1'000'000)}));
  EXPECT_TRUE(sent.confirmed);
  EXPECT_EQ(cluster_->requests("sendTransaction"), 2);
  EXPECT_EQ(lamports(recipient.pubkey()), 1'000'000u);  // landed once
  const auto status = run(client_->get_signature_status(sent.signature));
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->succeeded());
}

TEST_F(FaultTest, SendFaultsEndTheRecipeWithAFailure) {
  const Keypair wallet = funded_wallet();
  auto client = make_client(2s);
  const ChainContext c{*client, wallet, log_.sink()};
  for (const char* method : {"getLatestBlockhash", "sendTransaction"}) {
    SCOPED_TRACE(method);
    cluster_->fault({{"method", method}, {"kind", "hang"}});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(run(send_and_confirm(c, {system_transfer(wallet.pubkey(), wallet.pubkey(), 1)}), 60s), TimeoutError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    cluster_->clear_faults();
  }
  EXPECT_TRUE(run(send_and_confirm(c, {system_transfer(wallet.pubkey(), wallet.pubkey(), 2)})).confirmed);
}

}  // namespace
}  // namespace velk::testing
