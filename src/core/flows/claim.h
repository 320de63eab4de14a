#pragma once
// The reward claim: one solution submitted as claim_reward behind both
// compute-budget instructions, confirmed and counted in the share counters.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/anchor/program.h"
#include "core/crypto/sha256.h"
#include "core/flows/flow_env.h"

namespace velk {

inline constexpr std::uint64_t CLAIM_MIN_LAMPORTS = 5'000'000;
inline constexpr std::uint64_t DEFAULT_CU_LIMIT = 200'000;
inline constexpr std::uint64_t DEFAULT_CU_PRICE_MICRO = 50;
inline constexpr std::uint64_t MAX_ESCALATED_CU_LIMIT = 1'000'000;

// What the search's set-up prepared for its claims.
struct ClaimAccounts {
  std::shared_ptr<AnchorProgram> program;
  Pubkey state;              // the state address
  Pubkey distributor;        // the distributor address
  Pubkey miner_token;        // the wallet's VELK token account
  Pubkey distributor_token;  // the distributor's VELK token account
};

// The search's set-up: reloads the program client, registers the
// wallet when needed and makes sure of the wallet's and the distributor's
// VELK token accounts (created, paid by the wallet, when missing). `step`,
// when given, names the step under way (for the search's crash trace); it
// must outlive the returned task.
Awaitable<ClaimAccounts> prepare_claim_accounts(FlowEnv env, std::shared_ptr<const ChainSession> session,
                                                std::string* step = nullptr);

enum class ClaimOutcome {
  Done,                 // the search yields and goes on
  InsufficientBalance,  // the search goes on at once (the claim paused already)
};

enum class ClaimFailure { Stale, ComputeBudget, Other };

// Sorts a failed claim by its text, in this order: stale share ("Custom(6000)",
// "Invalid digest", "Custom(6001)", "InvalidDifficulty"), compute budget
// exhausted ("exceeded CUs", "ComputationalBudgetExceeded", or
// "ProgramFailedToComplete" with "exceeded CUs"; every claim's logs name the
// Compute Budget program, so its bare name proves nothing), anything else.
ClaimFailure classify_claim_failure(std::string_view text);

// The limit after a compute-budget failure under `current`:
// max(current, min(2 × current, 1,000,000)), so a limit never goes down.
std::uint64_t escalated_cu_limit(std::uint64_t current);

// The pause of the search after the `in_row`-th claim in a row that never
// landed: none after the first (one lost send is no outage), then `first`,
// doubling with each further one, never above `most`.
SteadyDuration unlanded_claim_pause(std::uint64_t in_row, SteadyDuration first, SteadyDuration most);

// Asks the GUI thread for one statistics refresh unless one is already queued.
void request_stats_refresh(const FlowEnv& env);

// The claim of one solution; starts with in_flight true and ends with it
// false. Each chain call has its own limit and the confirmation ends at the
// blockhash's expiry or claim_confirm_limit. Failures are sorted and counted
// here; only the cancellation of the task goes on to the caller. After
// claims in a row that never landed (a node that refuses them all) it waits
// unlanded_claim_pause before giving the search back, logging
// "⏳ {n} claims in a row did not land; next claim in {time}" (WARN); a
// claim that landed ends the row.
Awaitable<ClaimOutcome> _claim_reward(FlowEnv env, std::shared_ptr<const ChainSession> session, ClaimAccounts accounts,
                                      std::uint64_t nonce, Hash32 digest);

}  // namespace velk
