// The send form: reads and checks it, then hands one transfer to the worker.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/window_context.h"
#include "ops/ops_panel.h"

using velk_ops::OpsPanel;
#include "core/config/config.h"
#include "core/flows/transfers.h"

void OpsPanel::_handle_send_click() {
  const QString asset = assetDropdown->currentText();
  const std::string recipient = send_to_address->text().trimmed().toStdString();
  const std::string amount = send_amount->text().trimmed().toStdString();
  if (recipient.empty() || amount.empty()) {
    ctx_.log("❌ Enter recipient and amount", "ERROR");
    return;
  }
  const bool sol = asset == QStringLiteral("SOL");
  std::uint64_t units = 0;
  try {
    units = velk::parse_amount(amount, sol ? 9 : velk::VELK_DECIMALS);
  } catch (const velk::Error& e) {
    ctx_.log(std::string("❌ Invalid amount: ") + e.what(), "ERROR");
    return;
  }
  // One transfer per click: a second one waits until the first has ended.
  if (send_task && !send_task->done()) {
    btn_send->setEnabled(false);
    return;
  }
  if (!ctx_.worker_running()) {
    ctx_.log(std::string("❌ ") + (sol ? "SOL" : "VELK") + " transfer failed: Wallet not connected", "ERROR");
    return;
  }
  btn_send->setEnabled(false);
  send_task = sol ? ctx_.worker()->submit(velk::_send_sol(ctx_.flow_env(), recipient, units))
                  : ctx_.worker()->submit(velk::_send_velk(ctx_.flow_env(), recipient, units));
}

void OpsPanel::_on_send_finished() {
  send_task.reset();
  // Only where the form itself is still usable (a disconnect disables it).
  if (assetDropdown->isEnabled() && send_to_address->isEnabled() && send_amount->isEnabled())
    btn_send->setEnabled(true);
}
