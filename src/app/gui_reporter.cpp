/*
 * Carries reports from the flows to the window. Log lines and label texts go through the window's
 * own log and set_label_text, which emit signals, while events either emit a signal or hand a step
 * to _on_gui. Both routes end in handlers on the GUI thread, so flows may report from a worker.
 * flow_env bundles this reporter with the app state, the configuration and the loop for each flow
 * call.
 */
#include "app/gui_reporter.h"

#include <QLabel>
#include <QString>

#include "app/main_window.h"

namespace {

class WindowReporter final : public velk::Reporter {
 public:
  explicit WindowReporter(SolanaVelkMiner* w) : w_(w) {}

  void log(const std::string& message, std::string_view level) override { w_->log(message, level); }

  void label(velk::UiLabel which, const std::string& text) override {
    w_->set_label_text(target(which), QString::fromStdString(text));
  }

  void event(velk::UiEvent what, const std::string& arg) override {
    // The steps capture the window pointer and not this, so a queued one does not need the
    // reporter to be alive still.
    SolanaVelkMiner* w = w_;
    // An owned copy, because a queued step can run after arg is gone.
    const QString text = QString::fromStdString(arg);
    switch (what) {
      case velk::UiEvent::WalletConnected: emit w->wallet_connected_signal(); return;
      case velk::UiEvent::WalletFailed: emit w->wallet_failed_signal(text); return;
      case velk::UiEvent::ShowUnfunded: emit w->show_unfunded_signal(text); return;
      case velk::UiEvent::ConnectedControls: w->_on_gui([w] { w->_on_connected_controls(); }); return;
      case velk::UiEvent::UpdateRefUi: w->_on_gui([w] { w->_update_ref_ui(); }); return;
      case velk::UiEvent::RefreshStats: w->_on_gui([w] { w->_refresh_stats_ui(); }); return;
      case velk::UiEvent::MinerCrashed: w->_on_gui([w] { w->_on_miner_crashed(); }); return;
      case velk::UiEvent::MiningEnded: w->_on_gui([w] { w->_on_mining_ended_onchain(); }); return;
      case velk::UiEvent::LockRestore: w->_on_gui([w] { w->_restore(); }); return;
      case velk::UiEvent::SendFinished: w->_on_gui([w] { w->_on_send_finished(); }); return;
      case velk::UiEvent::InvalidReferrer: w->_on_gui([w, text] { w->_show_invalid_referrer(text); }); return;
    }
  }

 private:
  QWidget* target(velk::UiLabel which) const {
    switch (which) {
      case velk::UiLabel::Address: return w_->address_label;
      case velk::UiLabel::Balance: return w_->balanceLabel;
      case velk::UiLabel::Status: return w_->statusLabel;
      case velk::UiLabel::Miners: return w_->minersLabel;
      case velk::UiLabel::ShareStats: return w_->shareStats;
      case velk::UiLabel::RefStatus: return w_->refStatus;
    }
    // Reached only by a value outside the cases above; _on_label_text ignores a null target.
    return nullptr;
  }

  // Not owned: sharing the reporter does not keep the window alive.
  SolanaVelkMiner* w_;
};

}  // namespace

std::shared_ptr<velk::Reporter> make_window_reporter(SolanaVelkMiner* window) {
  return std::make_shared<WindowReporter>(window);
}

// The loop is passed as a plain pointer, null while no loop exists, which is why
// _on_wallet_connected tests loop first.
velk::FlowEnv SolanaVelkMiner::flow_env() { return velk::FlowEnv{app, reporter, flow_config, loop.get()}; }
