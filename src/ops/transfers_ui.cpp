// The send form: reads and checks it, has the worker price the send, shows
// the review and hands the transfer to the worker only after Send.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <exception>
#include <functional>
#include <utility>

#include "app/window_context.h"
#include "core/async/failure.h"
#include "core/checks/amounts.h"
#include "core/flows/transfer_review.h"
#include "core/flows/transfers.h"
#include "ops/ops_panel.h"
#include "ops/transfer_review_dialog.h"

using velk_ops::OpsPanel;

namespace {

// Worker side of a send click: the review goes to `show` (which posts to the
// GUI thread); a failure is the transfer's failure line and its end.
// Outside the coroutine: GCC 12 mishandles braced lists in a coroutine frame.
void end_review(const velk::FlowEnv& env, velk::Asset asset) {
  env.report(velk::TransferEnd{velk::asset_name(asset), false});
}

velk::Awaitable<void> review_step(velk::FlowEnv env, velk::Asset asset, std::string recipient, std::uint64_t units,
                                  std::function<void(velk::TransferReview)> show) {
  std::string failure;
  try {
    show(co_await velk::review_transfer(env, asset, std::move(recipient), units));
    co_return;
  } catch (...) {
    if (velk::is_cancellation(std::current_exception())) throw;
    failure = velk::error_text(std::current_exception());
  }
  env.log(std::string("❌ ") + velk::asset_name(asset) + " transfer failed: " + failure, "ERROR");
  end_review(env, asset);
}

velk::Awaitable<void> max_step(velk::FlowEnv env, velk::Asset asset, std::string recipient,
                               std::function<void(std::uint64_t)> fill) {
  std::string failure;
  try {
    fill(co_await velk::max_transfer_units(env, asset, std::move(recipient)));
    co_return;
  } catch (...) {
    if (velk::is_cancellation(std::current_exception())) throw;
    failure = velk::error_text(std::current_exception());
  }
  env.log("❌ Could not work out the Max amount: " + failure, "ERROR");
}

}  // namespace

velk::Asset OpsPanel::current_asset() const {
  return assetDropdown->currentText() == QStringLiteral("VELK") ? velk::Asset::Velk : velk::Asset::Sol;
}

void OpsPanel::_handle_send_click() {
  const velk::Asset asset = current_asset();
  const std::string recipient = send_to_address->text().trimmed().toStdString();
  const std::string amount = send_amount->text().trimmed().toStdString();
  if (recipient.empty() || amount.empty()) {
    ctx_.log("❌ Enter recipient and amount", "ERROR");
    return;
  }
  std::uint64_t units = 0;
  try {
    units = velk::read_send_amount(amount, asset);
  } catch (const velk::Error& e) {
    ctx_.log(std::string("❌ Invalid amount: ") + e.what(), "ERROR");
    return;
  }
  // One send per click, from its review to its end.
  if (send_task && !send_task->done()) {
    btn_send->setEnabled(false);
    return;
  }
  if (!ctx_.worker_running()) {
    ctx_.log(std::string("❌ ") + velk::asset_name(asset) + " transfer failed: Wallet not connected", "ERROR");
    return;
  }
  btn_send->setEnabled(false);
  auto show = [this](velk::TransferReview review) {
    ctx_.on_gui([this, review = std::move(review)] { ctx_.run_guarded([this, &review] { _review_transfer(review); }); });
  };
  send_task = ctx_.worker()->submit(review_step(ctx_.flow_env(), asset, recipient, units, std::move(show)));
}

void OpsPanel::_review_transfer(const velk::TransferReview& review) {
  velk_ops::TransferReviewDialog dlg(review, dialog_parent());
  const bool send = dlg.exec() == QDialog::Accepted;
  // The wallet that was priced must still be the one connected.
  const auto connected = ctx_.connected_wallet();
  if (send && (!ctx_.worker_running() || !connected || *connected != review.sender)) {
    ctx_.log(std::string("❌ ") + velk::asset_name(review.asset) + " transfer failed: Wallet not connected", "ERROR");
    _on_send_finished();
    return;
  }
  if (!send) {
    ctx_.log("⚠️ Transfer cancelled", "WARN");
    _on_send_finished();
    return;
  }
  const std::string to = review.recipient.to_base58();
  send_task = review.asset == velk::Asset::Sol
                  ? ctx_.worker()->submit(velk::_send_sol(ctx_.flow_env(), to, review.units))
                  : ctx_.worker()->submit(velk::_send_velk(ctx_.flow_env(), to, review.units));
}

void OpsPanel::_handle_max_click() {
  if (!ctx_.worker_running()) {
    ctx_.log("❌ Could not work out the Max amount: Wallet not connected", "ERROR");
    return;
  }
  const velk::Asset asset = current_asset();
  auto fill = [this, asset](std::uint64_t units) {
    ctx_.on_gui([this, asset, units] {
      // The asset may have been switched meanwhile: that Max no longer applies.
      if (current_asset() == asset)
        send_amount->setText(QString::fromStdString(velk::short_amount(units, velk::asset_decimals(asset))));
    });
  };
  ctx_.worker()->spawn(max_step(ctx_.flow_env(), asset, send_to_address->text().trimmed().toStdString(),
                                std::move(fill)),
                       "Max amount");
}

void OpsPanel::_on_send_finished() {
  send_task.reset();
  // Only where the form itself is still usable (a disconnect disables it).
  if (assetDropdown->isEnabled() && send_to_address->isEnabled() && send_amount->isEnabled())
    btn_send->setEnabled(true);
}
