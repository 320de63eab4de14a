#include "core/history/earnings.h"

#include "core/history/history_text.h"

namespace velk {

EarningsReport earnings_report(const HistoryDb& db, const std::string& wallet, const std::string& cluster,
                               std::time_t now) {
  EarningsReport r;
  const std::int64_t now_ms = static_cast<std::int64_t>(now) * 1000;
  r.today = db.totals(wallet, cluster, static_cast<std::int64_t>(local_midnight(now)) * 1000);
  r.week = db.totals(wallet, cluster, now_ms - std::int64_t{7} * 86'400'000);
  r.all_time = db.totals(wallet, cluster, 0);
  const std::int64_t hour_start = now_ms - now_ms % 3'600'000;
  r.chart_from_ms = hour_start - std::int64_t{EARNINGS_CHART_HOURS - 1} * 3'600'000;
  r.hourly = db.hourly_velk(wallet, cluster, r.chart_from_ms, EARNINGS_CHART_HOURS);
  return r;
}

std::optional<double> velk_per_sol(const EarningsTotals& t) {
  if (t.fee_lamports == 0) return std::nullopt;
  return (static_cast<double>(t.velk_mined) / 1e6) / (static_cast<double>(t.fee_lamports) / 1e9);
}

}  // namespace velk
