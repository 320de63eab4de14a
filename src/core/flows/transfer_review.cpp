#include "core/flows/transfer_review.h"

#include <memory>
#include <optional>
#include <utility>

#include "core/config/config.h"
#include "core/flows/transfers.h"
#include "core/solana/programs.h"
#include "core/util/error.h"

namespace velk {

namespace {

constexpr std::uint64_t kTokenAccountLen = 165;

// What is not a token account holds no VELK.
std::uint64_t token_units(const std::optional<AccountInfo>& account) {
  return is_token_account(account) ? token_account_units(*account) : 0;
}

Message message_of(const Pubkey& payer, Instruction ix, const LatestBlockhash& blockhash) {
  std::vector<Instruction> ixs;
  ixs.push_back(std::move(ix));
  return compile_legacy_message(payer, ixs, blockhash.bytes);
}

// Builds the message only to price it: it is never signed.
Awaitable<std::uint64_t> sol_transfer_fee(RpcClient& client, const Pubkey& from, const Pubkey& to,
                                          std::uint64_t lamports) {
  const LatestBlockhash blockhash = co_await client.get_latest_blockhash();
  co_return co_await fee_for_message(client, message_of(from, sol_transfer_instruction(from, to, lamports), blockhash));
}

}  // namespace

Awaitable<std::uint64_t> fee_for_message(RpcClient& client, Message message) {
  const auto fee = co_await client.get_fee_for_message(message.serialize());
  if (!fee) throw Error("getFeeForMessage gave no fee: the node no longer knows the blockhash");
  co_return *fee;
}

Awaitable<TransferReview> review_transfer(FlowEnv env, Asset asset, std::string recipient, std::uint64_t units) {
  auto session = connected_session(env);
  RpcClient& client = *session->client;
  TransferReview r;
  r.asset = asset;
  r.units = units;
  r.sender = session->pubkey;
  r.recipient = Pubkey::from_base58(recipient);
  r.own_address = r.recipient == r.sender;

  const auto recipient_account = co_await client.get_account_info(r.recipient);
  r.never_used = !recipient_account.has_value();
  r.balances.lamports = co_await client.get_balance(r.sender);

  if (asset == Asset::Sol) {
    r.costs.network_fee = co_await sol_transfer_fee(client, r.sender, r.recipient, units);
  } else {
    if (is_token_account(recipient_account))
      throw Error("Recipient " + r.recipient.to_base58() + " is a token account, not a wallet address");
    const Pubkey mint = env.config->mint;
    const Pubkey source = get_associated_token_address(r.sender, mint);
    const Pubkey destination = get_associated_token_address(r.recipient, mint);
    r.balances.velk_units = token_units(co_await client.get_account_info(source));
    const LatestBlockhash blockhash = co_await client.get_latest_blockhash();
    // The destination account is made by a transaction of its own before the transfer.
    if (!(co_await client.get_account_info(destination))) {
      r.costs.token_account_rent = co_await client.get_minimum_balance_for_rent_exemption(kTokenAccountLen);
      r.costs.network_fee += co_await fee_for_message(
          client, message_of(r.sender, create_associated_token_account(r.sender, r.recipient, mint), blockhash));
    }
    r.costs.network_fee += co_await fee_for_message(
        client, message_of(r.sender, velk_transfer_instruction(r.sender, mint, destination, units), blockhash));
  }
  if (auto refusal = balance_refusal(asset, units, r.balances, r.costs)) throw Error(*refusal);
  co_return r;
}

Awaitable<std::uint64_t> max_transfer_units(FlowEnv env, Asset asset, std::string recipient) {
  auto session = connected_session(env);
  RpcClient& client = *session->client;
  WalletBalances balances;
  SendCosts costs;
  if (asset == Asset::Velk) {
    const Pubkey source = get_associated_token_address(session->pubkey, env.config->mint);
    balances.velk_units = token_units(co_await client.get_account_info(source));
    co_return max_send_units(asset, balances, costs);
  }
  Pubkey to = session->pubkey;
  try {
    to = Pubkey::from_base58(recipient);
  } catch (const Error&) {
    // Not an address yet: a transfer to the wallet itself costs the same.
  }
  balances.lamports = co_await client.get_balance(session->pubkey);
  costs.network_fee = co_await sol_transfer_fee(client, session->pubkey, to, balances.lamports);
  costs.wallet_rent = co_await client.get_minimum_balance_for_rent_exemption(0);
  co_return max_send_units(asset, balances, costs);
}

std::vector<ReviewRow> review_rows(const TransferReview& r) {
  const char* name = asset_name(r.asset);
  std::vector<ReviewRow> rows;
  rows.push_back({"Asset", name});
  rows.push_back({"Amount", exact_amount(r.units, asset_decimals(r.asset)) + " " + name});
  rows.push_back({"Recipient", r.recipient.to_base58()});
  rows.push_back({"Network fee", exact_sol(r.costs.network_fee) + " SOL"});
  if (r.costs.token_account_rent != 0)
    rows.push_back({"Token account rent", exact_sol(r.costs.token_account_rent) + " SOL"});
  rows.push_back({"Total SOL", exact_sol(lamports_needed(r.asset, r.units, r.costs)) + " SOL"});
  return rows;
}

std::vector<std::string> review_warnings(const TransferReview& r) {
  std::vector<std::string> out;
  if (r.own_address) out.emplace_back("This is your own address.");
  if (r.never_used) out.emplace_back("This address has never been used.");
  return out;
}

}  // namespace velk
