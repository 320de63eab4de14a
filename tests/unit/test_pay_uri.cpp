/*
 * Checks the payment request text and the amount formatting inside it. One parameterized test
 * builds a request per table row for the same address and compares the whole string, so parameter
 * order counts as well as escaping. Further tests cover the defaults, a full request, the
 * unescaped recipient, and format_pay_amount alone. The locale test changes process-wide settings,
 * so it collects its results first and asserts on them after resetting LC_NUMERIC.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/pay/solana_pay.h"

using namespace velk;

namespace {

constexpr const char* kAddr = "FundMeDemoAddressXyzAbcDefGhjKmnPqrStuVwxYza";

// name becomes part of the generated test name, so it must be unique and hold only letters, digits
// and underscores.
struct UriCase {
  const char* name;
  std::optional<double> amount;
  std::string label;
  std::string message;
  std::string expected_query;  // everything after "solana:<address>"
};

class PayUri : public ::testing::TestWithParam<UriCase> {};

TEST_P(PayUri, BuildsTheRequest) {
  const UriCase& c = GetParam();
  EXPECT_EQ(_solana_pay_uri(kAddr, c.amount, c.label, c.message),
            std::string("solana:") + kAddr + c.expected_query);
}

// An empty label or message drops its parameter, and so does a missing amount, but an amount of
// zero is still written. Spaces become "+", so a literal plus has to be written as %2B.
INSTANTIATE_TEST_SUITE_P(
    Table, PayUri,
    ::testing::Values(
        UriCase{"tenth", 0.1, "VELK Miner", "Fund wallet", "?amount=0.1&label=VELK+Miner&message=Fund+wallet"},
        UriCase{"one", 1.0, "VELK Miner", "Fund wallet", "?amount=1&label=VELK+Miner&message=Fund+wallet"},
        UriCase{"ten", 10.0, "VELK Miner", "Fund wallet", "?amount=10&label=VELK+Miner&message=Fund+wallet"},
        UriCase{"two_and_a_half", 2.5, "", "", "?amount=2.5"},
        UriCase{"rounded_to_eight", 0.123456789, "", "", "?amount=0.12345679"},
        UriCase{"zero", 0.0, "", "", "?amount=0"},
        UriCase{"below_eight_decimals", 0.000000001, "", "", "?amount=0"},
        UriCase{"no_amount", std::nullopt, "VELK Miner", "Fund wallet", "?label=VELK+Miner&message=Fund+wallet"},
        UriCase{"nothing", std::nullopt, "", "", ""},
        UriCase{"message_only", std::nullopt, "", "Fund wallet", "?message=Fund+wallet"},
        UriCase{"ampersand", std::nullopt, "Tom & Jerry", "", "?label=Tom+%26+Jerry"},
        UriCase{"accented_utf8", std::nullopt, "Caf\xC3\xA9", "", "?label=Caf%C3%A9"},
        UriCase{"unreserved_kept_others_escaped", std::nullopt, "a_b.c-d~e", "x+y=z/?#%", 
                "?label=a_b.c-d~e&message=x%2By%3Dz%2F%3F%23%25"},
        UriCase{"emoji_bytes", std::nullopt, "\xF0\x9F\x8E\x89", "", "?label=%F0%9F%8E%89"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PayUri, DefaultsAreTheFundingLabelAndMessage) {
  EXPECT_EQ(_solana_pay_uri(kAddr), std::string("solana:") + kAddr + "?label=VELK+Miner&message=Fund+wallet");
}

TEST(PayUri, FundingRequestForTheExampleAddressIs99Characters) {
  const std::string uri = _solana_pay_uri(kAddr, 0.1, "VELK Miner", "Fund wallet");
  EXPECT_EQ(uri,
            "solana:FundMeDemoAddressXyzAbcDefGhjKmnPqrStuVwxYza?amount=0.1&label=VELK+Miner&message=Fund+wallet");
  // 7 for the scheme with its colon, 44 for the address, 11 for the amount, 17 for the label and
  // 20 for the message.
  EXPECT_EQ(uri.size(), 99u);
}

TEST(PayUri, RecipientIsNotEncoded) {
  EXPECT_EQ(_solana_pay_uri("a b&c", std::nullopt, "", ""), "solana:a b&c");
}

// 0.999999999 rounds at eight decimals to 1.00000000, then loses its zeros and point; the zeros of
// 100 stand before the point and stay.
TEST(PayAmount, RoundsThenTrims) {
  EXPECT_EQ(format_pay_amount(0.1), "0.1");
  EXPECT_EQ(format_pay_amount(1.5), "1.5");
  EXPECT_EQ(format_pay_amount(0.999999999), "1");
  EXPECT_EQ(format_pay_amount(100.0), "100");
  EXPECT_EQ(format_pay_amount(12345.00000001), "12345.00000001");
}

// The GUI adopts the user's locale; a decimal comma must not reach the request.
TEST(PayAmount, IgnoresADecimalCommaLocale) {
  const auto dir = std::filesystem::temp_directory_path() / "velk_locales";
  std::filesystem::create_directories(dir);
  const std::string made = "localedef -i de_DE -f UTF-8 " + (dir / "de_DE.UTF-8").string() + " >/dev/null 2>&1";
  if (std::system(made.c_str()) != 0) GTEST_SKIP() << "localedef could not build de_DE.UTF-8 here";
  setenv("LOCPATH", dir.c_str(), 1);
  // Copied at once, because a later setlocale call may overwrite the string it returned.
  const std::string old = std::setlocale(LC_NUMERIC, nullptr);
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  const std::string printed = probe;
  const std::string amount = format_pay_amount(0.1);
  // Reset before the assertions below, since a failing ASSERT returns at once and would leave the
  // comma locale for later tests.
  std::setlocale(LC_NUMERIC, old.c_str());
  unsetenv("LOCPATH");
  ASSERT_EQ(printed, "0,5");  // the locale is really in force
  EXPECT_EQ(amount, "0.1");
}

}  // namespace
