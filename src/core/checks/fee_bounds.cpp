/*
 * Checks fee settings before they are applied. The price and limit become lamports in
 * priority_fee_lamports, and expensive_fee_question compares that result with its threshold.
 */
#include "core/checks/fee_bounds.h"

#include <algorithm>
#include <limits>

#include "core/checks/amounts.h"

namespace velk {

std::optional<std::string> cu_limit_refusal(std::uint64_t limit) {
  if (limit > MAX_COMPUTE_UNIT_LIMIT) return std::string("Compute Unit Limit cannot exceed 1,400,000.");
  return std::nullopt;
}

std::uint64_t priority_fee_lamports(std::uint64_t price_micro, std::uint64_t limit) {
  const unsigned __int128 micro = static_cast<unsigned __int128>(price_micro) * limit;
  // Adding 999,999 before dividing rounds up: price 1 at limit 200,000 is 200,000 micro-lamports,
  // charged as 1 lamport.
  const unsigned __int128 lamports = (micro + 999'999) / 1'000'000;
  return static_cast<std::uint64_t>(std::min<unsigned __int128>(lamports, std::numeric_limits<std::uint64_t>::max()));
}

std::optional<std::string> expensive_fee_question(std::uint64_t price_micro, std::uint64_t limit) {
  const std::uint64_t fee = priority_fee_lamports(price_micro, limit);
  // A fee of exactly the threshold raises no question.
  if (fee <= EXPENSIVE_FEE_LAMPORTS) return std::nullopt;
  return "This fee is " + short_amount(fee, SOL_DECIMALS) + " SOL per transaction. Apply it?";
}

}  // namespace velk
