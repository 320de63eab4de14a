#pragma once
// Bounds of the priority fee settings: what the runtime accepts and what is
// worth a second look before it is applied.
#include <cstdint>
#include <optional>
#include <string>

namespace velk {

// The runtime gives no transaction more compute units than this.
inline constexpr std::uint64_t MAX_COMPUTE_UNIT_LIMIT = 1'400'000;
// A priority fee above this (0.01 SOL) per transaction is asked about first.
inline constexpr std::uint64_t EXPENSIVE_FEE_LAMPORTS = 10'000'000;

// "Compute Unit Limit cannot exceed 1,400,000." above the bound, else nullopt.
std::optional<std::string> cu_limit_refusal(std::uint64_t limit);

// The priority fee the runtime charges for a price (micro-lamports per
// compute unit) at a limit: price × limit / 1,000,000 lamports, rounded up;
// saturates at 2^64 - 1.
std::uint64_t priority_fee_lamports(std::uint64_t price_micro, std::uint64_t limit);

// "This fee is {SOL} SOL per transaction. Apply it?" when the priority fee
// at the limit is above EXPENSIVE_FEE_LAMPORTS, else nullopt. {SOL} is
// exact, without trailing zeros ("200", "0.010000001").
std::optional<std::string> expensive_fee_question(std::uint64_t price_micro, std::uint64_t limit);

}  // namespace velk
