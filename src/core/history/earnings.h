#pragma once
// The earnings figures: today (since local midnight), the last 7 days and
// all time, and VELK per hour over the last 48 hours, all from the journal.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/history/history_db.h"

namespace velk {

inline constexpr int EARNINGS_CHART_HOURS = 48;

struct EarningsReport {
  EarningsTotals today, week, all_time;
  std::int64_t chart_from_ms = 0;        // start of the first hour shown
  std::vector<std::uint64_t> hourly;     // EARNINGS_CHART_HOURS buckets of VELK base units, oldest first
};

// `now` in Unix seconds; the chart's last bucket is the current hour.
EarningsReport earnings_report(const HistoryDb& db, const std::string& wallet, const std::string& cluster,
                               std::time_t now);

// VELK mined per SOL of fees; none without fees.
std::optional<double> velk_per_sol(const EarningsTotals& t);

}  // namespace velk
