#pragma once
// Transfers of SOL and VELK from the connected wallet.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/flows/flow_env.h"
#include "core/rpc/rpc_client.h"
#include "core/solana/instruction.h"

namespace velk {

// An amount typed by the user, in base units of a unit with `decimals`
// places (9 for SOL, 6 for VELK). Read exactly from its decimal text, plain
// or scientific ("1.005", "1e-3", ".5", "2."), digits beyond the unit's
// precision truncated toward zero. Throws Error with the reason: "Amount must
// be positive" for a result of 0 or below, "Amount is too large" above
// 18446744073709551615 base units, or the parser's own for text that is no
// decimal number ("abc", "inf", "nan", "1e", "").
std::uint64_t parse_amount(std::string_view text, int decimals);

// An existing SPL token account (Token program owner, the 165-byte layout):
// an address that must not be taken for a wallet.
bool is_token_account(const std::optional<AccountInfo>& account);

// The connected wallet's session; Error "Wallet not connected" without one.
std::shared_ptr<const ChainSession> connected_session(const FlowEnv& env);

// The amount an SPL token account holds, in base units (is_token_account must hold).
std::uint64_t token_account_units(const AccountInfo& account);

// The instructions the transfers sign, for their review to price the very same.
Instruction sol_transfer_instruction(const Pubkey& from, const Pubkey& to, std::uint64_t lamports);
// From the VELK token account of `owner` to the token account `destination`.
Instruction velk_transfer_instruction(const Pubkey& owner, const Pubkey& mint, const Pubkey& destination,
                                      std::uint64_t units);

// One System transfer to `recipient`; logs the submitted, confirmed or not
// confirmed line, refreshes the balances when confirmed, and every failure as
// "❌ SOL transfer failed: {error}". Ends with a TransferEnd.
Awaitable<void> _send_sol(FlowEnv env, std::string recipient, std::uint64_t lamports);

// One transfer_checked of `units` to the recipient's VELK token account,
// made sure of first (paid by the wallet). Refused before anything is made
// when the recipient is itself a token account or the wallet's VELK balance
// is below the amount. Failures: "❌ VELK transfer failed: {error}". Ends with
// a TransferEnd.
Awaitable<void> _send_velk(FlowEnv env, std::string recipient, std::uint64_t units);

}  // namespace velk
