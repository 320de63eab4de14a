// Which controls can be used: after a connection, a failed one, the end of
// mining, a full recomputation, and the referrer row.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QThread>

#include <exception>

#include "app/main_window.h"
#include "core/flows/balances.h"

namespace {

// Turns the connection flag, the forced stop and the end of mining into enabled, checked and
// captioned widgets. The connect and failure handlers store wallet_connected before they set the
// controls, since _sync_ref_controls reads that flag back. _refresh_controls recomputes buttons
// and forms from the flags and its argument, while _update_mining_ended_ui writes a fixed end
// state without reading wallet_connected. Only _refresh_controls moves itself to the GUI thread;
// the other handlers touch widgets directly and must already run there.
QString py_bool(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

// Null entries are skipped, so one missing widget does not stop the rest of the list.
void set_enabled(std::initializer_list<QWidget*> widgets, bool on) {
  for (QWidget* w : widgets)
    if (w) w->setEnabled(on);
}

}  // namespace

// Makes the style sheet apply again after a state change in code: unpolish drops the resolved
// style, polish resolves it anew and update schedules the repaint.
void SolanaVelkMiner::repolish(QWidget* w) {
  if (!w) return;
  w->style()->unpolish(w);
  w->style()->polish(w);
  w->update();
}

void SolanaVelkMiner::_on_wallet_connected() {
  wallet_connected.store(true);
  connectBtn->setText(QStringLiteral("Disconnect Wallet"));
  // setChecked does not emit clicked, the signal toggle_wallet_connection is connected to, so
  // showing the state here starts no further toggle.
  connectBtn->setChecked(true);
  startBtn->setEnabled(!_mining_has_ended());
  log(QStringLiteral("✅ Wallet connected and confirmed on-chain"), QStringLiteral("INFO"));
  // Wallet choice goes off as the send form comes on; _on_wallet_failed does the reverse.
  set_enabled({walletDropdown, btn_new_wallet, btn_delete_wallet, btn_import_wallet}, false);
  set_enabled({assetDropdown, send_to_address, send_amount, btn_send}, true);
  _sync_ref_controls();
  // A success that came after the wait ended finds no balance loop running.
  if (loop) velk::ensure_balance_loop(flow_env());
}

void SolanaVelkMiner::_on_wallet_failed(const QString& reason) {
  wallet_connected.store(false);
  connectBtn->setText(QStringLiteral("Connect Wallet"));
  connectBtn->setChecked(false);
  startBtn->setEnabled(false);
  log(QStringLiteral("⚠️ Wallet connect failed: ") + reason, QStringLiteral("WARN"));
  set_enabled({walletDropdown, btn_new_wallet, btn_delete_wallet, btn_import_wallet}, true);
  set_enabled({assetDropdown, send_to_address, send_amount, btn_send}, false);
  set_label_text(balanceLabel, QStringLiteral("SOL: 0.000000 | VELK: 0.000000"));
  _sync_ref_controls();
}

void SolanaVelkMiner::_refresh_controls(bool force_all_enabled) {
  // Widgets may be touched only on the GUI thread. From another thread the call is queued and
  // returns before anything has changed.
  if (QThread::currentThread() != thread()) {
    _on_gui([this, force_all_enabled] { _refresh_controls(force_all_enabled); });
    return;
  }
  try {
    const bool connected = wallet_connected.load();
    // With no connection but force_stop_active set, force and enable are both true: connectBtn
    // reads "Disconnect Wallet" and is checked, the forms are usable, and startBtn is disabled as
    // "Mining Ended".
    const bool force = force_all_enabled || force_stop_active.load();
    const bool enable = connected || force;

    connectBtn->setEnabled(true);
    connectBtn->setCheckable(true);
    {
      // Keeps setChecked from emitting toggled during a mere refresh; the earlier blocking state
      // is put back afterwards.
      const bool was_blocked = connectBtn->blockSignals(true);
      connectBtn->setChecked(connected || force);
      connectBtn->setText(connected || force ? QStringLiteral("Disconnect Wallet") : QStringLiteral("Connect Wallet"));
      connectBtn->blockSignals(was_blocked);
    }
    repolish(connectBtn);

    set_enabled({btn_new_wallet, btn_import_wallet, btn_delete_wallet}, true);

    if (cur_state_finished.load() || force) {
      startBtn->setText(QStringLiteral("Mining Ended"));
      startBtn->setEnabled(false);
    } else {
      startBtn->setText(QStringLiteral("Start Mining"));
      startBtn->setEnabled(connected);
    }
    repolish(startBtn);

    set_enabled({assetDropdown, send_to_address, send_amount, btn_send, refInput, refLockBtn, input_cu_price,
                 input_cu_limit, btn_set_fee},
                enable);
    walletDropdown->setEnabled(true);

    // force_all shows the combined value, so it reads True for an active forced stop even when the
    // argument was false.
    log(QStringLiteral("🔄 UI controls refreshed (connected=%1, force_all=%2)").arg(py_bool(connected), py_bool(force)),
        QStringLiteral("DEBUG"));
  } catch (const std::exception& e) {
    log(QStringLiteral("⚠️ _refresh_controls internal error: ") + QString::fromUtf8(e.what()), QStringLiteral("ERROR"));
  }
}

void SolanaVelkMiner::_update_mining_ended_ui() {
  try {
    startBtn->setText(QStringLiteral("Mining Ended"));
    startBtn->setEnabled(false);
    startBtn->setChecked(false);
    startBtn->setStyleSheet(QString());
    repolish(startBtn);

    connectBtn->setEnabled(true);
    connectBtn->setChecked(true);
    connectBtn->setText(QStringLiteral("Disconnect Wallet"));
    connectBtn->setStyleSheet(QString());
    repolish(connectBtn);

    walletDropdown->setEnabled(true);
    for (QPushButton* b : {btn_new_wallet, btn_import_wallet, btn_delete_wallet}) {
      b->setEnabled(true);
      b->setStyleSheet(QString());
      repolish(b);
    }
    set_enabled({assetDropdown, send_to_address, send_amount, btn_send}, true);
    set_enabled({input_cu_price, input_cu_limit, btn_set_fee}, true);
    // A locked referrer leaves the row as it is; this branch does not disable it.
    if (!ref_locked()) set_enabled({refInput, refLockBtn}, true);
    log(QStringLiteral("✅ Mining completed. All controls re-enabled."), QStringLiteral("INFO"));
  } catch (const std::exception& e) {
    log(QStringLiteral("⚠️ Failed to update UI after mining ended: ") + QString::fromUtf8(e.what()),
        QStringLiteral("ERROR"));
  }
}

void SolanaVelkMiner::_update_ref_ui() {
  const velk::ReferrerState ref = app->referrer.get();
  // Both parts are needed: the flag without an address falls through to the editable row, as there
  // would be nothing to show.
  if (ref.ref_locked && ref.onchain_referrer) {
    refInput->hide();
    refLockBtn->hide();
    refLabel->hide();
    set_label_text(refStatus, QStringLiteral("Referrer: %1 (🔒 locked on-chain)")
                                  .arg(QString::fromStdString(ref.onchain_referrer->to_base58())));
    return;
  }
  refInput->show();
  refLockBtn->show();
  refLabel->show();
  // Text of spaces alone trims to empty and counts as no referrer.
  set_label_text(refStatus, refInput->text().trimmed().isEmpty() ? QStringLiteral("Referrer: No referrer set")
                                                                 : QStringLiteral("Referrer (pending): not locked"));
  _sync_ref_controls();
}

void SolanaVelkMiner::_sync_ref_controls() {
  if (!refInput && !refLockBtn) return;
  // All three must hold: a connected wallet with an unlocked referrer still leaves the row
  // disabled while mining_future is empty.
  const bool on = !ref_locked() && wallet_connected.load() && mining_future.has_value();
  set_enabled({refInput, refLockBtn}, on);
  if (refLockBtn) refLockBtn->setText(QStringLiteral("Lock Referrer On-Chain"));
}
