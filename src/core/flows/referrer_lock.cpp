#include "core/async/step.h"
#include "core/flows/referrer_lock.h"

#include <exception>
#include <utility>
#include <vector>

#include "core/util/text.h"
#include "core/anchor/velk_program.h"
#include "core/chain/confirm.h"
#include "core/chain/send.h"
#include "core/flows/counts.h"
#include "core/flows/fees.h"
#include "core/flows/fees_auto.h"
#include "core/flows/fees_paid.h"
#include "core/flows/registration.h"
#include "core/flows/transfers.h"
#include "core/solana/programs.h"

namespace velk {

namespace {


// Outside the coroutine: GCC 12 cannot keep braced lists of literals in a coroutine frame.
Instruction set_referrer_ix(const AnchorProgram& program, const Pubkey& miner_data, const Pubkey& miner,
                            const Pubkey& referrer) {
  ojson args = ojson::object();
  args["referrer"] = referrer.to_base58();
  return program.instruction("set_referrer", args,
                             NamedAccounts{{"miner_data", miner_data},
                                           {"miner", miner},
                                           {"system_program", system_program_id()}});
}

// A refusal that is the user's to correct, shown in the "Invalid referrer" box.
class RefusedReferrer : public Error {
 public:
  using Error::Error;
};

// The lock's transaction to `referrer`, sent and confirmed.
Awaitable<bool> send_lock(FlowEnv env, std::shared_ptr<const ChainSession> session, std::vector<Instruction> ixs,
                          Pubkey referrer) {
  TxNote note = env.note(*session, TxKind::ReferrerLock);
  note.draft().recipient = referrer.to_base58();
  if (const auto limit = env.state->user_cu_limit.load()) note.draft().cu_limit = limit;
  if (const auto price = env.state->user_cu_price_micro.load()) note.draft().cu_price = price;
  SentTransaction sent = co_await send_instructions(session->ctx(env.sink(), &note), std::move(ixs));
  const std::string signature = sent.signature;
  env.log("✅ set_referrer submitted: " + signature, "INFO");
  const Landing landing =
      co_await confirm_sent_landing(session->ctx(env.sink()), std::move(sent), env.config->confirm);
  note.outcome(landing.confirmed ? TxOutcome::Confirmed : TxOutcome::NotConfirmed);
  if (landing.landed) report_fee_paid(env, session, signature);
  co_return landing.confirmed;
}

// The lock from the account checks to the confirmed transaction; failures go
// to the caller's rules.
Awaitable<void> lock_steps(FlowEnv env, std::shared_ptr<const ChainSession> session, Pubkey referrer) {
  // Referral bonuses paid to a token account's own token account are lost.
  const auto account = co_await session->client->get_account_info(referrer);
  if (is_token_account(account))
    throw RefusedReferrer("Referrer " + referrer.to_base58() + " is a token account, not a wallet address");

  auto program = load_program_for(env, *session);
  const Pubkey miner_data = get_miner_data_pda(program->program_id(), session->pubkey);
  std::vector<Instruction> ixs = co_await priority_ixes_for(env, session, std::vector<Pubkey>(1, miner_data));
  ixs.push_back(set_referrer_ix(*program, miner_data, session->pubkey, referrer));
  const bool confirmed = co_await send_lock(env, session, std::move(ixs), referrer);
  if (!confirmed) env.log("⚠️ set_referrer may have expired; check explorer.", "ERROR");

  co_await _refresh_referrer_status(env, session, program);
  const ReferrerState now = env.state->referrer.get();
  if (!now.ref_locked) co_return;
  env.log("🔒 Referrer locked on-chain: " + (now.onchain_referrer ? now.onchain_referrer->to_base58() : std::string()),
          "INFO");
  const auto counted = co_await run_step(_update_my_referral_count(env, session, program));
  if (!counted.ok()) env.log("⚠️ Could not refresh referral count: " + counted.error(), "ERROR");
}

// After a failed lock, the on-chain referrer read again (it may have landed
// after all); its own failure is dropped.
Awaitable<void> reread_locked(FlowEnv env, std::shared_ptr<const ChainSession> session) {
  (void)co_await run_step([&]() -> Awaitable<void> {
    auto program = load_program_for(env, *session);
    co_await _refresh_referrer_status(env, session, program);
  }());
}

}  // namespace

bool _is_unfunded_preflight_error(std::optional<std::string_view> text) {
  // A missing text is treated as empty, which matches neither phrase and gives false.
  const std::string_view t = text.value_or(std::string_view{});
  return contains(t, "Attempt to debit an account but found no record of a prior credit") ||
         contains(t, "AccountNotFound");
}

bool is_referrer_already_set_error(std::string_view text) {
  return contains(text, "Custom(6004)") || contains(text, "Error Number: 6004") ||
         contains(text, "ReferrerAlreadySet");
}

std::optional<std::string> referrer_refusal(const Pubkey& referrer, const Pubkey& wallet) {
  if (referrer == wallet) return "Referrer cannot be your own address";
  if (referrer.is_zero()) return "Referrer cannot be the empty address";
  return std::nullopt;
}

Awaitable<void> _lock_referrer_onchain(FlowEnv env, Pubkey referrer) {
  if (env.state->referrer.get().ref_locked) {
    env.log("ℹ️ Referrer already locked; skipping.", "INFO");
    env.event(UiEvent::LockRestore);
    co_return;
  }
  auto session = env.state->chain.session();
  const auto locked = co_await run_step(
      [&]() -> Awaitable<void> {
        if (!session) throw Error("Wallet not connected");
        co_await lock_steps(env, session, referrer);
      }(),
      OnCancel::Keep);
  if (locked.cancelled()) {
    env.event(UiEvent::LockRestore);
    locked.rethrow();
  }
  if (!locked.ok()) {
    const std::string text = locked.error();
    if (locked.is<RefusedReferrer>()) {
      env.event(UiEvent::InvalidReferrer, text);
    } else if (is_referrer_already_set_error(text)) {
      env.log("ℹ️ Referrer is already locked on-chain.", "INFO");
      env.state->referrer.set_locked(true);
      if (session) co_await reread_locked(env, session);
    } else if (_is_unfunded_preflight_error(text)) {
      env.log("❌ Transaction failed: wallet likely unfunded for fees. Fund ~0.1 SOL and retry.", "ERROR");
      // The wallet that failed to pay is the connected one, whatever the list shows now.
      env.event(UiEvent::ShowUnfunded, session->pubkey.to_base58());
    } else {
      env.log("❌ set_referrer failed: " + text, "ERROR");
    }
  }
  env.event(UiEvent::LockRestore);
}

}  // namespace velk
