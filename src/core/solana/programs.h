#pragma once
// Instructions of the standard programs the wallet uses: System transfer, Compute Budget
// limit and price, SPL Token transfer_checked, and the Associated Token Account program.
#include <concepts>
#include <cstdint>
#include <string>
#include <utility>

#include "core/solana/instruction.h"
#include "core/solana/pubkey.h"
#include "core/util/error.h"

namespace velk {

inline constexpr std::string_view SYSTEM_PROGRAM_ADDRESS = "11111111111111111111111111111111";
inline constexpr std::string_view TOKEN_PROGRAM_ADDRESS = "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA";
inline constexpr std::string_view ASSOCIATED_TOKEN_PROGRAM_ADDRESS = "ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL";
inline constexpr std::string_view COMPUTE_BUDGET_PROGRAM_ADDRESS = "ComputeBudget111111111111111111111111111111";
inline constexpr std::string_view RENT_SYSVAR_ADDRESS = "SysvarRent111111111111111111111111111111111";

const Pubkey& system_program_id();
const Pubkey& token_program_id();
const Pubkey& associated_token_program_id();
const Pubkey& compute_budget_program_id();

// System program transfer: u32 LE 2, then u64 LE lamports; from is a writable signer.
Instruction system_transfer(const Pubkey& from, const Pubkey& to, std::uint64_t lamports);

namespace detail {
Instruction compute_unit_limit_ix(std::uint32_t units);
Instruction compute_unit_price_ix(std::uint64_t micro_lamports);
[[noreturn]] void throw_out_of_range(const char* what, std::string value, const char* max);
template <std::integral T>
std::string int_text(T v) { return std::to_string(v); }
}  // namespace detail

// Compute Budget set-limit: byte 2 + u32 LE. Any integer type; a value outside
// 0..4294967295 throws Error instead of being truncated.
template <std::integral T>
Instruction set_compute_unit_limit(T units) {
  if (!std::in_range<std::uint32_t>(units))
    detail::throw_out_of_range("Compute unit limit", detail::int_text(units), "4294967295");
  return detail::compute_unit_limit_ix(static_cast<std::uint32_t>(units));
}
// Compute Budget set-price: byte 3 + u64 LE micro-lamports per compute unit; negative
// values throw Error.
template <std::integral T>
Instruction set_compute_unit_price(T micro_lamports) {
  if (!std::in_range<std::uint64_t>(micro_lamports))
    detail::throw_out_of_range("Compute unit price", detail::int_text(micro_lamports),
                               "18446744073709551615");
  return detail::compute_unit_price_ix(static_cast<std::uint64_t>(micro_lamports));
}

// SPL Token transfer_checked: byte 12 + u64 LE amount + u8 decimals.
// Accounts: source (w), mint, destination (w), owner (s).
Instruction token_transfer_checked(const Pubkey& source, const Pubkey& mint, const Pubkey& destination,
                                   const Pubkey& owner, std::uint64_t amount, std::uint8_t decimals,
                                   const Pubkey& token_program = token_program_id());

// The associated token account of (owner, mint) under the token program.
Pubkey get_associated_token_address(const Pubkey& owner, const Pubkey& mint,
                                    const Pubkey& token_program = token_program_id());
// The plain create instruction (empty data). Accounts: payer (w, s), account (w), owner,
// mint, System program, token program.
Instruction create_associated_token_account(const Pubkey& payer, const Pubkey& owner, const Pubkey& mint,
                                            const Pubkey& token_program = token_program_id());

}  // namespace velk
