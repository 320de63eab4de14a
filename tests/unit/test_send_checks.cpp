// A send's amount against its asset and the wallet, and the fee bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/checks/amounts.h"
#include "core/checks/fee_bounds.h"
#include "core/flows/transfers.h"
#include "core/util/error.h"

using namespace velk;

namespace {

// The refusal's text, or "" when the amount was accepted as `*units`.
std::string read(const char* text, Asset asset, std::uint64_t* units = nullptr) {
  // `*units` is written only after the reader has returned, so a refusal leaves the caller's value
  // as it was. Only `Error` becomes text; another exception type goes through and fails the test
  // that called this.
  try {
    const std::uint64_t v = read_send_amount(text, asset);
    if (units) *units = v;
    return "";
  } catch (const Error& e) {
    return e.what();
  }
}

}  // namespace

TEST(SendAmount, ExactInTheAssetOrRefusedWithTheReason) {
  struct Case {
    const char* text;
    Asset asset;
    // Set for an accepted row, where `reason` is null. The loop must therefore test `units` before
    // it looks at `*c.reason`.
    std::optional<std::uint64_t> units;
    const char* reason;  // for a refusal; "" for the reader's own text
  };
  // Which refusal is due depends on size as well as places. "12345678901e-10" is 1.2345678901,
  // above one lamport but ten places long, so it gets the decimals text; "9e-10" is below one
  // lamport and gets the smallest-amount text. "-1e-30" is tiny too, but its sign decides. The
  // largest accepted SOL text is 2^64 - 1 lamports, and one lamport more is too large.
  const std::vector<Case> cases = {
      {"1.005", Asset::Sol, 1'005'000'000ull, nullptr},
      {"1.005", Asset::Velk, 1'005'000ull, nullptr},
      {"1e-3", Asset::Sol, 1'000'000ull, nullptr},
      {"0.000000001", Asset::Sol, 1ull, nullptr},
      {"0.000001", Asset::Velk, 1ull, nullptr},
      {"1.1000000000000", Asset::Velk, 1'100'000ull, nullptr},  // zeros past the last place change nothing
      {"123456e-6", Asset::Velk, 123'456ull, nullptr},
      {"18446744073.709551615", Asset::Sol, 18'446'744'073'709'551'615ull, nullptr},
      // More places than the asset has: refused, never cut.
      {"1.1234567891234", Asset::Velk, std::nullopt, "VELK has 6 decimals."},
      {"1.0000001", Asset::Velk, std::nullopt, "VELK has 6 decimals."},
      {"1.0000000001", Asset::Sol, std::nullopt, "SOL has 9 decimals."},
      {"12345678901e-10", Asset::Sol, std::nullopt, "SOL has 9 decimals."},
      // Positive but below one base unit.
      {"0.0000001", Asset::Velk, std::nullopt, "The smallest VELK amount is 0.000001."},
      {"0.0000000001", Asset::Sol, std::nullopt, "The smallest SOL amount is 0.000000001."},
      {"9e-10", Asset::Sol, std::nullopt, "The smallest SOL amount is 0.000000001."},
      {"1e-999999999999", Asset::Velk, std::nullopt, "The smallest VELK amount is 0.000001."},
      // Not positive, too large, no number.
      {"0", Asset::Sol, std::nullopt, "Amount must be positive"},
      {"-0.5", Asset::Velk, std::nullopt, "Amount must be positive"},
      {"-1e-30", Asset::Sol, std::nullopt, "Amount must be positive"},
      {"18446744073.709551616", Asset::Sol, std::nullopt, "Amount is too large"},
      {"1e9", Asset::Sol, 1'000'000'000'000'000'000ull, nullptr},
      {"1e11", Asset::Sol, std::nullopt, "Amount is too large"},
      {"abc", Asset::Sol, std::nullopt, ""},
      {"1,5", Asset::Velk, std::nullopt, ""},
      {"", Asset::Velk, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "' as " + asset_name(c.asset));
    std::uint64_t units = 0;
    const std::string why = read(c.text, c.asset, &units);
    if (c.units) {
      EXPECT_EQ(why, "");
      EXPECT_EQ(units, *c.units);
    } else if (*c.reason) {
      EXPECT_EQ(why, c.reason);
    } else {
      // `rfind(prefix, 0) == 0` means "starts with". Only the opening of the reader's own text is
      // fixed here, so the words after the quoted input may change freely.
      EXPECT_EQ(why.rfind("could not read '", 0), 0u) << why;
    }
  }
}

TEST(SendAmount, AgreesWithTheTruncatingReaderWhereNothingIsCut) {
  // Both readers share one grammar; where no digit is dropped they give the same units.
  for (const char* text : {"1.005", "2.", ".5", "+3", "1.5e2", "000123.4500", "18446744073709.551615"}) {
    SCOPED_TRACE(text);
    // The second reader takes the number of places instead of an asset, so the 6 must match VELK's
    // decimals. The last text in the list is 2^64 - 1 base units, the top of the range for both.
    EXPECT_EQ(read_send_amount(text, Asset::Velk), parse_amount(text, 6));
  }
}

TEST(AmountText, ExactAndShortForms) {
  // The exact form keeps every decimal place, zeros included, while the short form drops trailing
  // zeros and then a bare point: 1'500'000 units at 6 places give "1.500000" and "1.5".
  EXPECT_EQ(exact_amount(1'500'000, 6), "1.500000");
  EXPECT_EQ(exact_amount(5000, 9), "0.000005000");
  EXPECT_EQ(exact_amount(0, 9), "0.000000000");
  EXPECT_EQ(exact_amount(18'446'744'073'709'551'615ull, 9), "18446744073.709551615");
  EXPECT_EQ(short_amount(1'500'000, 6), "1.5");
  EXPECT_EQ(short_amount(200'000'000'000, 9), "200");
  EXPECT_EQ(short_amount(10'000'001, 9), "0.010000001");
  EXPECT_EQ(short_amount(0, 6), "0");
  // The short form reads back to the same units.
  for (std::uint64_t units : {1ull, 10ull, 999'999ull, 1'000'000ull, 123'456'789'012ull})
    EXPECT_EQ(read_send_amount(short_amount(units, 6), Asset::Velk), units);
}

TEST(SendBalance, AmountFeesAndRentAgainstTheWallet) {
  const SendCosts sol_fee{5000, 0, 0};
  // A VELK send pays its costs in SOL: 10'000 + 2'039'280 = 2'049'280 lamports. The VELK rows use
  // a wallet with exactly that much, then one lamport less.
  const SendCosts new_velk_account{10'000, 2'039'280, 0};
  struct Case {
    Asset asset;
    std::uint64_t units;
    WalletBalances balances;
    SendCosts costs;
    std::optional<std::string> refusal;
  };
  // For SOL the amount and the fee come out of one balance: 999'995'000 + 5'000 is exactly
  // 1'000'000'000, which is accepted, and one unit more is refused. For VELK the two balances are
  // checked apart, and the text names the one that falls short.
  const std::vector<Case> cases = {
      {Asset::Sol, 999'995'000, {1'000'000'000, 0}, sol_fee, std::nullopt},  // exactly everything
      {Asset::Sol, 999'995'001, {1'000'000'000, 0}, sol_fee,
       "Insufficient SOL: you have 1.000000000, this needs 1.000000001."},
      {Asset::Sol, 1'000'000'000'000'000'000ull, {2'000'000'000, 0}, sol_fee,  // "1e9" SOL
       "Insufficient SOL: you have 2.000000000, this needs 1000000000.000005000."},
      {Asset::Sol, 18'446'744'073'709'551'615ull, {1, 0}, sol_fee,  // saturates instead of wrapping
       "Insufficient SOL: you have 0.000000001, this needs 18446744073.709551615."},
      {Asset::Velk, 5'000'000, {2'049'280, 5'000'000}, new_velk_account, std::nullopt},
      {Asset::Velk, 5'000'000, {2'049'279, 5'000'000}, new_velk_account,
       "Insufficient SOL: you have 0.002049279, this needs 0.002049280."},
      {Asset::Velk, 5'000'001, {9'000'000'000, 5'000'000}, new_velk_account,
       "Insufficient VELK: you have 5.000000, this needs 5.000001."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(asset_name(c.asset)) + " " + std::to_string(c.units));
    // The whole optional is compared, so an accepted row must give no text at all and a refused
    // one must match to the last digit.
    EXPECT_EQ(balance_refusal(c.asset, c.units, c.balances, c.costs), c.refusal);
  }
}

TEST(SendMax, WholeVelkOrSolLessFeeAndRent) {
  const WalletBalances wallet{1'000'000'000, 7'654'321};
  const SendCosts costs{5000, 0, 890'880};
  EXPECT_EQ(max_send_units(Asset::Velk, wallet, costs), 7'654'321u);
  const std::uint64_t sol_max = max_send_units(Asset::Sol, wallet, costs);
  // The SOL maximum is 1'000'000'000 - 5'000 - 890'880 = 999'104'120 lamports. The VELK maximum
  // above is the full balance, because fees are not paid in VELK.
  EXPECT_EQ(sol_max, 1'000'000'000u - 5000u - 890'880u);
  // The Max passes the balance check and one lamport more does not.
  EXPECT_EQ(balance_refusal(Asset::Sol, sol_max, wallet, costs), std::nullopt);
  EXPECT_EQ(balance_refusal(Asset::Velk, max_send_units(Asset::Velk, wallet, costs), wallet, costs), std::nullopt);
  // Checks only that there is a refusal for one base unit above the VELK balance; its wording is
  // covered by the balance table.
  EXPECT_NE(balance_refusal(Asset::Velk, 7'654'322, wallet, costs), std::nullopt);
  // Costs above the balance leave nothing to send.
  EXPECT_EQ(max_send_units(Asset::Sol, {895'880, 0}, costs), 0u);
  // The costs are 895'880 lamports, more than the 100 held. A plain unsigned subtraction would
  // wrap to a huge amount, so the result has to stop at 0.
  EXPECT_EQ(max_send_units(Asset::Sol, {100, 0}, costs), 0u);
}

TEST(FeeBounds, LimitAtTheRuntimeCap) {
  // The cap itself is allowed; the first refused limit is one above it.
  EXPECT_EQ(cu_limit_refusal(1'400'000), std::nullopt);
  EXPECT_EQ(cu_limit_refusal(1'400'001), "Compute Unit Limit cannot exceed 1,400,000.");
  EXPECT_EQ(cu_limit_refusal(99'999'999), "Compute Unit Limit cannot exceed 1,400,000.");
  EXPECT_EQ(cu_limit_refusal(200'000), std::nullopt);
}

TEST(FeeBounds, PriorityFeeAndTheExpensiveQuestion) {
  // The price is in micro-lamports per compute unit: 50 * 200'000 = 10'000'000 micro-lamports,
  // which is 10 lamports.
  EXPECT_EQ(priority_fee_lamports(50, 200'000), 10u);
  EXPECT_EQ(priority_fee_lamports(7, 300'000), 3u);  // 2.1 lamports, rounded up as the runtime does
  EXPECT_EQ(priority_fee_lamports(1'000'000'000'000ull, 200'000), 200'000'000'000u);
  // The product does not fit 64 bits, and even divided by 1'000'000 it is 1.4 times the largest
  // value. The result stays at the maximum instead of wrapping to a small fee that would look
  // cheap.
  EXPECT_EQ(priority_fee_lamports(18'446'744'073'709'551'615ull, 1'400'000), 18'446'744'073'709'551'615ull);

  EXPECT_EQ(expensive_fee_question(50, 200'000), std::nullopt);
  // 0.01 SOL exactly is still fine; one micro-lamport per unit more is not.
  EXPECT_EQ(expensive_fee_question(50'000'000, 200'000), std::nullopt);
  // 50'000'001 * 200'000 micro-lamports is 10'000'000.2 lamports, rounded up to 10'000'001, hence
  // the final 1 in the text.
  EXPECT_EQ(expensive_fee_question(50'000'001, 200'000), "This fee is 0.010000001 SOL per transaction. Apply it?");
  EXPECT_EQ(expensive_fee_question(1'000'000'000'000ull, 200'000), "This fee is 200 SOL per transaction. Apply it?");
  // 10'000'000'000 * 1'400'000 / 1'000'000 is 14'000'000'000 lamports. The question uses the short
  // form, so it says 14 and not 14.000000000.
  EXPECT_EQ(expensive_fee_question(10'000'000'000ull, 1'400'000), "This fee is 14 SOL per transaction. Apply it?");
}
