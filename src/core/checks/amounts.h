#pragma once
// Amounts a user types for a send: read exactly, held against what the
// asset can express and what the wallet holds.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velk {

enum class Asset { Sol, Velk };

inline constexpr int SOL_DECIMALS = 9;

int asset_decimals(Asset asset);
const char* asset_name(Asset asset);  // "SOL", "VELK"
// "SOL" or "VELK" exactly; nullopt for anything else.
std::optional<Asset> asset_from_name(std::string_view name);

// A decimal number as typed: value = digits × 10^exponent. `digits` has no
// leading or trailing zeros ("" for zero), so the exponent is the position
// of its last significant digit.
struct DecimalText {
  bool negative = false;
  std::string digits;
  long long exponent = 0;  // saturated far beyond anything an amount can use
};

// Plain or scientific decimal text ("1.005", "1e-3", ".5", "2.", "+2"),
// surrounding ASCII space ignored. Throws Error "could not read '{text}' as
// a decimal number" for anything else ("abc", "inf", "1e", "1,5", "").
DecimalText read_decimal(std::string_view text);

// The amount of a send in base units, exact: "Amount must be positive" for
// 0 or below, "The smallest VELK amount is 0.000001." (or SOL's 0.000000001)
// for a positive amount below one base unit, "VELK has 6 decimals." / "SOL
// has 9 decimals." for digits past the asset's last place, "Amount is too
// large" above 18446744073709551615 base units; the reader's own text for
// text that is no number. Throws Error with that text.
std::uint64_t read_send_amount(std::string_view text, Asset asset);

// Base units with every decimal place of the unit: (1500000, 6) → "1.500000".
std::string exact_amount(std::uint64_t units, int decimals);
// The same without trailing zeros after the point: "1.5", "200", "0.000005".
std::string short_amount(std::uint64_t units, int decimals);
// Lamports as exact SOL ("0.000005000").
inline std::string exact_sol(std::uint64_t lamports) { return exact_amount(lamports, SOL_DECIMALS); }

struct WalletBalances {
  std::uint64_t lamports = 0;
  std::uint64_t velk_units = 0;
};

// SOL a send spends beyond the amount itself, in lamports.
struct SendCosts {
  std::uint64_t network_fee = 0;         // every transaction the send makes
  std::uint64_t token_account_rent = 0;  // VELK to an address that has no VELK token account yet
  // The wallet account's own rent-exempt minimum: a SOL Max leaves it, so the
  // wallet stays a live account that can be refilled by any amount.
  std::uint64_t wallet_rent = 0;
};

// Lamports the send takes from the wallet: the amount (for SOL), the fees
// and the rent; saturates at 2^64 - 1.
std::uint64_t lamports_needed(Asset asset, std::uint64_t units, const SendCosts& costs);

// Why the wallet cannot pay the send, or nullopt:
// "Insufficient SOL: you have {x}, this needs {y}." (amount, fees and rent
// against the SOL balance) or "Insufficient VELK: you have {x}, this needs
// {y}." (amount against the VELK balance), amounts exact in the asset.
std::optional<std::string> balance_refusal(Asset asset, std::uint64_t units, const WalletBalances& balances,
                                           const SendCosts& costs);

// The largest amount the wallet can send: the whole VELK balance, or the
// SOL balance less the network fee, the token-account rent and the wallet's
// own rent (0 when they take it all).
std::uint64_t max_send_units(Asset asset, const WalletBalances& balances, const SendCosts& costs);

}  // namespace velk
