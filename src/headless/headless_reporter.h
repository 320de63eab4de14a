#pragma once
// The flows' Reporter without a window: log lines go to standard output;
// of the reports the balances are kept (for the status line) and those that
// end a connection attempt or a run, for the run to act on.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/flows/reporter.h"
#include "headless/log_output.h"

namespace velk::headless {

// The two figures of the balance line "SOL: {sol} | VELK: {velk}".
struct BalanceFigures {
  std::string sol;
  std::string velk;
};

class HeadlessReporter final : public Reporter {
 public:
  explicit HeadlessReporter(std::shared_ptr<LogOutput> out) : out_(std::move(out)) {}

  void log(const std::string& message, std::string_view level) override;
  void report(const FlowReport& r) override;
  void event(UiEvent what, const std::string& arg) override;

  std::optional<BalanceFigures> balance() const;
  // The reason of the last connection failure the routine reported.
  std::string failure_reason() const;
  bool miner_crashed() const { return crashed_.load(); }
  bool mining_ended() const { return ended_.load(); }

 private:
  std::shared_ptr<LogOutput> out_;
  mutable std::mutex m_;
  std::optional<BalanceFigures> balance_;
  std::string failure_reason_;
  std::atomic<bool> crashed_{false};
  std::atomic<bool> ended_{false};
};

}  // namespace velk::headless
