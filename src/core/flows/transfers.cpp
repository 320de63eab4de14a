#include "core/async/step.h"
#include "core/flows/transfers.h"

#include <exception>
#include <limits>
#include <utility>
#include <vector>

#include "core/checks/amounts.h"
#include "core/chain/ata.h"
#include "core/chain/confirm.h"
#include "core/chain/send.h"
#include "core/config/config.h"
#include "core/flows/balances.h"
#include "core/flows/fees_paid.h"
#include "core/solana/programs.h"

namespace velk {

std::uint64_t parse_amount(std::string_view text, int decimals) {
  const DecimalText d = read_decimal(text);
  if (d.digits.empty() || d.negative) throw Error("Amount must be positive");
  // value = digits × 10^shift base units, truncated toward zero.
  std::string digits = d.digits;
  const long long shift = d.exponent + decimals;
  if (shift < 0) {
    const long long drop = -shift;
    if (drop >= static_cast<long long>(digits.size())) throw Error("Amount must be positive");
    digits.resize(digits.size() - static_cast<std::size_t>(drop));
  } else {
    if (static_cast<long long>(digits.size()) + shift > 20) throw Error("Amount is too large");
    digits.append(static_cast<std::size_t>(shift), '0');
  }
  unsigned __int128 units = 0;
  for (char c : digits) units = units * 10 + static_cast<unsigned>(c - '0');
  if (units > std::numeric_limits<std::uint64_t>::max()) throw Error("Amount is too large");
  return static_cast<std::uint64_t>(units);
}

// The size matters as well as the owner: a mint belongs to the same program but has a different
// length.
bool is_token_account(const std::optional<AccountInfo>& account) {
  return account && account->owner == token_program_id() && account->data.size() == 165;
}

std::shared_ptr<const ChainSession> connected_session(const FlowEnv& env) {
  auto session = env.state->chain.session();
  if (!session) throw Error("Wallet not connected");
  return session;
}

std::uint64_t token_account_units(const AccountInfo& account) {
  constexpr std::size_t kAmountOffset = 64;  // mint, owner, then the u64 amount
  std::uint64_t v = 0;
  for (int b = 7; b >= 0; --b) v = (v << 8) | account.data[kAmountOffset + static_cast<std::size_t>(b)];
  return v;
}

Instruction sol_transfer_instruction(const Pubkey& from, const Pubkey& to, std::uint64_t lamports) {
  return system_transfer(from, to, lamports);
}

Instruction velk_transfer_instruction(const Pubkey& owner, const Pubkey& mint, const Pubkey& destination,
                                      std::uint64_t units) {
  return token_transfer_checked(get_associated_token_address(owner, mint), mint, destination, owner, units,
                                static_cast<std::uint8_t>(VELK_DECIMALS));
}

namespace {

// A VELK token account's balance in base units; 0 when it does not exist.
std::uint64_t token_units(const std::optional<AccountInfo>& account) {
  if (!account) return 0;
  if (!is_token_account(account)) throw Error("Not a token account");
  return token_account_units(*account);
}

// Both before anything is made for the transfer. Tokens sent to the token
// account of a token account are lost for good; a transfer above the balance
// would fail only after the recipient's account was paid for.
void refuse_impossible_velk_transfer(const Pubkey& to, const std::optional<AccountInfo>& recipient_account,
                                     const std::optional<AccountInfo>& source_account, std::uint64_t units) {
  // Comes first, so a bad recipient is the reason given even when the balance is too low as well.
  if (is_token_account(recipient_account))
    throw Error("Recipient " + to.to_base58() + " is a token account, not a wallet address");
  const std::uint64_t have = token_units(source_account);
  // Sending the whole balance is allowed; only a larger amount is refused.
  if (have < units)
    throw Error("Insufficient VELK balance (" + six_decimals(have, VELK_DECIMALS) + " < " +
                six_decimals(units, VELK_DECIMALS) + ")");
}

// Sends one instruction, logs the outcome lines of `asset` and refreshes the
// balances when confirmed. `note` lives in the caller's frame.
Awaitable<void> send_logged(FlowEnv env, std::shared_ptr<const ChainSession> session, Instruction ix,
                            std::string asset, TxNote& note) {
  std::vector<Instruction> ixs;
  ixs.push_back(std::move(ix));
  SentTransaction sent = co_await send_instructions(session->ctx(env.sink(), &note), std::move(ixs));
  const std::string signature = sent.signature;
  env.log("✅ " + asset + " transfer submitted: " + signature, "INFO");
  const Landing landing =
      co_await confirm_sent_landing(session->ctx(env.sink()), std::move(sent), env.config->confirm);
  note.outcome(landing.confirmed ? TxOutcome::Confirmed : TxOutcome::NotConfirmed);
  if (landing.landed) report_fee_paid(env, session, signature);
  if (!landing.confirmed) {
    env.log("⚠️ " + asset + " transfer may not have confirmed in time", "ERROR");
    co_return;
  }
  env.log("🟢 " + asset + " transfer confirmed: " + signature, "INFO");
  co_await update_balances_only(env);
}

Awaitable<void> sol_steps(FlowEnv env, std::string recipient, std::uint64_t lamports) {
  auto session = connected_session(env);
  const Pubkey to = Pubkey::from_base58(recipient);
  TxNote note = env.note(*session, TxKind::SolTransfer);
  note.draft().lamports = lamports;
  note.draft().recipient = to.to_base58();
  co_await send_logged(env, session, sol_transfer_instruction(session->pubkey, to, lamports), "SOL", note);
}

Awaitable<void> velk_steps(FlowEnv env, std::string recipient, std::uint64_t units) {
  auto session = connected_session(env);
  const Pubkey to = Pubkey::from_base58(recipient);
  const Pubkey mint = env.config->mint;
  const Pubkey source = get_associated_token_address(session->pubkey, mint);

  const auto recipient_account = co_await session->client->get_account_info(to);
  const auto source_account = co_await session->client->get_account_info(source);
  refuse_impossible_velk_transfer(to, recipient_account, source_account, units);

  TxNote note = env.note(*session, TxKind::VelkTransfer);
  note.draft().velk_units = units;
  note.draft().recipient = to.to_base58();
  const Pubkey destination = co_await _ensure_ata(session->ctx(env.sink(), &note), to, mint, env.config->ata);
  co_await send_logged(env, session, velk_transfer_instruction(session->pubkey, mint, destination, units), "VELK",
                       note);
}

// A transfer's end: its failure logged, its end reported (a cancellation goes on).
void end_transfer(const FlowEnv& env, const std::exception_ptr& failure, const char* asset) {
  if (failure && !is_cancellation(failure))
    env.log(std::string("❌ ") + asset + " transfer failed: " + error_text(failure), "ERROR");
  env.report(TransferEnd{asset, !failure});
  if (failure && is_cancellation(failure)) std::rethrow_exception(failure);
}

}  // namespace

Awaitable<void> _send_sol(FlowEnv env, std::string recipient, std::uint64_t lamports) {
  const auto sent = co_await run_step(sol_steps(env, std::move(recipient), lamports), OnCancel::Keep);
  end_transfer(env, sent.failure(), "SOL");
}

Awaitable<void> _send_velk(FlowEnv env, std::string recipient, std::uint64_t units) {
  const auto sent = co_await run_step(velk_steps(env, std::move(recipient), units), OnCancel::Keep);
  end_transfer(env, sent.failure(), "VELK");
}

}  // namespace velk
