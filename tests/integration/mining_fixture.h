#pragma once
// Mining runs and single claims against the local cluster, headless: the
// search and the refresh loop run on the worker loop as the start procedure
// would run them, and the recorder takes what they report.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/flows/claim.h"
#include "core/flows/mining.h"
#include "core/flows/search_reading.h"
#include "core/pow/pow.h"
#include "flow_fixture.h"

namespace velk::testing {

class MiningTest : public FlowTest {
 protected:
  void SetUp() override {
    FlowTest::SetUp();
    config().refresh_every = std::chrono::milliseconds(200);
    config().state_wait_poll = std::chrono::milliseconds(20);
    config().claim_low_balance_pause = std::chrono::milliseconds(200);
    config().claim_unlanded_pause = std::chrono::milliseconds(200);
    config().claim_unlanded_pause_max = std::chrono::milliseconds(800);
  }

  void TearDown() override {
    stop_run();
    FlowTest::TearDown();
  }

  // What the start procedure does for a run: fresh counters, a new run id,
  // the search submitted.
  void start_run() {
    state_->counters.reset();
    state_->in_flight = false;
    state_->set_last_submitted_challenge(std::nullopt);
    state_->hashing_start = 0.0;
    run_id_ = ++last_run_id_;
    state_->current_run = run_id_;
    search_ = loop_->submit(_mine_loop(env(), run_id_));
  }

  // What the stop procedure does to the tasks of a run.
  void stop_run() {
    state_->current_run = 0;
    if (auto refresh = state_->take_refresh_future()) refresh->cancel();
    if (search_) {
      search_->cancel();
      search_->wait_for(std::chrono::seconds(60));
    }
    search_.reset();
  }

  bool search_ended(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return search_ && search_->wait_for(limit);
  }

  // The State as the cluster's control reports it.
  nlohmann::json chain_state() { return cluster_->call("velkTest_getState"); }
  void set_difficulty(std::uint64_t d) { cluster_->call("velkTest_setDifficulty", {d}); }

  struct Solution {
    std::uint64_t nonce = 0;
    Hash32 digest{};
  };
  // A nonce (counting up from `from`) whose digest for `miner` under the
  // current State meets `difficulty` (the State's own when 0).
  Solution solve(const Pubkey& miner, std::uint64_t difficulty = 0) {
    return search_nonce(miner, difficulty, true);
  }
  // A nonce whose digest does not meet `difficulty` (the State's own when 0,
  // which is the one the program checks): a true digest of a non-solution.
  Solution non_solution(const Pubkey& miner, std::uint64_t difficulty = 0) {
    return search_nonce(miner, difficulty, false);
  }

  // The claim's accounts as the search's set-up prepares them.
  ClaimAccounts prepare(const std::shared_ptr<const ChainSession>& session) {
    return run(prepare_claim_accounts(env(), session));
  }
  ClaimOutcome claim(const std::shared_ptr<const ChainSession>& session, const ClaimAccounts& acc, const Solution& s) {
    state_->in_flight = true;
    return run(_claim_reward(env(), session, acc, s.nonce, s.digest));
  }

  // The reward of the next claim in VELK base units (reward_fp exceeds 64 bits).
  std::uint64_t reward_units() {
    return static_cast<std::uint64_t>(parse_u128(chain_state().at("rewardFp").get<std::string>()) /
                                      static_cast<u128>(1'000'000'000'000ULL));
  }

  std::optional<TaskHandle<void>> search_;
  std::uint64_t run_id_ = 0;
  std::uint64_t last_run_id_ = 0;

 private:
  Solution search_nonce(const Pubkey& miner, std::uint64_t difficulty, bool meeting) {
    const auto s = chain_state();
    const PowContext ctx(from_hex(s.at("challenge").get<std::string>()), miner.view(),
                         std::stoull(s.at("blockCount").get<std::string>()));
    const PowTarget target =
        pow_target_for(difficulty ? u128(difficulty) : parse_u128(s.at("difficulty").get<std::string>()));
    for (std::uint64_t n = 0;; ++n) {
      const Hash32 h = ctx.digest(n);
      if (target.accepts(h) == meeting) return {n, h};
    }
  }

};

}  // namespace velk::testing
