#include "core/async/step.h"
#include "core/flows/claim.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/util/text.h"
#include "core/anchor/velk_program.h"
#include "core/chain/ata.h"
#include "core/chain/confirm.h"
#include "core/chain/send.h"
#include "core/flows/balances.h"
#include "core/flows/claim_send.h"
#include "core/flows/mining_text.h"
#include "core/flows/registration.h"
#include "core/solana/programs.h"

namespace velk {
namespace {


// Outside the coroutine: GCC 12 cannot keep braced lists in a coroutine frame.
Instruction claim_reward_ix(const ClaimAccounts& a, const Pubkey& miner, const Pubkey& miner_data,
                            const Pubkey& referrer_token, std::uint64_t nonce, const Hash32& digest) {
  ojson args = ojson::object();
  args["nonce"] = nonce;
  args["digest"] = ojson::binary(std::vector<std::uint8_t>(digest.begin(), digest.end()));
  return a.program->instruction("claim_reward", args,
                                NamedAccounts{{"miner", miner},
                                              {"state", a.state},
                                              {"miner_token", a.miner_token},
                                              {"distributor_token", a.distributor_token},
                                              {"distributor_authority", a.distributor},
                                              {"miner_data", miner_data},
                                              {"referrer_token", referrer_token},
                                              {"token_program", token_program_id()},
                                              {"system_program", system_program_id()}});
}


// The balance refresh after an accepted claim; a time-out only ends it.
Awaitable<void> bounded_balance_refresh(FlowEnv env) {
  // By now the claim is counted as accepted. A time-out that escaped would reach count_failure and
  // count the same claim as failed too.
  try {
    co_await with_timeout(update_balances_only(env), env.config->claim_balance_limit, "Balance refresh");
  } catch (const TimeoutError&) {
  }
}

}  // namespace

ClaimFailure classify_claim_failure(std::string_view e) {
  // Tested first, so a text that names both a stale share and a used-up budget counts as stale and
  // leaves the CU limit alone.
  if (contains(e, "Custom(6000)") || contains(e, "Invalid digest") || contains(e, "Custom(6001)") || contains(e, "InvalidDifficulty"))
    return ClaimFailure::Stale;
  if (contains(e, "exceeded CUs") || contains(e, "ComputationalBudgetExceeded") ||
      (contains(e, "ProgramFailedToComplete") && contains(e, "exceeded CUs")))
    return ClaimFailure::ComputeBudget;
  return ClaimFailure::Other;
}

std::uint64_t escalated_cu_limit(std::uint64_t current) {
  // Comparing with half the maximum before doubling keeps 2 * current from overflowing. From
  // 200,000 the steps are 400,000, 800,000 and 1,000,000; a setting of 1,400,000 is already above
  // the cap and stays, thanks to the outer max.
  const std::uint64_t doubled = current >= MAX_ESCALATED_CU_LIMIT / 2 ? MAX_ESCALATED_CU_LIMIT : 2 * current;
  return std::max(current, std::min(doubled, MAX_ESCALATED_CU_LIMIT));
}

SteadyDuration unlanded_claim_pause(std::uint64_t in_row, SteadyDuration first, SteadyDuration most) {
  if (in_row < 2 || first <= SteadyDuration::zero()) return SteadyDuration::zero();
  SteadyDuration pause = first;
  for (std::uint64_t i = 2; i < in_row && pause < most; ++i) pause *= 2;
  return std::min(pause, most);
}

void request_stats_refresh(const FlowEnv& env) {
  auto& pending = env.state->stats_refresh_pending;
  // The relaxed load is a cheap first look that spares the exchange while a refresh is queued. The
  // exchange decides: of several threads that saw false, just one gets the old false back and
  // posts the event.
  if (!pending.load(std::memory_order_relaxed) && !pending.exchange(true)) env.event(UiEvent::RefreshStats);
}

namespace {

// GCC 12 takes Asio's frame allocator (aligned_alloc, freed by its own
// delete) for a mismatch once this frame passes a size; a false alarm.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// A claim from the balance check to the counters; failures go to the caller. `limit_setting`
// receives user_cu_limit as the budget step read it, `landing` what became of
// the transactions (and carries their history row). The references live in the
// caller's frame, which awaits this one.
Awaitable<ClaimOutcome> claim_steps(FlowEnv env, std::shared_ptr<const ChainSession> session, const ClaimAccounts& accounts,
                                    std::uint64_t nonce, Hash32 digest, const std::optional<Bytes>& challenge,
                                    std::optional<std::uint64_t>& limit_setting, ClaimLanding& landing) {
  TxNote& note = *landing.note;
  AppState& st = *env.state;
  const FlowConfig& cfg = *env.config;
  const auto call_limit = cfg.claim_call_limit;
  const std::uint64_t lamports =
      co_await with_timeout(session->client->get_balance(session->pubkey), call_limit, "Balance check");
  if (lamports < CLAIM_MIN_LAMPORTS) co_return ClaimOutcome::InsufficientBalance;

  Pubkey referrer_token = accounts.miner_token;
  const ReferrerState ref = st.referrer.get();
  if (ref.onchain_referrer) {
    const Pubkey made = co_await _ensure_ata(session->ctx(env.sink(), &note), *ref.onchain_referrer, cfg.mint, cfg.ata);
    referrer_token = made;
  }
  const Pubkey miner_data = get_miner_data_pda(accounts.program->program_id(), session->pubkey);
  Instruction claim = claim_reward_ix(accounts, session->pubkey, miner_data, referrer_token, nonce, digest);

  const std::uint64_t limit_raw = st.user_cu_limit.load();
  limit_setting = limit_raw;
  const std::uint64_t limit = limit_raw != 0 ? limit_raw : DEFAULT_CU_LIMIT;
  note.amounts(static_cast<std::uint64_t>(std::min<u128>(st.mining.cur_reward, UINT64_MAX)), std::nullopt);

  co_await send_claim(env, session, accounts, std::move(claim), limit, challenge, landing);
  note.outcome(landing.confirmed ? TxOutcome::Confirmed : TxOutcome::NotConfirmed);
  if (!landing.confirmed) {
    st.counters.failed.fetch_add(1);
    env.log("⚠️ Tx likely expired or not landed in time", "ERROR");
  } else {
    st.counters.accepted.fetch_add(1);
    env.log("🟢 Confirmed: " + landing.signature, "INFO");
    st.state_read_wanted = true;
    co_await bounded_balance_refresh(env);
  }
  co_return ClaimOutcome::Done;
}
#pragma GCC diagnostic pop

// Counts and logs a failed claim by its text.
void count_failure(const FlowEnv& env, const std::string& text, std::optional<std::uint64_t> limit_setting,
                   TxNote& note) {
  AppState& st = *env.state;
  const ClaimFailure kind = classify_claim_failure(text);
  note.outcome(kind == ClaimFailure::Stale ? TxOutcome::Stale : TxOutcome::Failed, text);
  switch (kind) {
    case ClaimFailure::Stale:
      st.counters.stale.fetch_add(1);
      env.log("🔁 Stale share (challenge/difficulty changed); continuing", "INFO");
      return;
    case ClaimFailure::ComputeBudget: {
      // A failure before the budget step escalates from the setting as it is now.
      std::uint64_t setting = limit_setting ? *limit_setting : st.user_cu_limit.load();
      const std::uint64_t current = setting != 0 ? setting : DEFAULT_CU_LIMIT;
      const std::uint64_t next = escalated_cu_limit(current);
      // Only over the value this claim used: a limit the user applied meanwhile stays.
      if (next > current && st.user_cu_limit.compare_exchange_strong(setting, next))
        env.log("⚠️ CU limit increased to " + with_commas(next) + " for next attempt.", "WARN");
      st.counters.failed.fetch_add(1);
      return;
    }
    case ClaimFailure::Other:
      st.counters.failed.fetch_add(1);
      env.log("❌ claim send error: " + text, "ERROR");
      return;
  }
}

}  // namespace

Awaitable<ClaimAccounts> prepare_claim_accounts(FlowEnv env, std::shared_ptr<const ChainSession> session,
                                                std::string* step) {
  auto at = [step](const char* what) {
    if (step) *step = what;
  };
  const FlowConfig& cfg = *env.config;
  ClaimAccounts acc;
  at("set-up: program load");
  acc.program = load_program_for(env, *session);
  at("set-up: registration");
  co_await _ensure_registered(env, session, acc.program);
  acc.distributor = get_distributor_pda(acc.program->program_id());
  at("set-up: the wallet's VELK token account");
  TxNote note = env.note(*session, TxKind::TokenAccount);
  const Pubkey miner_token = co_await _ensure_ata(session->ctx(env.sink(), &note), session->pubkey, cfg.mint, cfg.ata);
  acc.miner_token = miner_token;
  at("set-up: the distributor's VELK token account");
  const Pubkey distributor_token =
      co_await _ensure_ata(session->ctx(env.sink(), &note), acc.distributor, cfg.mint, cfg.ata);
  acc.distributor_token = distributor_token;
  acc.state = get_state_pda(acc.program->program_id());
  co_return acc;
}

Awaitable<ClaimOutcome> _claim_reward(FlowEnv env, std::shared_ptr<const ChainSession> session, ClaimAccounts accounts,
                                      std::uint64_t nonce, Hash32 digest) {
  AppState& st = *env.state;
  // The search marked the solution's challenge just before; tests may claim unmarked.
  std::optional<Bytes> challenge = st.last_submitted_challenge();
  if (!challenge) challenge = st.mining.cur_challenge;
  std::optional<std::uint64_t> limit_setting;
  ClaimLanding landing;
  ClaimOutcome outcome = ClaimOutcome::Done;
  TxNote note = env.note(*session, TxKind::Claim);
  landing.note = &note;
  const auto steps =
      co_await run_step(claim_steps(env, session, accounts, nonce, digest, challenge, limit_setting, landing));
  if (steps.ok()) outcome = steps.value();
  bool stale = false;
  if (!steps.ok()) {
    const std::string text = steps.error();
    stale = classify_claim_failure(text) == ClaimFailure::Stale;
    count_failure(env, text, limit_setting, note);
  }
  // A claim that never landed leaves the challenge claimable: on a cluster
  // where nobody else mines, nothing else would ever move it on.
  const bool low_balance = steps.ok() && outcome == ClaimOutcome::InsufficientBalance;
  if (!landing.landed && !stale && challenge) st.release_submitted_challenge(*challenge);
  SteadyDuration pause = SteadyDuration::zero();
  if (landing.landed) {
    st.counters.unlanded_in_row = 0;
  } else if (!stale && !low_balance) {
    // Released at once, the next solution would be claimed at once too: with
    // the node down and solutions quick, one failed claim after another.
    const std::uint64_t in_row = st.counters.unlanded_in_row.fetch_add(1) + 1;
    pause = unlanded_claim_pause(in_row, env.config->claim_unlanded_pause, env.config->claim_unlanded_pause_max);
    if (pause > SteadyDuration::zero())
      env.log("⏳ " + std::to_string(in_row) + " claims in a row did not land; next claim in " +
                  format_duration(pause),
              "WARN");
  }
  if (low_balance) {
    st.counters.failed.fetch_add(1);
    env.log("❌ Insufficient SOL for fees", "ERROR");
    request_stats_refresh(env);
    st.in_flight = false;
    co_await sleep_for(env.config->claim_low_balance_pause);
    co_return ClaimOutcome::InsufficientBalance;
  }
  request_stats_refresh(env);
  st.in_flight = false;
  if (pause > SteadyDuration::zero()) co_await sleep_for(pause);
  co_return ClaimOutcome::Done;
}

}  // namespace velk
