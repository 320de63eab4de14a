// The texts of mining and the rules behind them: status line, statistics
// line, progress and mode lines, the shown hash rate's smoothing, and how a
// failed claim is sorted and the compute-unit limit escalated.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/flows/claim.h"
#include "core/flows/mining_text.h"
#include "core/flows/report_text.h"

namespace velk {
namespace {

// 2^128 - 1, the largest value the type holds.
constexpr u128 kU128Max = ~static_cast<u128>(0);

TEST(MiningText, StatusLine) {
  struct Case {
    std::uint64_t block, era;
    u128 reward_fp, difficulty;
    double hashrate;
    std::string line;
  };
  // The first row traces the units: 1.5 × 10^18 divided by 10^12 is 1,500,000 reward units, shown
  // with six decimals as 1.500000. Its solve time is 2^20 / 50,000 = 20.97, rounded to 21.0. The
  // solve part is left out when the hash rate is 0, the difficulty is 0 or the difficulty is above
  // 192; the space after "bits" stays even then.
  const std::vector<Case> cases = {
      {1234, 2, static_cast<u128>(1'500'000'000'000'000'000ULL), 20, 50'000,
       "Block: 1234 | Era: 2 | Reward: 1.500000 VELK | Difficulty: 20 bits  | Expected Solve ≈ 21.0s"},
      {1, 0, 0, 24, 1'000, "Block: 1 | Era: 0 | Reward: 0.000000 VELK | Difficulty: 24 bits  | Expected Solve ≈ 16,777.2s"},
      {7, 1, 1'999'999'999'999ULL, 20, 0, "Block: 7 | Era: 1 | Reward: 0.000001 VELK | Difficulty: 20 bits "},
      {7, 1, 0, 0, 50'000, "Block: 7 | Era: 1 | Reward: 0.000000 VELK | Difficulty: 0 bits "},
      {7, 1, 0, 193, 50'000, "Block: 7 | Era: 1 | Reward: 0.000000 VELK | Difficulty: 193 bits "},
      {7, 1, 0, 1, 4, "Block: 7 | Era: 1 | Reward: 0.000000 VELK | Difficulty: 1 bits  | Expected Solve ≈ 0.5s"},
      // 2^40 / 3 s = 366,503,875,925.33 s; comma groups all the way up.
      {9, 3, 0, 40, 3, "Block: 9 | Era: 3 | Reward: 0.000000 VELK | Difficulty: 40 bits  | Expected Solve ≈ 366,503,875,925.3s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(status_line(c.block, c.era, reward_units_from_fp(c.reward_fp), c.difficulty, c.hashrate), c.line);
  }
}

TEST(MiningText, RewardIsExactAtAnyWidth) {
  // One short of 2 × 10^12 still gives 1 and one short of 10^12 gives 0: the division rounds down,
  // so a reward is never shown larger than it is.
  EXPECT_EQ(reward_units_from_fp(1'999'999'999'999ULL), 1u);
  EXPECT_EQ(reward_units_from_fp(999'999'999'999ULL), 0u);
  // reward_fp beyond 64 bits: the whole 128-bit value, no float rounding.
  const u128 fp = kU128Max;
  // The 39-digit maximum without its last 12 digits. A double keeps only about 16 significant
  // digits and could not give this text.
  EXPECT_EQ(u128_to_string(reward_units_from_fp(fp)), "340282366920938463463374607");
  // The last six digits of the unit count become the decimals.
  EXPECT_EQ(velk_six_decimals(reward_units_from_fp(fp)), "340282366920938463463.374607");
  EXPECT_EQ(velk_six_decimals(123'456'789), "123.456789");
}

TEST(MiningText, Numbers) {
  // 999 and 1000 sit on either side of the first comma, and the u128 maximum checks that grouping
  // goes on beyond 64 bits.
  const std::vector<std::pair<u128, std::string>> commas = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {200'000, "200,000"}, {1'000'000, "1,000,000"},
      {kU128Max, "340,282,366,920,938,463,463,374,607,431,768,211,455"}};
  for (const auto& [v, text] : commas) EXPECT_EQ(with_commas(v), text);
  // Rounding comes before grouping: 999.95 becomes 1000.0 and only then gets its comma. Grouping
  // first would miss it, as 999 has no comma.
  const std::vector<std::pair<double, std::string>> fixed = {
      {0.0, "0.0"}, {21.0, "21.0"}, {999.95, "1,000.0"}, {16777.216, "16,777.2"}, {1234567.89, "1,234,567.9"},
      {0.04, "0.0"}};
  for (const auto& [v, text] : fixed) EXPECT_EQ(fixed1_with_commas(v), text) << v;
  // The largest expected time (2^192 at 1 H/s) prints all its digits.
  const std::string huge = fixed1_with_commas(std::ldexp(1.0, 192));
  // 2^192 is a power of two and so exact in a double, which fixes each of its 58 digits. With the
  // 19 commas and the decimal the text has 79 characters, so a short fixed buffer would cut it.
  EXPECT_EQ(huge, "6,277,101,735,386,680,763,835,789,423,207,666,416,102,355,444,464,034,512,896.0");
}

TEST(MiningText, StatisticsLine) {
  StatsFigures f;
  // With default figures every count is 0, and no fee is shown.
  EXPECT_EQ(stats_line(f),
            "⛏️ Elapsed: 0s | Hashrate: 0 H/s | Found: 0 | Submitted: 0 | Accepted: 0 | Stale: 0 | Failed: 0");
  // The values follow the order of the printed line: elapsed seconds, hash rate, found, submitted,
  // accepted, stale, failed. The fee is not given and stays 0.
  f = StatsFigures{59, 12'345'678, 5, 4, 3, 1, 1};
  // The hash rate has no comma groups here, unlike the expected solve time in the status line.
  EXPECT_EQ(stats_line(f), "⛏️ Elapsed: 59s | Hashrate: 12345678 H/s | Found: 5 | Submitted: 4 | Accepted: 3 | "
                           "Stale: 1 | Failed: 1");
  // The SOL the claims paid comes beside the counts once there is any.
  f.fee_lamports = 20'040;
  // One SOL is 10^9 lamports, so 20,040 lamports are 0.000020040 SOL, printed without the final
  // zero.
  EXPECT_EQ(stats_line(f), "⛏️ Elapsed: 59s | Hashrate: 12345678 H/s | Found: 5 | Submitted: 4 | Accepted: 3 | "
                           "Stale: 1 | Failed: 1 | Fees: 0.00002004 SOL");
}

TEST(MiningText, ProgressAndModeLines) {
  // Thousands are rounded down: 12,345 shows as 12k, and anything under 1000 as 0k.
  EXPECT_EQ(progress_line(5000), "💡 Attempts: 5k");
  EXPECT_EQ(progress_line(12'345), "💡 Attempts: 12k");
  EXPECT_EQ(progress_line(999), "💡 Attempts: 0k");
  struct Case {
    u128 d;
    const char* mode;
    const char* line;
  };
  // 192 is the last difficulty counted in bits and 193 the first treated as a raw target. The mode
  // name and the line must switch at the same value, which is also where the expected solve time
  // ends.
  for (const Case& c : {Case{1, "bits", "🧮 Difficulty: 1 bits"}, Case{20, "bits", "🧮 Difficulty: 20 bits"},
                        Case{192, "bits", "🧮 Difficulty: 192 bits"},
                        Case{193, "target", "🧮 Difficulty: 193 (raw target)"},
                        Case{300, "target", "🧮 Difficulty: 300 (raw target)"}}) {
    EXPECT_EQ(difficulty_mode_name(c.d), c.mode);
    EXPECT_EQ(difficulty_mode_line(c.d), c.line);
  }
}

TEST(MiningText, ExpectedSolveTime) {
  // The expected number of attempts is 2 to the power of the difficulty, here 1,048,576, divided
  // by attempts per second.
  EXPECT_DOUBLE_EQ(*expected_solve_seconds(20, 50'000), 1048576.0 / 50'000);
  // No value rather than a division by zero. A difficulty of 0 or above 192 has no estimate
  // either, whatever the rate.
  EXPECT_FALSE(expected_solve_seconds(20, 0.0));
  EXPECT_FALSE(expected_solve_seconds(0, 1e6));
  EXPECT_FALSE(expected_solve_seconds(193, 1e6));
  // The upper end is included: 192 bits still gives a time.
  EXPECT_DOUBLE_EQ(*expected_solve_seconds(192, 1.0), std::ldexp(1.0, 192));
}

TEST(MiningText, HashrateSmoothing) {
  // Steady R attempts per second, a step every 100 ms: (1 - 0.75^n) × R.
  const double rate = 1'000'000;
  double ema = 0.0;
  for (int n = 1; n <= 10; ++n) {
    // Each step keeps three quarters of the old value and adds a quarter of the new rate. 100,000
    // attempts in 0.1 s are 1,000,000 per second, so the first step gives 250,000 and the second
    // 0.75 × 250,000 + 250,000 = 437,500.
    ema = hashrate_ema_step(ema, 0.1, static_cast<std::uint64_t>(rate * 0.1));
    EXPECT_NEAR(ema, (1 - std::pow(0.75, n)) * rate, 1e-6) << n;
  }
  // 0.75^10 is about 0.0563, which leaves 0.9437.
  EXPECT_NEAR(ema / rate, 0.9437, 1e-4);  // 94% after one second
  // Less than 1 ms apart counts as 1 ms: 1000 times the attempts in between.
  EXPECT_DOUBLE_EQ(hashrate_ema_step(0.0, 0.0002, 10), 0.25 * 10'000);
  // A negative interval falls under the same 1 ms floor, so a clock that steps back cannot give a
  // negative rate: 10 attempts count as 10,000 per second, and a quarter of that is 2,500.
  EXPECT_DOUBLE_EQ(hashrate_ema_step(0.0, -5.0, 10), 0.25 * 10'000);
}

TEST(ClaimRules, FailuresAreSortedInOrder) {
  // These lines name the Compute Budget program while reporting its success, so a match on that
  // name alone would sort unrelated failures wrongly.
  const std::string budget_logs = "\nlogs:\n  Program ComputeBudget111111111111111111111111111111 invoke [1]\n"
                                  "  Program ComputeBudget111111111111111111111111111111 success\n";
  struct Case {
    std::string text;
    ClaimFailure kind;
  };
  // Stale is tested first: the row with both InvalidDifficulty and the budget words is Stale.
  // Codes 6000 (0x1770) and 6001 count as stale, 6002 and 6003 do not. ProgramFailedToComplete is
  // Other by itself and becomes ComputeBudget only when the text also says the CUs were exceeded.
  // Empty text is Other.
  const std::vector<Case> cases = {
      {"custom program error: 0x1770\nerr: InstructionError(2, Custom(6000))" + budget_logs, ClaimFailure::Stale},
      {"Error Code: InvalidDigest. Error Number: 6000. Error Message: Invalid digest.", ClaimFailure::Stale},
      {"err: InstructionError(2, Custom(6001))", ClaimFailure::Stale},
      {"InvalidDifficulty ComputeBudget exceeded CUs", ClaimFailure::Stale},
      {"err: InstructionError(2, ComputationalBudgetExceeded)", ClaimFailure::ComputeBudget},
      {"Program X failed: exceeded CUs meter at BPF instruction #12", ClaimFailure::ComputeBudget},
      {"err: InstructionError(2, ProgramFailedToComplete)\nlogs:\n  Program X exceeded CUs meter", ClaimFailure::ComputeBudget},
      // Every claim's logs name the Compute Budget program: that alone proves nothing.
      {"custom program error: 0x1772\nerr: InstructionError(2, Custom(6002))" + budget_logs, ClaimFailure::Other},
      {"custom program error: 0x1773\nerr: InstructionError(2, Custom(6003))" + budget_logs, ClaimFailure::Other},
      {"err: InstructionError(2, ProgramFailedToComplete)", ClaimFailure::Other},
      {"Attempt to debit an account but found no record of a prior credit.\nerr: AccountNotFound", ClaimFailure::Other},
      {"", ClaimFailure::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_claim_failure(c.text), c.kind) << c.text;
}

TEST(ClaimRules, EscalationDoublesUpToTheCapAndNeverLowers) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // The cap is 1,000,000: 499,999 doubles to 999,998 just below it, while 800,000 would reach
  // 1,600,000 and is cut. A limit already above the cap is returned unchanged. For the largest
  // 64-bit value this also matters because doubling it would wrap around.
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases = {
      {200'000, 400'000}, {400'000, 800'000}, {800'000, 1'000'000}, {1'000'000, 1'000'000},
      {300'000, 600'000}, {600'000, 1'000'000}, {499'999, 999'998}, {500'000, 1'000'000},
      {1'200'000, 1'200'000}, {max, max}, {1, 2}};
  for (const auto& [current, next] : cases) EXPECT_EQ(escalated_cu_limit(current), next) << current;
}

// Claims in a row that never landed: nothing after the first, then a pause
// that doubles up to its bound; no first pause, no pause at all.
TEST(ClaimRules, UnlandedClaimPauseGrowsToItsBound) {
  using std::chrono::milliseconds;
  struct Case {
    std::uint64_t in_row;
    milliseconds first, most, pause;
  };
  // From the second claim on the pause is first × 2^(in_row - 2): 6 in a row gives 1000 × 16 =
  // 16,000 ms, and 7 would give 32,000 and is held at 30,000. The count of a billion checks that
  // the doubling stops at the bound instead of overflowing. With 200 and 500, the fourth would be
  // 800 and becomes 500.
  const std::vector<Case> cases = {
      {0, milliseconds(1000), milliseconds(30000), milliseconds(0)},
      {1, milliseconds(1000), milliseconds(30000), milliseconds(0)},
      {2, milliseconds(1000), milliseconds(30000), milliseconds(1000)},
      {3, milliseconds(1000), milliseconds(30000), milliseconds(2000)},
      {6, milliseconds(1000), milliseconds(30000), milliseconds(16000)},
      {7, milliseconds(1000), milliseconds(30000), milliseconds(30000)},
      {1'000'000'000, milliseconds(1000), milliseconds(30000), milliseconds(30000)},
      {4, milliseconds(200), milliseconds(500), milliseconds(500)},
      {5, milliseconds(0), milliseconds(30000), milliseconds(0)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(unlanded_claim_pause(c.in_row, c.first, c.most), SteadyDuration(c.pause)) << c.in_row;
}

}  // namespace
}  // namespace velk
