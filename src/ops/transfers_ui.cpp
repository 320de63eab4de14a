// The send form: reads and checks it, then hands one transfer to the worker.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/main_window.h"
#include "core/config/config.h"
#include "core/flows/transfers.h"

void SolanaVelkMiner::_handle_send_click() {
  const QString asset = assetDropdown->currentText();
  const std::string recipient = send_to_address->text().trimmed().toStdString();
  const std::string amount = send_amount->text().trimmed().toStdString();
  if (recipient.empty() || amount.empty()) {
    log("❌ Enter recipient and amount", "ERROR");
    return;
  }
  const bool sol = asset == QStringLiteral("SOL");
  std::uint64_t units = 0;
  try {
    units = velk::parse_amount(amount, sol ? 9 : velk::VELK_DECIMALS);
  } catch (const velk::Error& e) {
    log(std::string("❌ Invalid amount: ") + e.what(), "ERROR");
    return;
  }
  // One transfer per click: a second one waits until the first has ended.
  if (send_task && !send_task->done()) {
    btn_send->setEnabled(false);
    return;
  }
  if (!loop || !loop->running()) {
    log(std::string("❌ ") + (sol ? "SOL" : "VELK") + " transfer failed: Wallet not connected", "ERROR");
    return;
  }
  btn_send->setEnabled(false);
  send_task = sol ? loop->submit(velk::_send_sol(flow_env(), recipient, units))
                  : loop->submit(velk::_send_velk(flow_env(), recipient, units));
}

void SolanaVelkMiner::_on_send_finished() {
  send_task.reset();
  // Only where the form itself is still usable (a disconnect disables it).
  if (assetDropdown->isEnabled() && send_to_address->isEnabled() && send_amount->isEnabled())
    btn_send->setEnabled(true);
}
