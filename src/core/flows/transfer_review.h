#pragma once
// What a send will cost and whom it reaches, read from the chain before
// anything is signed, and the Max amount the wallet can send.
#include <cstdint>
#include <string>
#include <vector>

#include "core/checks/amounts.h"
#include "core/flows/flow_env.h"
#include "core/rpc/rpc_client.h"
#include "core/solana/transaction.h"

namespace velk {

struct TransferReview {
  Asset asset = Asset::Sol;
  std::uint64_t units = 0;  // the amount in the asset's base units
  Pubkey sender;
  Pubkey recipient;
  WalletBalances balances;
  // network_fee: every transaction the send makes, each priced by the node;
  // token_account_rent: the recipient's new VELK token account.
  SendCosts costs;
  bool own_address = false;  // the recipient is the wallet itself
  bool never_used = false;   // no account exists at the recipient's address
};

// getFeeForMessage: the lamports the node charges for `message`. Error when
// it gives no fee (the message's blockhash is no longer known).
Awaitable<std::uint64_t> fee_for_message(RpcClient& client, Message message);

// The review of sending `units` of `asset` to `recipient` from the
// connected wallet. Fails with Error: "Wallet not connected"; the address
// parser's text; "Recipient {address} is a token account, not a wallet
// address" (VELK); the refusal of balance_refusal; any chain failure.
Awaitable<TransferReview> review_transfer(FlowEnv env, Asset asset, std::string recipient, std::uint64_t units);

// The largest amount of `asset` the connected wallet can send, by
// max_send_units. A SOL Max is priced for a transfer to `recipient`, or to
// the wallet itself while the recipient is no address yet.
Awaitable<std::uint64_t> max_transfer_units(FlowEnv env, Asset asset, std::string recipient);

// The review's lines as the dialog shows them, amounts exact in their asset.
struct ReviewRow {
  std::string label;
  std::string value;
};
std::vector<ReviewRow> review_rows(const TransferReview& review);
// "This is your own address." and/or "This address has never been used."
std::vector<std::string> review_warnings(const TransferReview& review);

}  // namespace velk
