#include "core/flows/mining_text.h"

#include "core/flows/fees_auto.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velk {
namespace {

std::string group_thousands(const std::string& digits) {
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A comma goes before a digit when the number of digits left is a multiple of three: for
    // "1234567" that is at i = 1 (six left) and i = 4 (three left). The test i > 0 keeps "123"
    // from starting with one.
    if (i > 0 && (n - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace

std::string with_commas(u128 v) { return group_thousands(u128_to_string(v)); }

std::string fixed1_with_commas(double v) {
  // glibc prints the exact decimal expansion, correctly rounded, at any size
  // (a double below 2^1024 has at most 309 integer digits).
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  std::string text(buf);
  std::string sign;
  // The sign is set aside because grouping would count it as a digit: "-123456" would become
  // "-,123,456".
  if (!text.empty() && text[0] == '-') {
    sign = "-";
    text.erase(0, 1);
  }
  const auto dot = text.find('.');
  // Infinity and NaN print without a point; their three letters pass through the grouping
  // unchanged.
  if (dot == std::string::npos) return sign + group_thousands(text);
  return sign + group_thousands(text.substr(0, dot)) + text.substr(dot);
}

u128 reward_units_from_fp(u128 reward_fp) { return reward_fp / static_cast<u128>(1'000'000'000'000ULL); }

std::string velk_six_decimals(u128 base_units) {
  // The remainder is below 1,000,000, so it has at most six digits and the padding length cannot
  // go negative. For 1,000,042 it is "42", padded with four zeros to "1.000042".
  const std::string frac = std::to_string(static_cast<unsigned>(base_units % 1'000'000));
  return u128_to_string(base_units / 1'000'000) + "." + std::string(6 - frac.size(), '0') + frac;
}

std::optional<double> expected_solve_seconds(u128 difficulty, double hashrate) {
  // Written as a negated comparison so that a NaN rate is turned away as well. The upper bound
  // also keeps the cast to int below in range.
  if (!(hashrate > 0.0) || difficulty < 1 || difficulty > 192) return std::nullopt;
  // Difficulty 24 at 1,000,000 H/s gives 16,777,216 / 1,000,000, about 16.8 seconds.
  return std::ldexp(1.0, static_cast<int>(difficulty)) / hashrate;
}

std::string stats_line(const StatsFigures& f) {
  return "⛏️ Elapsed: " + std::to_string(f.elapsed_s) + "s | Hashrate: " + std::to_string(f.rate) +
         " H/s | Found: " + std::to_string(f.found) + " | Submitted: " + std::to_string(f.submitted) +
         " | Accepted: " + std::to_string(f.accepted) + " | Stale: " + std::to_string(f.stale) +
         " | Failed: " + std::to_string(f.failed) + (f.fee_lamports ? " | Fees: " + sol_text(f.fee_lamports) + " SOL" : "");
}

// Whole thousands, rounded down: 4,999 attempts show as "4k" and 999 as "0k".
std::string progress_line(std::uint64_t attempts) { return "💡 Attempts: " + std::to_string(attempts / 1000) + "k"; }

std::string difficulty_mode_name(u128 difficulty) { return difficulty <= 192 ? "bits" : "target"; }

std::string difficulty_mode_line(u128 difficulty) {
  const std::string d = u128_to_string(difficulty);
  return difficulty <= 192 ? "🧮 Difficulty: " + d + " bits" : "🧮 Difficulty: " + d + " (raw target)";
}

double hashrate_ema_step(double ema, double dt_seconds, std::uint64_t new_attempts, double alpha) {
  // The floor prevents a division by zero when two measurements share a timestamp. With ema 1000,
  // alpha 0.25 and 200 attempts in 0.1 s, the new rate is 2000 and the result 750 + 500 = 1250.
  const double dt = std::max(0.001, dt_seconds);
  return (1.0 - alpha) * ema + alpha * (static_cast<double>(new_attempts) / dt);
}

}  // namespace velk
