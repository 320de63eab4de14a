// The automatic priority fee's arithmetic and its texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/flows/fees_auto.h"

namespace velk {
namespace {

// The price is the sample at rank percentile × count / 100, rounded up, in sorted order. For ten
// samples at 25 that is 2.5, so the 3rd, 300; at 75 it is the 8th, 800. The cap comes next and the
// floor of 1 last, which is why a cap of 0 still gives 1.
TEST(AutomaticPrice, PercentileWithFloorAndCap) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> samples;
    int percentile;
    std::uint64_t cap;
    std::uint64_t price;
  };
  // Deliberately out of order: picking by position without sorting would give other prices.
  const std::vector<std::uint64_t> ten = {900, 100, 800, 200, 700, 300, 600, 400, 500, 1000};
  const std::vector<Case> cases = {
      {"no samples: the floor", {}, 50, 100'000, 1},
      {"all zero: the floor", {0, 0, 0, 0}, 75, 100'000, 1},
      {"one sample, any percentile", {4321}, 25, 100'000, 4321},
      {"one sample, high", {4321}, 75, 100'000, 4321},
      {"low of ten (unsorted)", ten, 25, 100'000, 300},
      {"medium of ten", ten, 50, 100'000, 500},
      {"high of ten", ten, 75, 100'000, 800},
      {"medium of four", {10, 20, 30, 40}, 50, 100'000, 20},
      {"low of four", {10, 20, 30, 40}, 25, 100'000, 10},
      {"cap below the percentile", ten, 75, 650, 650},
      {"cap at the percentile", ten, 50, 500, 500},
      {"zero cap: the floor still holds", {0}, 50, 0, 1},
      {"huge samples under the default cap", {5'000'000, 6'000'000}, 50, DEFAULT_CU_PRICE_CAP, 100'000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(automatic_cu_price(c.samples, c.percentile, c.cap), c.price) << c.name;
}

TEST(AutomaticPrice, ModesAndTheirKeys) {
  EXPECT_EQ(fee_mode_percentile(FeeMode::Low), 25);
  EXPECT_EQ(fee_mode_percentile(FeeMode::Medium), 50);
  EXPECT_EQ(fee_mode_percentile(FeeMode::High), 75);
  EXPECT_EQ(fee_mode_label(FeeMode::Fixed), "Fixed");
  EXPECT_EQ(fee_mode_label(FeeMode::Medium), "Automatic — Medium");
  // Each mode must survive the trip to its key and back.
  for (FeeMode m : {FeeMode::Fixed, FeeMode::Low, FeeMode::Medium, FeeMode::High})
    EXPECT_EQ(fee_mode_from_key(fee_mode_key(m)), m);
  // Keys are matched exactly; the capitalised word is not one, and an unknown key gives no mode.
  EXPECT_FALSE(fee_mode_from_key("Medium"));
  // A number outside the modes falls back to Fixed on either side of the range.
  EXPECT_EQ(fee_mode_of(7), FeeMode::Fixed);
  EXPECT_EQ(fee_mode_of(-1), FeeMode::Fixed);
}

TEST(AutomaticPrice, FeeInSol) {
  // The limit times the price is in millionths of a lamport: 200,000 × 1,234 / 1,000,000 = 246.8,
  // rounded up to 247 and added to the base fee of 5,000.
  EXPECT_EQ(max_fee_lamports(200'000, 1'234), 5'247u);  // 246.8 lamports of priority, rounded up
  EXPECT_EQ(max_fee_lamports(200'000, 50), 5'010u);
  EXPECT_EQ(max_fee_lamports(1'400'000, 100'000), 145'000u);
  // A product too large for 64 bits stops at the maximum; wrapping round would show a tiny fee.
  EXPECT_EQ(max_fee_lamports(4'294'967'295u, UINT64_MAX), UINT64_MAX);
  // Nine decimals hold a single lamport. Trailing zeros are dropped, but never below six decimals.
  EXPECT_EQ(sol_text(5'247), "0.000005247");
  EXPECT_EQ(sol_text(145'000), "0.000145");
  EXPECT_EQ(sol_text(5'000), "0.000005");
  EXPECT_EQ(sol_text(0), "0.000000");
  EXPECT_EQ(sol_text(1'500'000'000), "1.500000");
  EXPECT_EQ(sol_text(12'000'000'001), "12.000000001");
}

TEST(AutomaticPrice, BudgetLines) {
  // Fixed and a price applied by hand keep their plain texts.
  EXPECT_EQ(compute_budget_line(200'000, ChosenPrice{50, false, FeeMode::Fixed}),
            "⚙️ Compute budget → limit 200,000 CUs, price 50 μ");
  // The flag decides the text, not the mode: with it false the price has no thousands separator
  // and no fee note, even under High.
  EXPECT_EQ(compute_budget_line(300'000, ChosenPrice{5000, false, FeeMode::High}),
            "⚙️ Compute budget → limit 300,000 CUs, price 5000 μ");
  EXPECT_EQ(compute_budget_line(200'000, ChosenPrice{1'234, true, FeeMode::Medium}),
            "⚙️ Compute budget → limit 200,000 CUs, price 1,234 μ (automatic, medium; ≤ 0.000005247 SOL)");
  // 200,000 × 100,000 / 1,000,000 = 20,000 lamports, plus 5,000, gives the 0.000025 SOL shown.
  EXPECT_EQ(compute_budget_line(200'000, ChosenPrice{100'000, true, FeeMode::High}),
            "⚙️ Compute budget → limit 200,000 CUs, price 100,000 μ (automatic, high; ≤ 0.000025 SOL)");
}

}  // namespace
}  // namespace velk
