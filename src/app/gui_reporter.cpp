#include "app/gui_reporter.h"

#include <QString>

#include "app/main_window.h"
#include "chain/chain_panel.h"
#include "help/help_panel.h"
#include "mining/mining_panel.h"
#include "ops/ops_panel.h"
#include "wallet/wallet_panel.h"

namespace {

class WindowReporter final : public velk::Reporter {
 public:
  explicit WindowReporter(SolanaVelkMiner* w) : w_(w) {}

  void log(const std::string& message, std::string_view level) override { w_->log(message, level); }

  void label(velk::UiLabel which, const std::string& text) override {
    SolanaVelkMiner* w = w_;
    w->_on_gui([w, which, text = QString::fromStdString(text)] { w->report_label(which, text); });
  }

  void event(velk::UiEvent what, const std::string& arg) override {
    SolanaVelkMiner* w = w_;
    const QString text = QString::fromStdString(arg);
    switch (what) {
      // The connection's outcome and the funding question are the window's signals.
      case velk::UiEvent::WalletConnected: emit w->wallet_connected_signal(); return;
      case velk::UiEvent::WalletFailed: emit w->wallet_failed_signal(text); return;
      case velk::UiEvent::ShowUnfunded: emit w->show_unfunded_signal(text); return;
      default: w->_on_gui([w, what, text] { w->report_event(what, text); }); return;
    }
  }

 private:
  SolanaVelkMiner* w_;
};

}  // namespace

std::shared_ptr<velk::Reporter> make_window_reporter(SolanaVelkMiner* window) {
  return std::make_shared<WindowReporter>(window);
}

void SolanaVelkMiner::report_label(velk::UiLabel which, const QString& text) {
  switch (which) {
    case velk::UiLabel::Address: wallet_->show_address_line(text); return;
    case velk::UiLabel::Balance: chain_->show_balance_line(text); return;
    case velk::UiLabel::Status: chain_->show_status_line(text); return;
    case velk::UiLabel::Miners: mining_->show_miners_line(text); return;
    case velk::UiLabel::ShareStats: mining_->show_stats_line(text); return;
    case velk::UiLabel::RefStatus: ops_->show_ref_status(text); return;
  }
}

void SolanaVelkMiner::report_event(velk::UiEvent what, const QString& arg) {
  switch (what) {
    case velk::UiEvent::ConnectedControls:
      chain_->set_connect_text(QStringLiteral("Disconnect Wallet"));
      mining_->set_start_enabled(!(app_->cur_state_finished.load() || app_->force_stop_active.load()));
      wallet_->set_copy_enabled(true);
      return;
    case velk::UiEvent::UpdateRefUi: ops_->_update_ref_ui(); return;
    case velk::UiEvent::RefreshStats: mining_->_refresh_stats_ui(); return;
    case velk::UiEvent::MinerCrashed: mining_->_on_miner_crashed(); return;
    case velk::UiEvent::MiningEnded: mining_->_on_mining_ended_onchain(); return;
    case velk::UiEvent::LockRestore: ops_->_restore(); return;
    case velk::UiEvent::SendFinished: ops_->_on_send_finished(); return;
    case velk::UiEvent::InvalidReferrer: ops_->_show_invalid_referrer(arg); return;
    case velk::UiEvent::WalletConnected:
    case velk::UiEvent::WalletFailed:
    case velk::UiEvent::ShowUnfunded: return;  // signals of the window, emitted by the reporter
  }
}
