#pragma once
// Solana Pay transfer requests ("solana:<recipient>?amount=..&label=..&message=..").
#include <optional>
#include <string>
#include <string_view>

namespace velk {

inline constexpr std::string_view DEFAULT_PAY_LABEL = "VELK Miner";
inline constexpr std::string_view DEFAULT_PAY_MESSAGE = "Fund wallet";

// Form encoding of the UTF-8 bytes of `text`: letters, digits and "_.-~" stay,
// a space becomes "+", every other byte "%XX" with upper-case hex digits.
std::string form_encode(std::string_view text);

// The amount with 8 decimals (correctly rounded), trailing zeros and then a
// trailing point removed: 0.1 -> "0.1", 10 -> "10", 0.123456789 -> "0.12345679".
std::string format_pay_amount(double amount_sol);

// The request for `address` (kept as given). Empty label or message are left
// out; with no field at all there is no "?".
std::string _solana_pay_uri(std::string_view address, std::optional<double> amount_sol = std::nullopt,
                            std::string_view label = DEFAULT_PAY_LABEL,
                            std::string_view message = DEFAULT_PAY_MESSAGE);

}  // namespace velk
