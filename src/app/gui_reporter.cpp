#include "app/gui_reporter.h"

#include <QString>

#include <variant>

#include "app/main_window.h"
#include "chain/chain_panel.h"
#include "core/flows/report_text.h"
#include "help/help_panel.h"
#include "mining/mining_panel.h"
#include "ops/ops_panel.h"
#include "wallet/wallet_panel.h"

namespace {

class WindowReporter final : public velk::Reporter {
 public:
  explicit WindowReporter(SolanaVelkMiner* w) : w_(w) {}

  void log(const std::string& message, std::string_view level) override { w_->log(message, level); }

  void report(const velk::FlowReport& r) override {
    SolanaVelkMiner* w = w_;
    // The connection's outcome is the window's signals.
    if (const auto* c = std::get_if<velk::ConnectionReport>(&r)) {
      if (c->stage == velk::ConnectionReport::Stage::Ready) {
        emit w->wallet_connected_signal();
        return;
      }
      if (c->stage == velk::ConnectionReport::Stage::Failed) {
        emit w->wallet_failed_signal(QString::fromStdString(c->reason));
        return;
      }
    }
    w->_on_gui([w, r] { w->report(r); });
  }

  void event(velk::UiEvent what, const std::string& arg) override {
    SolanaVelkMiner* w = w_;
    const QString text = QString::fromStdString(arg);
    // The funding question is the window's signal.
    if (what == velk::UiEvent::ShowUnfunded) {
      emit w->show_unfunded_signal(text);
      return;
    }
    w->_on_gui([w, what, text] { w->report_event(what, text); });
  }

 private:
  // Not owned: sharing the reporter does not keep the window alive.
  SolanaVelkMiner* w_;
};

}  // namespace

std::shared_ptr<velk::Reporter> make_window_reporter(SolanaVelkMiner* window) {
  return std::make_shared<WindowReporter>(window);
}

void SolanaVelkMiner::report(const velk::FlowReport& r) {
  if (auto line = velk::report_line(r)) {
    const QString text = QString::fromStdString(line->second);
    switch (line->first) {
      case velk::UiLabel::Address: wallet_->show_address_line(text); break;
      case velk::UiLabel::Balance: chain_->show_balance_line(text); break;
      case velk::UiLabel::Status: chain_->show_status_line(text); break;
      case velk::UiLabel::Miners: mining_->show_miners_line(text); break;
    }
  }
  if (const auto* c = std::get_if<velk::ConnectionReport>(&r)) {
    if (c->stage != velk::ConnectionReport::Stage::Connected) return;
    chain_->set_connect_text(QStringLiteral("Disconnect Wallet"));
    mining_->set_start_enabled(!(app_->cur_state_finished.load() || app_->force_stop_active.load()));
    wallet_->set_copy_enabled(true);
  } else if (std::holds_alternative<velk::TransferEnd>(r)) {
    ops_->_on_send_finished();
  } else if (const auto* m = std::get_if<velk::MiningEnd>(&r)) {
    if (m->cause == velk::MiningEnd::Cause::Crashed) mining_->_on_miner_crashed();
    else mining_->_on_mining_ended_onchain();
  }
}

void SolanaVelkMiner::report_event(velk::UiEvent what, const QString& arg) {
  switch (what) {
    case velk::UiEvent::UpdateRefUi: ops_->_update_ref_ui(); return;
    case velk::UiEvent::RefreshStats: mining_->_refresh_stats_ui(); return;
    case velk::UiEvent::LockRestore: ops_->_restore(); return;
    case velk::UiEvent::InvalidReferrer: ops_->_show_invalid_referrer(arg); return;
    case velk::UiEvent::ShowUnfunded: return;  // a signal of the window, emitted by the reporter
  }
}
