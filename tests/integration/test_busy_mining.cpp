// Mining against a busy cluster: lost sends, a fee market with a floor, the
// automatic price and the fee each claim paid, read back.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/flows/fees_auto.h"
#include "mining_fixture.h"

namespace velk::testing {
namespace {

class BusyMiningTest : public MiningTest {
 protected:
  void ready() {
    connect_new_wallet();
    acc_ = prepare(session_);
    reporter_->clear();
  }
  nlohmann::json busy_stats() { return cluster_->call("velkTest_busyStats"); }
  std::uint64_t balance() { return lamports(wallet_.pubkey()); }
  // Claims that landed, one "💸 Fee paid" line each once their reads are done.
  bool fee_reads_done(std::uint64_t landed) {
    return wait_for([&] { return reporter_->count("💸 Fee paid: ") >= static_cast<int>(landed); }, 30s);
  }
  // The claims' sends the cluster saw: their prices.
  std::vector<std::uint64_t> sent_prices() {
    std::vector<std::uint64_t> out;
    const auto stats = busy_stats();
    for (const auto& e : stats.at("sendLog")) out.push_back(e.at("price").get<std::uint64_t>());
    return out;
  }

  ClaimAccounts acc_;
};

// The automatic price over the State's recent fees, its cap, the re-read
// pace and a price applied by hand.
TEST_F(BusyMiningTest, TheClaimsPriceFollowsTheModeTheMarketAndTheCap) {
  ready();
  const std::vector<std::uint64_t> samples = {9000, 9500, 10000, 10500, 11000, 12000, 15000, 20000};
  cluster_->call("velkTest_feeMarket", {{{"samples", samples}, {"floor", 0}}});
  struct Case {
    const char* name;
    FeeMode mode;
    std::uint64_t manual, cap, price;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"fixed", FeeMode::Fixed, 0, 100'000, 50, "⚙️ Compute budget → limit 200,000 CUs, price 50 μ"},
      {"low", FeeMode::Low, 0, 100'000, 9500,
       "⚙️ Compute budget → limit 200,000 CUs, price 9,500 μ (automatic, low; ≤ 0.0000069 SOL)"},
      {"medium", FeeMode::Medium, 0, 100'000, 10'500,
       "⚙️ Compute budget → limit 200,000 CUs, price 10,500 μ (automatic, medium; ≤ 0.0000071 SOL)"},
      {"high, capped", FeeMode::High, 0, 12'000, 12'000,
       "⚙️ Compute budget → limit 200,000 CUs, price 12,000 μ (automatic, high; ≤ 0.0000074 SOL)"},
      {"a manual price wins", FeeMode::High, 777, 100'000, 777, "⚙️ Compute budget → limit 200,000 CUs, price 777 μ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reporter_->clear();
    cluster_->call("velkTest_resetStats");
    const int queries_before = static_cast<int>(busy_stats().at("feeQueries").size());
    state_->fee_mode = static_cast<int>(c.mode);
    state_->user_cu_price_micro = c.manual;
    state_->cu_price_cap = c.cap;
    const std::uint64_t before = balance();
    ASSERT_EQ(claim(session_, acc_, solve(wallet_.pubkey())), ClaimOutcome::Done);
    EXPECT_TRUE(reporter_->has("🟢 Confirmed: ")) << reporter_->dump();
    EXPECT_EQ(reporter_->count(c.line), 1) << reporter_->dump();
    ASSERT_FALSE(sent_prices().empty());
    EXPECT_EQ(sent_prices().back(), c.price);
    // The fee read back is what the wallet paid, to the lamport.
    ASSERT_TRUE(fee_reads_done(1)) << reporter_->dump();
    EXPECT_EQ(before - balance(), max_fee_lamports(200'000, c.price));
    EXPECT_EQ(reporter_->level_of("💸 Fee paid: " + sol_text(max_fee_lamports(200'000, c.price)) + " SOL"), "INFO")
        << reporter_->dump();
    const auto queries = busy_stats().at("feeQueries");
    if (c.mode != FeeMode::Fixed && c.manual == 0 && static_cast<int>(queries.size()) > queries_before) {
      // The State is the account asked about: no transaction write-locks the program id.
      EXPECT_EQ(queries.back(), nlohmann::json::array({acc_.state.to_base58()}));
    }
  }
  // Four automatic claims within seconds: one read of the recent fees served them all.
  EXPECT_EQ(busy_stats().at("feeQueries").size(), 1u);
  state_->user_cu_price_micro = 0;
  state_->fee_mode = 0;
}

// A run with a given share of sends lost and a fee market: the share of
// found solutions accepted, what the sends were priced and the SOL the
// wallet lost against the fees read back. Figures go to standard output.
struct RunFigures {
  std::uint64_t found = 0, accepted = 0, failed = 0, stale = 0, sends = 0, lost = 0;
  std::uint64_t fee_lamports = 0, sol_drop = 0, max_price = 0;
  double seconds = 0;
};

class BusyRunTest : public BusyMiningTest {
 protected:
  RunFigures mine_until_found(std::uint64_t solutions) {
    const std::uint64_t before = balance();
    const auto start = std::chrono::steady_clock::now();
    start_run();
    EXPECT_TRUE(wait_for([&] { return state_->counters.found.load() >= solutions; }, 300s)) << reporter_->dump();
    // The last claim ends on its own: a stop would cancel it in the middle.
    EXPECT_TRUE(wait_for([&] { return !state_->in_flight.load(); }, 120s));
    state_->current_run = 0;
    stop_run();
    RunFigures f;
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto& c = state_->counters;
    f.found = c.found.load();
    f.accepted = c.accepted.load();
    f.failed = c.failed.load();
    f.stale = c.stale.load();
    EXPECT_TRUE(fee_reads_done(f.accepted + f.failed)) << reporter_->dump();
    f.fee_lamports = c.fee_lamports.load();
    f.sol_drop = before - balance();
    const auto stats = busy_stats();
    f.sends = stats.at("sends").get<std::uint64_t>();
    f.lost = stats.at("dropped").get<std::uint64_t>() + stats.at("droppedBelowFloor").get<std::uint64_t>();
    for (auto p : sent_prices()) f.max_price = std::max(f.max_price, p);
    return f;
  }
  static void print(const char* what, const RunFigures& f) {
    std::printf("[figures] %s: %llu found, %llu accepted (%.1f %%), %llu failed, %llu stale; %llu sends, %llu lost; "
                "fees read %llu lamports, SOL drop %llu lamports; highest price %llu; %.1f s\n",
                what, (unsigned long long)f.found, (unsigned long long)f.accepted,
                f.found ? 100.0 * static_cast<double>(f.accepted) / static_cast<double>(f.found) : 0.0,
                (unsigned long long)f.failed, (unsigned long long)f.stale, (unsigned long long)f.sends,
                (unsigned long long)f.lost, (unsigned long long)f.fee_lamports, (unsigned long long)f.sol_drop,
                (unsigned long long)f.max_price, f.seconds);
  }
};

TEST_F(BusyRunTest, HalfOfAllSendsLost) {
  ready();
  cluster_->call("velkTest_dropSends", {{{"rate", 0.5}, {"seed", 18}}});
  cluster_->call("velkTest_resetStats");
  const RunFigures f = mine_until_found(20);
  print("half of all sends lost", f);
  EXPECT_GE(f.accepted * 100, f.found * 95);
  EXPECT_GT(f.lost, 0u);
  EXPECT_EQ(f.fee_lamports, f.sol_drop);  // every fee read back, to the lamport
}

TEST_F(BusyRunTest, AutomaticMediumAboveAFloorOf10000) {
  ready();
  const std::vector<std::uint64_t> samples = {8000, 9000, 9500, 10000, 10500, 11000, 12000, 15000, 20000};
  cluster_->call("velkTest_feeMarket", {{{"samples", samples}, {"floor", 10'000}}});
  cluster_->call("velkTest_resetStats");
  state_->fee_mode = static_cast<int>(FeeMode::Medium);
  state_->cu_price_cap = DEFAULT_CU_PRICE_CAP;
  const RunFigures f = mine_until_found(20);
  print("automatic medium, floor 10,000", f);
  EXPECT_GE(f.accepted * 100, f.found * 95);
  EXPECT_LE(f.max_price, DEFAULT_CU_PRICE_CAP);
  EXPECT_GE(f.max_price, 10'000u);
  EXPECT_EQ(f.fee_lamports, f.sol_drop);
  EXPECT_LE(f.fee_lamports, f.accepted * max_fee_lamports(200'000, DEFAULT_CU_PRICE_CAP));
  state_->fee_mode = 0;
}

}  // namespace
}  // namespace velk::testing
