#include "headless/headless_reporter.h"

namespace velk::headless {

std::optional<BalanceFigures> parse_balance_line(const std::string& line) {
  constexpr std::string_view sol_tag = "SOL: ";
  constexpr std::string_view velk_tag = " | VELK: ";
  if (line.rfind(sol_tag, 0) != 0) return std::nullopt;
  const auto bar = line.find(velk_tag);
  if (bar == std::string::npos || bar <= sol_tag.size()) return std::nullopt;
  BalanceFigures f{line.substr(sol_tag.size(), bar - sol_tag.size()), line.substr(bar + velk_tag.size())};
  if (f.sol.empty() || f.velk.empty()) return std::nullopt;
  return f;
}

void HeadlessReporter::log(const std::string& message, std::string_view level) { out_->write(message, level); }

void HeadlessReporter::label(UiLabel which, const std::string& text) {
  if (which != UiLabel::Balance) return;
  if (auto f = parse_balance_line(text)) {
    std::lock_guard l(m_);
    balance_ = std::move(f);
  }
}

void HeadlessReporter::event(UiEvent what, const std::string& arg) {
  switch (what) {
    case UiEvent::WalletFailed: {
      std::lock_guard l(m_);
      failure_reason_ = arg;
      return;
    }
    case UiEvent::MinerCrashed: crashed_ = true; return;
    case UiEvent::MiningEnded: ended_ = true; return;
    default: return;  // controls and dialogs: nothing to show without a window
  }
}

std::optional<BalanceFigures> HeadlessReporter::balance() const {
  std::lock_guard l(m_);
  return balance_;
}

std::string HeadlessReporter::failure_reason() const {
  std::lock_guard l(m_);
  return failure_reason_;
}

}  // namespace velk::headless
