#pragma once
// The status line a headless run writes every STATUS_EVERY.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "headless/headless_reporter.h"

namespace velk::headless {

inline constexpr std::chrono::seconds STATUS_EVERY{10};

struct StatusFigures {
  double rate = 0;  // attempts per second since the previous status line
  std::uint64_t accepted = 0, stale = 0, failed = 0;
  std::optional<BalanceFigures> balance;  // none before the first balance read
};

// "📊 Status: {rate} H/s | Accepted: {a} / Stale: {s} / Failed: {f} | VELK: {velk} | SOL: {sol}",
// the rate in whole attempts with comma thousands, "-" for an unknown balance.
std::string status_line(const StatusFigures& f);

// Attempts per second between two readings of the counter; 0 when no time passed.
double rate_between(std::uint64_t attempts_before, std::uint64_t attempts_now, double seconds);

}  // namespace velk::headless
