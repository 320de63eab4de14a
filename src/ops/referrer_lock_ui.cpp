// The referrer row's lock button and the restore after a lock attempt.
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "app/window_context.h"
#include "ops/ops_panel.h"

using velk_ops::OpsPanel;
#include "core/flows/referrer_lock.h"

void OpsPanel::lock_referrer_onchain_clicked() {
  if (!ctx_.state().wallet_connected.load() || !ctx_.mining_run_set()) {
    QMessageBox::information(dialog_parent(), QStringLiteral("Start mining"),
                             QStringLiteral("Locking a referrer is only available while mining is active."));
    return;
  }
  if (ctx_.state().referrer.get().ref_locked) {
    QMessageBox::information(dialog_parent(), QStringLiteral("Already locked"),
                             QStringLiteral("Your referrer is already locked on-chain."));
    return;
  }
  const QString text = refInput->text().trimmed();
  if (text.isEmpty()) {
    QMessageBox::information(dialog_parent(), QStringLiteral("No referrer"),
                             QStringLiteral("Enter a valid referrer address first (optional)."));
    return;
  }
  velk::Pubkey referrer;
  try {
    referrer = velk::Pubkey::from_base58(text.toStdString());
  } catch (const velk::Error& e) {
    _show_invalid_referrer(QString::fromStdString(e.what()));
    return;
  }
  const auto own = ctx_.state().chain.pubkey();
  if (own) {
    if (auto reason = velk::referrer_refusal(referrer, *own)) {
      _show_invalid_referrer(QString::fromStdString(*reason));
      return;
    }
  } else if (referrer.is_zero()) {
    _show_invalid_referrer(QStringLiteral("Referrer cannot be the empty address"));
    return;
  }
  // One lock at a time: the button comes back with the restore.
  if (lock_task && !lock_task->done()) {
    refLockBtn->setEnabled(false);
    return;
  }
  if (!ctx_.worker_running()) return;
  // The lock can never be undone: it goes out only after a Yes.
  const auto answer = QMessageBox::question(
      dialog_parent(), QStringLiteral("Lock Referrer"),
      QStringLiteral("Lock %1 as your referrer? This can never be changed.")
          .arg(QString::fromStdString(referrer.to_base58())),
      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer != QMessageBox::Yes) return;
  // The connection or the run may have ended while the question was open.
  if (!ctx_.worker_running() || !ctx_.state().wallet_connected.load() || !ctx_.mining_run_set() ||
      (lock_task && !lock_task->done()))
    return;
  refLockBtn->setEnabled(false);
  lock_task = ctx_.worker()->submit(velk::_lock_referrer_onchain(ctx_.flow_env(), referrer));
}

void OpsPanel::_show_invalid_referrer(const QString& reason) {
  QMessageBox::warning(dialog_parent(), QStringLiteral("Invalid referrer"),
                       QStringLiteral("Not a valid Solana address.\n\n") + reason);
}

void OpsPanel::_restore() {
  try {
    lock_task.reset();
    // An unlocked row is set by _update_ref_ui (through _sync_ref_controls).
    if (ctx_.state().referrer.get().ref_locked) {
      refLockBtn->setEnabled(false);
      refLockBtn->setText(QStringLiteral("Locked"));
    }
    _update_ref_ui();
  } catch (...) {
    // The row is redrawn by the next referrer reading.
  }
}
