#include "core/flows/claim_send.h"

#include <utility>

#include "core/anchor/velk_program.h"
#include "core/chain/rebroadcast.h"
#include "core/chain/send.h"
#include "core/flows/fees_auto.h"
#include "core/flows/fees_paid.h"
#include "core/solana/programs.h"

namespace velk {
namespace {

using Clock = std::chrono::steady_clock;

// The wait of one transaction, cut at the claim's bound (a time-out is no verdict).
Awaitable<Landing> bounded_landing(ChainContext ctx, SentTransaction sent, ConfirmTiming timing,
                                   SteadyDuration limit) {
  try {
    Landing l = co_await with_timeout(confirm_sent_landing(ctx, std::move(sent), timing), limit, "Confirmation");
    co_return l;
  } catch (const TimeoutError&) {
  }
  co_return Landing{};
}

// Whether the chain still asks for `challenge`; a failed read says no.
Awaitable<bool> challenge_current(const ClaimAccounts& accounts, const Bytes& challenge, SteadyDuration limit) {
  try {
    const ojson record = co_await with_timeout(accounts.program->fetch("State", accounts.state), limit, "State read");
    co_return velk_state_from_json(record).challenge_number == challenge;
  } catch (...) {
    if (is_cancellation(std::current_exception())) throw;
  }
  co_return false;
}

// Outside the coroutine: GCC 12 cannot keep braced lists in a coroutine frame.
std::vector<Instruction> claim_message(std::uint64_t limit, std::uint64_t price, const Instruction& claim) {
  std::vector<Instruction> ixs;
  ixs.push_back(set_compute_unit_limit(limit));
  ixs.push_back(set_compute_unit_price(price));
  ixs.push_back(claim);
  return ixs;
}

// The accounts a claim write-locks that other claims contend for: the State
// (never the program id, which no transaction write-locks).
std::vector<Pubkey> writable_hot_accounts(const ClaimAccounts& accounts) {
  std::vector<Pubkey> out;
  out.push_back(accounts.state);
  return out;
}

// The claim's message at the price chosen now, logged with the budget line.
Awaitable<std::vector<Instruction>> priced_claim(const FlowEnv& env, const std::shared_ptr<const ChainSession>& session,
                                                 const ClaimAccounts& accounts, const Instruction& claim,
                                                 std::uint64_t limit, std::uint64_t& chosen) {
  const ChosenPrice price =
      co_await choose_cu_price(env, session, writable_hot_accounts(accounts), DEFAULT_CU_PRICE_MICRO);
  chosen = price.price;
  env.log(compute_budget_line(limit, price), "INFO");
  co_return claim_message(limit, price.price, claim);
}

}  // namespace

Awaitable<void> send_claim(FlowEnv env, std::shared_ptr<const ChainSession> session, const ClaimAccounts& accounts,
                           Instruction claim, std::uint64_t limit, std::optional<Bytes> challenge, ClaimLanding& out) {
  AppState& st = *env.state;
  const FlowConfig& cfg = *env.config;
  const auto call_limit = cfg.claim_call_limit;
  const ChainContext ctx = session->ctx(env.sink(), out.note);
  const auto deadline = Clock::now() + cfg.claim_confirm_limit;
  for (;;) {
    const std::vector<Instruction> instructions = co_await priced_claim(env, session, accounts, claim, limit, out.price);
    if (out.note) out.note->budget(limit, out.price);
    LatestBlockhash blockhash =
        co_await with_timeout(session->client->get_latest_blockhash(), call_limit, "getLatestBlockhash");
    SignedTransaction tx = sign_instructions(ctx, instructions, blockhash);
    const std::string signature =
        co_await with_timeout(send_signed(ctx, tx.signature, tx.wire), call_limit, "claim_reward send");
    out.signature = signature;
    if (!out.submitted) {
      out.submitted = true;
      st.counters.submitted.fetch_add(1);
      request_stats_refresh(env);
    }
    env.log("✅ claim_reward submitted: " + signature, "INFO");

    // Named, not a temporary: GCC 12 destroys aggregate temporaries of a co_await twice.
    SentTransaction sent;
    sent.signature = signature;
    sent.last_valid_block_height = blockhash.last_valid_block_height;
    sent.wire = std::move(tx.wire);
    const SteadyDuration left = std::max<SteadyDuration>(deadline - Clock::now(), std::chrono::milliseconds(1));
    const Landing landing = co_await bounded_landing(ctx, std::move(sent), cfg.confirm, left);
    out.confirmed = landing.confirmed;
    out.landed = landing.landed;
    if (landing.landed) report_fee_paid(env, session, signature, &st.counters);
    if (landing.landed || !landing.expired || !challenge || Clock::now() >= deadline) co_return;
    // Expired unseen: no copy of it can land any more, so a new one cannot land twice.
    if (!co_await challenge_current(accounts, *challenge, call_limit)) co_return;
    env.log("DEBUG: claim " + signature + " expired unseen; built again with a new blockhash", "DEBUG");
  }
}

}  // namespace velk
