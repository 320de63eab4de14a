#pragma once
// The log on standard output: one line per message, with the UTC time and
// the level, filtered by VELK_LOG_LEVEL as the window filters its panel.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace velk::headless {

// The window's rule: everything under "DEBUG"; under "INFO" all but DEBUG
// lines; otherwise ERROR lines only. `level` is compared upper-cased,
// `log_level` exactly as configured.
bool level_shown(std::string_view level, std::string_view log_level);

// "[HH:MM:SS] LEVEL message" at the UTC time `at`; the level padded to five.
std::string log_line(std::string_view message, std::string_view level, std::chrono::system_clock::time_point at);

// Writes whole lines from any thread, each flushed at once (journald and
// pipes see every line as it happens).
class LogOutput {
 public:
  LogOutput(std::FILE* out, std::string log_level) : out_(out), log_level_(std::move(log_level)) {}
  void write(std::string_view message, std::string_view level);

 private:
  std::mutex m_;
  std::FILE* out_;
  const std::string log_level_;
};

}  // namespace velk::headless
