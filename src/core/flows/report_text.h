#pragma once
// The texts of the window's lines that the flows' reports fill: one place for
// the address, balance, chain state and counts lines, as the window shows
// them (and their texts before any report). Pure, without Qt, so that every
// front end and its tests share them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/anchor/borsh.h"
#include "core/flows/reports.h"

namespace velk {

// The lines a report writes.
enum class UiLabel {
  Address,  // address_label
  Balance,  // balanceLabel
  Status,   // statusLabel: the chain state line
  Miners,   // minersLabel: the counts line
};

// The texts before any report (and after a disconnect).
inline constexpr std::string_view ADDRESS_LINE_UNKNOWN = "Wallet Address: -";
inline constexpr std::string_view BALANCE_LINE_ZERO = "SOL: 0.000000 | VELK: 0.000000";
inline constexpr std::string_view STATUS_LINE_UNKNOWN = "Block: - | Era: - | Reward: - | Difficulty: -";
inline constexpr std::string_view MINERS_LINE_UNKNOWN = "Miners (registered): - | Your referrals: -";

// "Wallet Address: {address}"
std::string address_line(std::string_view address);

// Base units of a token with `decimals` places as a number with exactly six
// decimals, rounded half up.
std::string six_decimals(std::uint64_t units, int decimals);
// "SOL: {sol} | VELK: {velk}", both with six decimals.
std::string balance_line(std::uint64_t lamports, std::uint64_t velk_base_units);

// "Block: {block} | Era: {era} | Reward: {reward} VELK | Difficulty: {d} bits "
// and, when a solve time is known, " | Expected Solve ≈ {t}s".
std::string status_line(std::uint64_t block, std::uint64_t era, u128 reward_units, u128 difficulty,
                        double hashrate);

// "Miners (registered): {miners} | Your referrals: {refs}", "?" for an absent count.
std::string miners_line(std::optional<std::uint64_t> miners, std::optional<std::uint64_t> referrals);
// The same, and when the number of miners is older than the referral count,
// when it was counted: "Miners (registered): 1234 (counted 2 min ago) | ...",
// "(counted under 1 min ago)" below a minute.
std::string miners_line(const CountsReport& counts);

// The line a report writes and its text; none for reports that write no line.
std::optional<std::pair<UiLabel, std::string>> report_line(const FlowReport& report);

}  // namespace velk
