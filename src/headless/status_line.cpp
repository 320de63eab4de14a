#include "headless/status_line.h"

#include <cmath>

#include "core/flows/mining_text.h"

namespace velk::headless {

std::string status_line(const StatusFigures& f) {
  const double rate = std::isfinite(f.rate) && f.rate > 0 ? std::floor(f.rate) : 0.0;
  std::string line = "📊 Status: " + with_commas(static_cast<u128>(rate)) + " H/s | Accepted: " +
                     std::to_string(f.accepted) + " / Stale: " + std::to_string(f.stale) +
                     " / Failed: " + std::to_string(f.failed);
  line += " | VELK: " + (f.balance ? f.balance->velk : std::string("-"));
  line += " | SOL: " + (f.balance ? f.balance->sol : std::string("-"));
  return line;
}

double rate_between(std::uint64_t attempts_before, std::uint64_t attempts_now, double seconds) {
  if (!(seconds > 0) || attempts_now < attempts_before) return 0.0;
  return static_cast<double>(attempts_now - attempts_before) / seconds;
}

}  // namespace velk::headless
