#include "headless/headless_reporter.h"

#include <variant>

#include "core/config/config.h"
#include "core/flows/report_text.h"

namespace velk::headless {

void HeadlessReporter::log(const std::string& message, std::string_view level) { out_->write(message, level); }

void HeadlessReporter::report(const FlowReport& r) {
  if (const auto* b = std::get_if<BalanceReport>(&r)) {
    std::lock_guard l(m_);
    balance_ = BalanceFigures{six_decimals(b->lamports, 9), six_decimals(b->velk_units, VELK_DECIMALS)};
  } else if (const auto* c = std::get_if<ConnectionReport>(&r)) {
    if (c->stage != ConnectionReport::Stage::Failed) return;
    std::lock_guard l(m_);
    failure_reason_ = c->reason;
  } else if (const auto* m = std::get_if<MiningEnd>(&r)) {
    (m->cause == MiningEnd::Cause::Crashed ? crashed_ : ended_) = true;
  }
}

void HeadlessReporter::event(UiEvent, const std::string&) {
  // Controls and dialogs: nothing to show without a window.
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
