/*
 * Converts typed decimal text to integer base units and back, and weighs a send against the
 * wallet's balances, with no floating point on the way. read_decimal reduces text to significant
 * digits and a power of ten, and read_send_amount shifts that by the asset's decimals. The same
 * decimals drive the printing in exact_amount, which the refusal texts reuse. Sums and products
 * are formed in 128 bits, then range-checked or saturated before they are narrowed to 64.
 */
#include "core/checks/amounts.h"

#include <algorithm>
#include <limits>

#include "core/config/config.h"
#include "core/util/error.h"
#include "core/util/text.h"

namespace velk {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void not_a_number(std::string_view text) {
  throw Error("could not read '" + std::string(text) + "' as a decimal number");
}

// Clamping at every digit keeps exponent * 10 from overflowing however long the typed exponent is,
// and leaves room for the later additions.
constexpr long long kExponentCap = 1'000'000'000LL;
// 2^64 - 1 has 20 digits, so no longer number can fit.
constexpr std::size_t kMaxU64Digits = 20;

// std::to_string has no standard overload for __int128. The do-while makes zero print as "0"
// rather than as nothing.
std::string u128_text(unsigned __int128 v) {
  std::string s;
  do {
    s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  } while (v != 0);
  return s;
}

}  // namespace

int asset_decimals(Asset asset) { return asset == Asset::Sol ? SOL_DECIMALS : VELK_DECIMALS; }

const char* asset_name(Asset asset) { return asset == Asset::Sol ? "SOL" : "VELK"; }

std::optional<Asset> asset_from_name(std::string_view name) {
  if (name == "SOL") return Asset::Sol;
  if (name == "VELK") return Asset::Velk;
  return std::nullopt;
}

DecimalText read_decimal(std::string_view raw) {
  const std::string_view text = trim_ascii_space(raw);
  DecimalText d;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) d.negative = text[i++] == '-';
  // Mantissa: digits with at most one point, at least one digit.
  std::string digits;
  long long frac_len = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (is_digit(c)) {
      digits.push_back(c);
      if (point) ++frac_len;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits.empty()) not_a_number(text);
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exp_negative = text[i++] == '-';
    if (i >= text.size() || !is_digit(text[i])) not_a_number(text);
    for (; i < text.size() && is_digit(text[i]); ++i)
      exponent = std::min<long long>(exponent * 10 + (text[i] - '0'), kExponentCap);
    if (exp_negative) exponent = -exponent;
  }
  if (i != text.size()) not_a_number(text);

  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return d;  // zero: no digits
  const std::size_t last = digits.find_last_not_of('0');
  d.digits = digits.substr(first, last - first + 1);
  // Each dropped trailing zero raises the exponent by one. "0.0500" collects "00500" with frac_len
  // 4; two trailing zeros go, so the result is "5" with exponent -2.
  d.exponent = exponent - frac_len + static_cast<long long>(digits.size() - 1 - last);
  return d;
}

std::uint64_t read_send_amount(std::string_view text, Asset asset) {
  const DecimalText d = read_decimal(text);
  if (d.digits.empty() || d.negative) throw Error("Amount must be positive");
  const int decimals = asset_decimals(asset);
  // The value in base units is digits × 10^shift.
  const long long shift = d.exponent + decimals;
  // digits has no trailing zeros, so a negative shift surely loses a nonzero digit, and the amount
  // is refused rather than rounded. For VELK, "0.0000005" (one digit, shift -1) is below one unit,
  // while "0.0000015" (two digits, shift -1) has too many places.
  if (shift < 0) {
    // The last significant digit lies below one base unit.
    if (static_cast<long long>(d.digits.size()) <= -shift)
      throw Error(std::string("The smallest ") + asset_name(asset) + " amount is " + exact_amount(1, decimals) + ".");
    throw Error(std::string(asset_name(asset)) + " has " + std::to_string(decimals) + " decimals.");
  }
  // Must precede the loops: it holds the result to 20 digits, which fits 128 bits, and keeps a
  // huge exponent from driving the multiplication loop.
  if (static_cast<long long>(d.digits.size()) + shift > static_cast<long long>(kMaxU64Digits))
    throw Error("Amount is too large");
  unsigned __int128 units = 0;
  for (char c : d.digits) units = units * 10 + static_cast<unsigned>(c - '0');
  for (long long k = 0; k < shift; ++k) units *= 10;
  // Twenty digits can still exceed 64 bits, so the exact value is compared too.
  if (units > std::numeric_limits<std::uint64_t>::max()) throw Error("Amount is too large");
  return static_cast<std::uint64_t>(units);
}

std::string exact_amount(std::uint64_t units, int decimals) {
  std::string s = u128_text(units);
  if (decimals <= 0) return s;
  const auto places = static_cast<std::size_t>(decimals);
  // Pads so that one digit stands before the point: 5 units at 6 decimals become "0000005", then
  // "0.000005".
  if (s.size() <= places) s.insert(0, places + 1 - s.size(), '0');
  s.insert(s.size() - places, ".");
  return s;
}

std::string short_amount(std::uint64_t units, int decimals) {
  std::string s = exact_amount(units, decimals);
  // Without a point the zeros are significant: stripping would turn "200" into "2".
  if (s.find('.') == std::string::npos) return s;
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  return s;
}

std::uint64_t lamports_needed(Asset asset, std::uint64_t units, const SendCosts& costs) {
  unsigned __int128 need = costs.network_fee;
  need += costs.token_account_rent;
  // VELK units are not lamports, so a VELK send needs only its fees and rent in SOL.
  if (asset == Asset::Sol) need += units;
  return static_cast<std::uint64_t>(std::min<unsigned __int128>(need, std::numeric_limits<std::uint64_t>::max()));
}

std::optional<std::string> balance_refusal(Asset asset, std::uint64_t units, const WalletBalances& balances,
                                           const SendCosts& costs) {
  // Checked first, so a wallet short of both is told about VELK.
  if (asset == Asset::Velk && balances.velk_units < units)
    return "Insufficient VELK: you have " + exact_amount(balances.velk_units, VELK_DECIMALS) + ", this needs " +
           exact_amount(units, VELK_DECIMALS) + ".";
  const std::uint64_t need = lamports_needed(asset, units, costs);
  if (balances.lamports < need)
    return "Insufficient SOL: you have " + exact_sol(balances.lamports) + ", this needs " + exact_sol(need) + ".";
  return std::nullopt;
}

std::uint64_t max_send_units(Asset asset, const WalletBalances& balances, const SendCosts& costs) {
  if (asset == Asset::Velk) return balances.velk_units;
  const unsigned __int128 kept =
      static_cast<unsigned __int128>(costs.network_fee) + costs.token_account_rent + costs.wallet_rent;
  // Guards the unsigned subtraction below, which would wrap if the costs exceeded the balance.
  if (balances.lamports <= kept) return 0;
  return static_cast<std::uint64_t>(balances.lamports - kept);
}

}  // namespace velk
