/*
 * Validates the two fee texts and turns the stored fee settings into compute-budget instructions.
 * parse_fee_form keeps numbers as decimal text until their range is known, so input of any length
 * cannot overflow, and returns its verdict without touching AppState. _priority_ixes works from
 * the values in AppState, where 0 means that no instruction is made.
 */
#include "core/flows/fees.h"

#include <exception>
#include <limits>

#include "core/util/text.h"
#include "core/solana/programs.h"
#include "core/util/error.h"

namespace velk {

namespace {

// A base-10 integer of any size: its sign and its digits without leading zeros.
struct BigInt {
  bool negative = false;
  std::string digits;  // "" for 0
  bool positive() const { return !negative && !digits.empty(); }
  // Within 0..max (both as decimal text of the same kind).
  bool at_most(std::string_view max) const {
    // Without leading zeros the shorter number is the smaller, and equal lengths compare as text:
    // "999" is within "4294967295", "4294967296" is not. The sign is ignored, so positive() must
    // be checked first.
    return digits.size() < max.size() || (digits.size() == max.size() && digits <= max);
  }
};

BigInt read_integer(std::string_view raw, const char* what) {
  const std::string_view text = trim_ascii_space(raw);
  BigInt v;
  if (text.empty()) return v;
  std::size_t i = 0;
  // Steps past one sign at most, so "+-5" fails at its second character and a lone "-" fails in
  // the next test.
  if (text[0] == '+' || text[0] == '-') v.negative = text[i++] == '-';
  if (i == text.size()) throw Error(std::string(what) + " is not an integer: '" + std::string(text) + "'");
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9')
      throw Error(std::string(what) + " is not an integer: '" + std::string(text) + "'");
    // Drops leading zeros only: "007" becomes "7", "100" stays whole and "000" becomes "", which
    // is 0.
    if (v.digits.empty() && text[i] == '0') continue;
    v.digits.push_back(text[i]);
  }
  return v;
}

std::uint64_t to_u64(const BigInt& v) {
  std::uint64_t x = 0;
  // Has no overflow test and ignores the sign; callers must have checked positive() and at_most()
  // beforehand.
  for (char c : v.digits) x = x * 10 + static_cast<std::uint64_t>(c - '0');
  return x;
}

constexpr std::string_view kMaxLimit = "4294967295";
constexpr std::string_view kMaxPrice = "18446744073709551615";

}  // namespace

FeeForm parse_fee_form(std::string_view price_text, std::string_view limit_text) {
  FeeForm form;
  BigInt price, limit;
  try {
    // The price is read first, so its error is the one shown when both texts are bad. The verdict
    // is still the default Invalid.
    price = read_integer(price_text, "Compute unit price");
    limit = read_integer(limit_text, "Compute unit limit");
  } catch (const Error& e) {
    form.error = e.what();
    return form;
  }
  // Comes before the range tests, so a too large price together with a limit of 0 gives
  // NotPositive, not Invalid.
  if (!price.positive() || !limit.positive()) {
    form.verdict = FeeForm::Verdict::NotPositive;
    return form;
  }
  // No instruction carries more; storing such a value would break every claim.
  if (!price.at_most(kMaxPrice)) {
    form.error = "Compute unit price " + price.digits + " is above " + std::string(kMaxPrice);
    return form;
  }
  if (!limit.at_most(kMaxLimit)) {
    form.error = "Compute unit limit " + limit.digits + " is above " + std::string(kMaxLimit);
    return form;
  }
  form.verdict = FeeForm::Verdict::Ok;
  form.price = to_u64(price);
  form.limit = to_u64(limit);
  return form;
}

std::vector<Instruction> _priority_ixes(const AppState& state, const LogSink& log) {
  std::vector<Instruction> ixs;
  const std::uint64_t limit = state.user_cu_limit.load();
  const std::uint64_t price = state.user_cu_price_micro.load();
  try {
    // If the limit throws, the price is skipped too; if only the price throws, the limit stays in
    // the list.
    if (limit > 0) ixs.push_back(set_compute_unit_limit(limit));
    if (price > 0) ixs.push_back(set_compute_unit_price(price));
  } catch (const std::exception& e) {
    if (limit != 0 || price != 0) log_to(log, std::string("ℹ️ Priority fee not available: ") + e.what(), "INFO");
  }
  return ixs;
}

}  // namespace velk
