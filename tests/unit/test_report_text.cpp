// The lines the flows' reports write, as the window shows them.
#include "core/flows/report_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velk {
namespace {

TEST(ReportText, EachReportWritesItsLine) {
  // An empty label means the report writes no line of its own. Such rows leave the text empty, and
  // the loop skips it.
  struct Case {
    const char* what;
    FlowReport report;
    std::optional<UiLabel> label;
    std::string text;
  };
  // Amounts arrive in base units and print with six decimals: 1'500'000'000 at nine decimals is
  // 1.500000 SOL, 2'500'000 at six is 2.500000 VELK. 1'999 is 0.000001999 SOL, which rounds up to
  // 0.000002. The solve time of 2.0s matches 2^8 tries for 8 bits divided by a rate of 128.0; a
  // rate of 0.0 leaves that part out.
  const std::vector<Case> cases = {
      {"balances", BalanceReport{1'500'000'000, 2'500'000}, UiLabel::Balance, "SOL: 1.500000 | VELK: 2.500000"},
      {"balances rounded half up", BalanceReport{1'999, 0}, UiLabel::Balance, "SOL: 0.000002 | VELK: 0.000000"},
      {"chain state", ChainStateReport{12, 1, 50'000'000, 8, 0.0}, UiLabel::Status,
       "Block: 12 | Era: 1 | Reward: 50.000000 VELK | Difficulty: 8 bits "},
      {"chain state with a solve time", ChainStateReport{12, 1, 50'000'000, 8, 128.0}, UiLabel::Status,
       "Block: 12 | Era: 1 | Reward: 50.000000 VELK | Difficulty: 8 bits  | Expected Solve ≈ 2.0s"},
      {"counts", CountsReport{3, 2, std::nullopt}, UiLabel::Miners, "Miners (registered): 3 | Your referrals: 2"},
      {"counts not made", CountsReport{std::nullopt, 0, std::nullopt}, UiLabel::Miners, "Miners (registered): ? | Your referrals: 0"},
      {"connected", ConnectionReport{ConnectionReport::Stage::Connected, "Abc1", {}}, UiLabel::Address,
       "Wallet Address: Abc1"},
      {"ready", ConnectionReport{ConnectionReport::Stage::Ready, "Abc1", {}}, std::nullopt, ""},
      {"failed", ConnectionReport{ConnectionReport::Stage::Failed, {}, "RPC connection timeout"}, std::nullopt, ""},
      {"transfer end", TransferEnd{"SOL", true}, std::nullopt, ""},
      {"mining end", MiningEnd{MiningEnd::Cause::Crashed}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto line = report_line(c.report);
    // This stops the test on a mismatch, because the checks below dereference both optionals.
    ASSERT_EQ(line.has_value(), c.label.has_value());
    if (!line) continue;
    EXPECT_EQ(line->first, *c.label);
    EXPECT_EQ(line->second, c.text);
  }
}

TEST(ReportText, LinesBeforeAnyReport) {
  EXPECT_EQ(ADDRESS_LINE_UNKNOWN, "Wallet Address: -");
  // Comparing with balance_line keeps the fixed starting text in step with the formatter's output
  // for zero amounts.
  EXPECT_EQ(BALANCE_LINE_ZERO, balance_line(0, 0));
  EXPECT_EQ(MINERS_LINE_UNKNOWN, "Miners (registered): - | Your referrals: -");
  // 1'234'567'891 at nine decimals is 1.234567891, and the seventh decimal rounds the sixth up.
  // With zero decimals the number is already whole units and gains only the padding.
  EXPECT_EQ(six_decimals(1'234'567'891, 9), "1.234568");
  EXPECT_EQ(six_decimals(5, 0), "5.000000");
}

}  // namespace
}  // namespace velk
