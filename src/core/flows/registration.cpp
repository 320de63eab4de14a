#include "core/async/step.h"
#include "core/flows/registration.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "core/anchor/velk_program.h"
#include "core/chain/confirm.h"
#include "core/chain/rpc_account_source.h"
#include "core/chain/send.h"
#include "core/solana/programs.h"

namespace velk {

// Each call loads the program anew from idl_path, over the session's client, and hands the result
// to the shared chain state as well as to the caller.
std::shared_ptr<AnchorProgram> load_program_for(const FlowEnv& env, const ChainSession& session) {
  auto source = std::make_shared<RpcAccountSource>(session.client);
  Pubkey id;
  LoadedProgram loaded = load_program(env.config->idl_path, std::move(source), &id);
  env.state->chain.set_program(loaded);
  return loaded.program;
}

namespace {

// Outside the coroutine: GCC 12 cannot keep braced lists of literals in a coroutine frame.
Instruction register_user_ix(const AnchorProgram& program, const Pubkey& miner_data, const Pubkey& state,
                             const Pubkey& user) {
  return program.instruction("register_user", nullptr,
                             NamedAccounts{{"miner_data", miner_data},
                                           {"state", state},
                                           {"user", user},
                                           {"system_program", system_program_id()}});
}

}  // namespace

Awaitable<void> _ensure_registered(FlowEnv env, std::shared_ptr<const ChainSession> session,
                                   std::shared_ptr<AnchorProgram> program) {
  const Pubkey miner_data = get_miner_data_pda(program->program_id(), session->pubkey);
  const Pubkey state = get_state_pda(program->program_id());
  // A failure of the existence check is the caller's.
  const auto existing = co_await session->client->get_account_info(miner_data);
  if (existing) co_return;

  env.log("⏳ Registering user…", "INFO");
  TxNote note = env.note(*session, TxKind::Registration);
  const auto registered = co_await run_step([&]() -> Awaitable<void> {
    std::vector<Instruction> ixs;
    ixs.push_back(register_user_ix(*program, miner_data, state, session->pubkey));
    SentTransaction sent = co_await send_instructions(session->ctx(env.sink(), &note), std::move(ixs));
    env.log("✅ Registered user (tx " + sent.signature + ")", "INFO");
    const bool confirmed = co_await confirm_sent(session->ctx(env.sink()), std::move(sent), env.config->confirm);
    note.outcome(confirmed ? TxOutcome::Confirmed : TxOutcome::NotConfirmed);
    if (!confirmed) env.log("⚠️ Registration not fully confirmed yet; referrer read may lag.", "INFO");
    (void)co_await _wait_for_account(*session->client, miner_data, env.config->register_wait,
                                     env.config->account_poll);
  }());
  if (!registered.ok()) env.log("❌ Registration failed (continuing): " + registered.error(), "ERROR");
}

Awaitable<void> _refresh_referrer_status(FlowEnv env, std::shared_ptr<const ChainSession> session,
                                         std::shared_ptr<AnchorProgram> program, bool recheck) {
  const auto read = co_await run_step([&]() -> Awaitable<void> {
    const Pubkey miner_data = get_miner_data_pda(program->program_id(), session->pubkey);
    const ojson record = co_await program->fetch("MinerData", miner_data);
    std::optional<Pubkey> referrer;
    if (record.is_object()) {
      auto it = record.find("referrer");
      if (it != record.end()) referrer = _as_pubkey_or_none(*it);
    }
    env.state->referrer.set(ReferrerState{referrer, referrer.has_value()});
    env.event(UiEvent::UpdateRefUi);
  }());
  if (read.ok()) co_return;
  const std::string text = read.error();
  if (text.find("does not exist") != std::string::npos) {
    env.state->referrer.clear();
    env.event(UiEvent::UpdateRefUi);
    env.log("⏳ MinerData not visible yet; re-checking shortly…", "INFO");
    if (env.loop) env.loop->spawn(_delayed_ref_status_retry(env, session, program, true), "Referrer re-check");
    co_return;
  }
  // A failed read says nothing about the referrer: keep what is known, so a
  // locked wallet is not shown unlocked and claims keep naming its referrer.
  env.event(UiEvent::UpdateRefUi);
  env.log("⚠️ Could not fetch referrer status: " + text, "ERROR");
  if (recheck && env.loop)
    env.loop->spawn(_delayed_ref_status_retry(env, session, program, false), "Referrer re-check");
}

Awaitable<void> _delayed_ref_status_retry(FlowEnv env, std::shared_ptr<const ChainSession> session,
                                          std::shared_ptr<AnchorProgram> program, bool recheck) {
  // The callers spawn this task and drop its handle, so ordinary errors end here; cancellation is
  // passed on.
  try {
    co_await sleep_for(env.config->ref_retry_delay);
    co_await _refresh_referrer_status(env, std::move(session), std::move(program), recheck);
  } catch (...) {
    if (is_cancellation(std::current_exception())) throw;
  }
}

namespace {

std::optional<Pubkey> from_bytes_or_none(const Bytes& b) {
  // A wrong length throws instead of giving "none". _refresh_referrer_status then treats it as a
  // failed read and keeps the known referrer, whereas "none" would mark the wallet as unlocked.
  if (b.size() != Pubkey::kSize) throw Error("Not an address: " + std::to_string(b.size()) + " bytes");
  Pubkey k = Pubkey::from_bytes(b);
  if (k.is_zero()) return std::nullopt;
  return k;
}

}  // namespace

// Accepts an address as base58 text, binary data, an array of byte values or an object wrapping
// one of these under "some". Null, a zero key and other JSON types mean no referrer.
std::optional<Pubkey> _as_pubkey_or_none(const ojson& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_string()) {
    Pubkey k;
    try {
      k = Pubkey::from_base58(value.get<std::string>());
    } catch (const Error&) {
      return std::nullopt;  // text that is no address
    }
    if (k.is_zero()) return std::nullopt;
    return k;
  }
  if (value.is_binary()) {
    const auto& bin = value.get_binary();
    return from_bytes_or_none(Bytes(bin.begin(), bin.end()));
  }
  if (value.is_array()) {
    Bytes b;
    for (const auto& x : value) {
      // The range is tested before the cast to one byte, which would otherwise turn 256 into 0.
      // One unsuitable element makes the whole value "none", while 31 valid bytes reach the length
      // check and throw.
      if (!x.is_number_integer() || x.get<std::int64_t>() < 0 || x.get<std::int64_t>() > 255) return std::nullopt;
      b.push_back(static_cast<std::uint8_t>(x.get<std::int64_t>()));
    }
    return from_bytes_or_none(b);
  }
  if (value.is_object()) {
    auto it = value.find("some");
    // An object without "some", or with null under it, holds no address. Otherwise the inner value
    // goes through the same rules again, so nested wrappers are unwrapped too.
    if (it == value.end() || it->is_null()) return std::nullopt;
    return _as_pubkey_or_none(*it);
  }
  return std::nullopt;
}

}  // namespace velk
