// Which controls can be used: after a connection, a failed one, the end of
// mining, a full recomputation, and the steps of a disconnect that reach
// into every panel.
#include <QThread>

#include <exception>

#include "app/main_window.h"
#include "app/repolish.h"
#include "chain/chain_panel.h"
#include "core/flows/report_text.h"
#include "core/flows/balances.h"
#include "core/flows/counts.h"
#include "mining/mining_panel.h"
#include "ops/ops_panel.h"
#include "wallet/wallet_panel.h"

namespace {

// Turns the connection flag, the forced stop and the end of mining into enabled, checked and
// captioned widgets. The connect and failure handlers store wallet_connected before they set the
// controls, since _sync_ref_controls reads that flag back. _refresh_controls recomputes buttons
// and forms from the flags and its argument, while _update_mining_ended_ui writes a fixed end
// state without reading wallet_connected. Only _refresh_controls moves itself to the GUI thread;
// the other handlers touch widgets directly and must already run there.
QString py_bool(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

// Mining has ended on-chain: Start stays "Mining Ended", also after a reconnection.
bool mining_has_ended(const velk::AppState& app) {
  return app.cur_state_finished.load() || app.force_stop_active.load();
}

}  // namespace

void SolanaVelkMiner::repolish(QWidget* w) { velk_app::repolish(w); }

void SolanaVelkMiner::_on_wallet_connected() {
  app_->wallet_connected.store(true);
  chain_->show_connected(true);
  mining_->set_start_enabled(!mining_has_ended(*app_));
  log(QStringLiteral("✅ Wallet connected and confirmed on-chain"), QStringLiteral("INFO"));
  wallet_->set_row_enabled(false);
  ops_->set_send_enabled(true);
  ops_->_sync_ref_controls();
  // A success that came after the wait ended finds no balance loop running.
  if (loop_) velk::ensure_balance_loop(flow_env());
}

void SolanaVelkMiner::_on_wallet_failed(const QString& reason) {
  app_->wallet_connected.store(false);
  chain_->show_connected(false);
  mining_->set_start_enabled(false);
  log(QStringLiteral("⚠️ Wallet connect failed: ") + reason, QStringLiteral("WARN"));
  sync_wallet_row();
  ops_->set_send_enabled(false);
  chain_->show_balance_line(QString::fromUtf8(velk::BALANCE_LINE_ZERO.data(), int(velk::BALANCE_LINE_ZERO.size())));
  ops_->_sync_ref_controls();
}

void SolanaVelkMiner::_refresh_controls(bool force_all_enabled) {
  if (QThread::currentThread() != thread()) {
    _on_gui([this, force_all_enabled] { _refresh_controls(force_all_enabled); });
    return;
  }
  try {
    const bool connected = app_->wallet_connected.load();
    const bool force = force_all_enabled || app_->force_stop_active.load();
    const bool enable = connected || force;

    chain_->set_connect_enabled(true);
    chain_->show_connected(connected || force);

    sync_wallet_row();

    if (app_->cur_state_finished.load() || force)
      mining_->set_start_state(false, QStringLiteral("Mining Ended"));
    else
      mining_->set_start_state(connected, QStringLiteral("Start Mining"));

    // No send may start while a disconnect winds the connection down.
    const bool sends = enable && !chain_->disconnecting();
    ops_->set_send_enabled(sends);
    ops_->set_ref_enabled(sends);
    ops_->set_fee_enabled(enable);

    log(QStringLiteral("🔄 UI controls refreshed (connected=%1, force_all=%2)").arg(py_bool(connected), py_bool(force)),
        QStringLiteral("DEBUG"));
  } catch (const std::exception& e) {
    log(QStringLiteral("⚠️ _refresh_controls internal error: ") + QString::fromUtf8(e.what()), QStringLiteral("ERROR"));
  }
}

void SolanaVelkMiner::_update_mining_ended_ui() {
  try {
    mining_->show_mining_ended();
    chain_->set_connect_enabled(true);
    chain_->show_connected(true);
    chain_->grey_connect(false);
    sync_wallet_row();
    const bool sends = !chain_->disconnecting();
    ops_->set_send_enabled(sends);
    ops_->set_fee_enabled(true);
    if (!app_->referrer.get().ref_locked) ops_->set_ref_enabled(sends);
    log(QStringLiteral("✅ Mining completed. All controls re-enabled."), QStringLiteral("INFO"));
  } catch (const std::exception& e) {
    log(QStringLiteral("⚠️ Failed to update UI after mining ended: ") + QString::fromUtf8(e.what()),
        QStringLiteral("ERROR"));
  }
}

std::optional<velk::TaskHandleBase> SolanaVelkMiner::before_disconnect() {
  mining_->set_start_enabled(false);
  // The sends go at once, not when the wind-down has ended.
  ops_->set_send_enabled(false);
  ops_->set_ref_enabled(false);
  mining_->stop_stats_timer();
  return mining_->take_counts_task();
}

void SolanaVelkMiner::after_disconnect() {
  mining_->show_miners_line(
      QString::fromUtf8(velk::MINERS_LINE_UNKNOWN.data(), int(velk::MINERS_LINE_UNKNOWN.size())));
  ops_->_update_ref_ui();
  ops_->set_send_enabled(false);
  sync_wallet_row();
}

void SolanaVelkMiner::after_connect() {
  ops_->set_send_enabled(true);
  wallet_->set_row_enabled(false);
}
