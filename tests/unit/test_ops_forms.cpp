// The send form's amount and the fee form, as tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/flows/app_state.h"
#include "core/flows/fees.h"
#include "core/flows/referrer_lock.h"
#include "core/flows/transfers.h"
#include "core/solana/programs.h"
#include "core/util/error.h"

using namespace velk;

namespace {

// units decides how a row is judged: with a value the conversion must give exactly that number of
// base units, and with nullopt the text must be refused and reason is read.
struct AmountCase {
  const char* text;
  int decimals;
  std::optional<std::uint64_t> units;  // nullopt: refused
  const char* reason;                  // the refusal's text, "" for the parser's own
};

// Turns a refusal into its text so that a row can compare it. An empty result stands for
// acceptance, so an Error with empty text would look accepted too. Only Error is caught; another
// exception type escapes and fails the test.
std::string refusal(const char* text, int decimals) {
  try {
    (void)parse_amount(text, decimals);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// Decimal places, not amounts: "0.1" at 9 places is 100'000'000 base units.
constexpr int SOL = 9;
constexpr int VELK = 6;

}  // namespace

TEST(Amount, ConvertsDecimalTextExactly) {
  const std::vector<AmountCase> cases = {
      // Exact where binary floating point is not.
      {"1.005", SOL, 1'005'000'000ull, ""},
      {"1.005", VELK, 1'005'000ull, ""},
      {"0.1", SOL, 100'000'000ull, ""},
      {"2.3", VELK, 2'300'000ull, ""},
      {"1e-3", SOL, 1'000'000ull, ""},
      {"1E-3", SOL, 1'000'000ull, ""},
      {"1.5e2", VELK, 150'000'000ull, ""},
      {"+2", SOL, 2'000'000'000ull, ""},
      {".5", VELK, 500'000ull, ""},
      {"2.", VELK, 2'000'000ull, ""},
      {"  3  ", VELK, 3'000'000ull, ""},
      {"0.000001", VELK, 1ull, ""},
      {"0.0000019", VELK, 1ull, ""},           // truncated toward zero
      {"0.000000001", SOL, 1ull, ""},
      {"000123.4500", VELK, 123'450'000ull, ""},
      {"12345678901234567890e-20", SOL, 123'456'789ull, ""},
      // 2^64 - 1 base units and one above.
      {"18446744073709.551615", VELK, 18'446'744'073'709'551'615ull, ""},
      {"18446744073.709551615", SOL, 18'446'744'073'709'551'615ull, ""},
      {"18446744073709551615e-6", VELK, 18'446'744'073'709'551'615ull, ""},
      {"18446744073709.5516159", VELK, 18'446'744'073'709'551'615ull, ""},  // the extra digit truncated
      {"18446744073709.551616", VELK, std::nullopt, "Amount is too large"},
      {"18446744073.709551616", SOL, std::nullopt, "Amount is too large"},
      {"1e20", VELK, std::nullopt, "Amount is too large"},
      {"1e999999999999", SOL, std::nullopt, "Amount is too large"},
      // Not positive.
      {"0.0000000001", SOL, std::nullopt, "Amount must be positive"},
      {"0.0000001", VELK, std::nullopt, "Amount must be positive"},
      {"0", SOL, std::nullopt, "Amount must be positive"},
      {"0.000", VELK, std::nullopt, "Amount must be positive"},
      {"-1", SOL, std::nullopt, "Amount must be positive"},
      {"-0", SOL, std::nullopt, "Amount must be positive"},
      {"-1e30", VELK, std::nullopt, "Amount must be positive"},
      {"1e-999999999999", SOL, std::nullopt, "Amount must be positive"},
      // No decimal number at all: the parser's own reason.
      {"abc", SOL, std::nullopt, ""},
      {"inf", SOL, std::nullopt, ""},
      {"-inf", VELK, std::nullopt, ""},
      {"nan", VELK, std::nullopt, ""},
      {"1e", SOL, std::nullopt, ""},
      {"1e+", SOL, std::nullopt, ""},
      {"", SOL, std::nullopt, ""},
      {"   ", SOL, std::nullopt, ""},
      {".", SOL, std::nullopt, ""},
      {"1.2.3", SOL, std::nullopt, ""},
      {"1,5", SOL, std::nullopt, ""},
      {"0x10", SOL, std::nullopt, ""},
      {"1 000", SOL, std::nullopt, ""},
      {"--1", SOL, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    // The quotes make blank and padded texts visible in a failure message.
    SCOPED_TRACE(std::string("'") + c.text + "' with " + std::to_string(c.decimals) + " decimals");
    if (c.units) {
      EXPECT_EQ(parse_amount(c.text, c.decimals), *c.units);
      continue;
    }
    const std::string why = refusal(c.text, c.decimals);
    // ASSERT leaves the whole test on an accepted text, so later rows do not run; the EXPECT
    // checks let the loop go on.
    ASSERT_FALSE(why.empty()) << "accepted";
    if (*c.reason) {
      EXPECT_EQ(why, c.reason);
    } else {
      // The parser's wording is not pinned, only kept apart from the two range refusals: "-inf"
      // must not be reported as a negative amount, nor "inf" as one that is too large.
      EXPECT_NE(why, "Amount must be positive");
      EXPECT_NE(why, "Amount is too large");
    }
  }
}

// The price may use all 64 bits but the limit only 32, so 4294967295 passes and 4294967296 is
// Invalid. Blank fields and negative numbers are NotPositive, even a negative one too long for 64
// bits.
TEST(FeeForm, ReadsBothFieldsAsBoundedPositiveIntegers) {
  using V = FeeForm::Verdict;
  struct Case {
    const char* price;
    const char* limit;
    V verdict;
    // Compared only for Ok rows; the zeros elsewhere are filler.
    std::uint64_t price_out, limit_out;
    const char* error_part;  // part of the error text, for Invalid
  };
  const std::vector<Case> cases = {
      {"5000", "300000", V::Ok, 5000, 300000, ""},
      {" 5000 ", "+300000", V::Ok, 5000, 300000, ""},
      {"1", "4294967295", V::Ok, 1, 4294967295ull, ""},
      {"18446744073709551615", "1", V::Ok, 18446744073709551615ull, 1, ""},
      {"000012", "0007", V::Ok, 12, 7, ""},
      {"", "", V::NotPositive, 0, 0, ""},
      {"5000", "", V::NotPositive, 0, 0, ""},
      {"-5", "300000", V::NotPositive, 0, 0, ""},
      {"5000", "0", V::NotPositive, 0, 0, ""},
      {"-99999999999999999999999", "5", V::NotPositive, 0, 0, ""},
      {"5,000", "300000", V::Invalid, 0, 0, "'5,000'"},
      {"1.5", "300000", V::Invalid, 0, 0, "'1.5'"},
      {"5000", "abc", V::Invalid, 0, 0, "'abc'"},
      {"-", "5", V::Invalid, 0, 0, "'-'"},
      {"5 000", "5", V::Invalid, 0, 0, "'5 000'"},
      // Values no compute-budget instruction can carry.
      {"5000", "4294967296", V::Invalid, 0, 0, "4294967296"},
      {"123456789012345678901", "300000", V::Invalid, 0, 0, "123456789012345678901"},
      {"18446744073709551616", "300000", V::Invalid, 0, 0, "18446744073709551616"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("price '") + c.price + "', limit '" + c.limit + "'");
    const FeeForm f = parse_fee_form(c.price, c.limit);
    EXPECT_EQ(f.verdict, c.verdict) << f.error;
    if (c.verdict == V::Ok) {
      EXPECT_EQ(f.price, c.price_out);
      EXPECT_EQ(f.limit, c.limit_out);
    }
    if (c.verdict == V::Invalid) {
      // Looks for the offending value anywhere in the text, so the rest of the message may change.
      EXPECT_NE(f.error.find(c.error_part), std::string::npos) << f.error;
    }
  }
}

// One AppState runs through the steps, so each starts from the settings the step before left.
TEST(PriorityIxes, FollowTheStoredSettings) {
  std::vector<std::pair<std::string, std::string>> logged;
  // Copies the level, as a string_view need not stay valid after the call.
  const LogSink sink = [&](const std::string& m, std::string_view l) { logged.emplace_back(m, std::string(l)); };
  AppState s;
  EXPECT_TRUE(_priority_ixes(s, sink).empty());

  s.user_cu_limit = 300000;
  auto ixs = _priority_ixes(s, sink);
  ASSERT_EQ(ixs.size(), 1u);
  EXPECT_EQ(ixs[0], set_compute_unit_limit(300000));

  s.user_cu_price_micro = 5000;
  ixs = _priority_ixes(s, sink);
  ASSERT_EQ(ixs.size(), 2u);
  // The limit comes first although the price was set later.
  EXPECT_EQ(ixs[0], set_compute_unit_limit(300000));
  EXPECT_EQ(ixs[1], set_compute_unit_price(5000));
  EXPECT_TRUE(logged.empty());

  // A limit the field cannot hold ends the list before it, with its line.
  s.user_cu_limit = 4294967296ull;
  ixs = _priority_ixes(s, sink);
  // The price is still 5000 here, so an empty list shows that a bad limit drops the price
  // instruction as well.
  EXPECT_TRUE(ixs.empty());
  ASSERT_EQ(logged.size(), 1u);
  // rfind with position 0 is a starts-with test; the reason after the colon is left open.
  EXPECT_EQ(logged[0].first.rfind("ℹ️ Priority fee not available: ", 0), 0u) << logged[0].first;
  EXPECT_EQ(logged[0].second, "INFO");
}

TEST(LockRules, SortFailureTexts) {
  EXPECT_TRUE(_is_unfunded_preflight_error(std::string_view(
      "Transaction simulation failed: Attempt to debit an account but found no record of a prior credit.")));
  EXPECT_TRUE(_is_unfunded_preflight_error(std::string_view("...\nerr: AccountNotFound")));
  // No error text at all does not count as an unfunded account.
  EXPECT_FALSE(_is_unfunded_preflight_error(std::nullopt));
  EXPECT_FALSE(_is_unfunded_preflight_error(std::string_view("insufficient funds for rent")));

  EXPECT_TRUE(is_referrer_already_set_error("err: InstructionError(1, Custom(6004))"));
  EXPECT_TRUE(is_referrer_already_set_error("Error Code: ReferrerAlreadySet. Error Number: 6004."));
  EXPECT_TRUE(is_referrer_already_set_error("Error Number: 6004"));
  // A figure holding 6004 says nothing about the referrer.
  EXPECT_FALSE(is_referrer_already_set_error("Program X consumed 16004 of 200000 compute units\nCustom(6003)"));
  // 0x1773 is 6003, one below the code sought, and 60040 merely begins with 6004.
  EXPECT_FALSE(is_referrer_already_set_error("custom program error: 0x1773 after 60040 units"));

  Pubkey me, other, zero;
  me.bytes.fill(3);
  other.bytes.fill(4);
  EXPECT_EQ(referrer_refusal(me, me), "Referrer cannot be your own address");
  EXPECT_EQ(referrer_refusal(zero, me), "Referrer cannot be the empty address");
  // nullopt means there is no objection to the referrer.
  EXPECT_EQ(referrer_refusal(other, me), std::nullopt);
}
