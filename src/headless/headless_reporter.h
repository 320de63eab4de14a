#pragma once
// The flows' Reporter without a window: log lines go to standard output;
// of the labels only the balance is kept (for the status line); of the GUI
// events those that end a run are kept for the run to act on.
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
// nullopt when `line` is not a balance line.
std::optional<BalanceFigures> parse_balance_line(const std::string& line);

class HeadlessReporter final : public Reporter {
 public:
  explicit HeadlessReporter(std::shared_ptr<LogOutput> out) : out_(std::move(out)) {}

  void log(const std::string& message, std::string_view level) override;
  void label(UiLabel which, const std::string& text) override;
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
