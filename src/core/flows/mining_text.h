#pragma once
// The texts of mining (statistics line, progress and budget lines; the
// chain state line is in report_text.h) and the small arithmetic behind them. Pure: no state, no clock.
#include <cstdint>
#include <optional>
#include <string>

#include "core/anchor/borsh.h"

namespace velk {

inline constexpr int HASHRATE_UI_PERIOD = 100;       // ms, the statistics timer
inline constexpr double HASHRATE_EMA_ALPHA = 0.25;   // weight of the newest measurement

// Plain decimal with comma thousands separators: 1234567 -> "1,234,567".
std::string with_commas(u128 v);
// One decimal, comma thousands, rounded as printf rounds: 16777.216 -> "16,777.2".
std::string fixed1_with_commas(double v);

// VELK base units from the State's reward_fp (base units times 10^12), rounded down.
u128 reward_units_from_fp(u128 reward_fp);
// Base units as whole VELK with six decimals, exactly: 1500000 -> "1.500000".
std::string velk_six_decimals(u128 base_units);

// 2^difficulty / hashrate seconds in bits mode (1..192) with a positive rate; else none.
std::optional<double> expected_solve_seconds(u128 difficulty, double hashrate);

struct StatsFigures {
  std::uint64_t elapsed_s = 0;
  std::uint64_t rate = 0;  // H/s, already truncated
  std::uint64_t found = 0, submitted = 0, accepted = 0, stale = 0, failed = 0;
  std::uint64_t fee_lamports = 0;  // the claims' fees read back since the start
};
// "⛏️ Elapsed: {elapsed}s | Hashrate: {rate} H/s | Found: … | Failed: {failed}",
// then " | Fees: {SOL} SOL" once a claim has paid one.
std::string stats_line(const StatsFigures& f);

// "💡 Attempts: {attempts / 1000}k"
std::string progress_line(std::uint64_t attempts);
// "🧮 Difficulty: {d} bits" (1..192) or "🧮 Difficulty: {d} (raw target)".
std::string difficulty_mode_line(u128 difficulty);
// "bits" for 1..192, "target" above (0 is no difficulty and has no mode).
std::string difficulty_mode_name(u128 difficulty);

// One smoothing step of the shown hash rate: the rate of `new_attempts` over
// `dt_seconds` (at least 1 ms), weighted `alpha` against the previous value.
double hashrate_ema_step(double ema, double dt_seconds, std::uint64_t new_attempts,
                         double alpha = HASHRATE_EMA_ALPHA);

}  // namespace velk
