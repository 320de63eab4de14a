#pragma once
// The wallet operations: the referrer row (lock on-chain), the send form and
// the priority fee form, with the transfer and the lock in flight.
#include <QObject>
#include <QString>

#include <optional>

#include "core/checks/amounts.h"
#include "core/worker/worker_loop.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace velk {
struct Settings;
struct TransferReview;
}
namespace velk_app {
class WindowContext;
}

namespace velk_ops {

class OpsPanel : public QObject {
  Q_OBJECT

 public:
  // Widgets are made in `content` (objectNames as their names below).
  OpsPanel(velk_app::WindowContext& ctx, QWidget* content, QObject* parent);
  // The referrer row and its status line, the send form, the fee form.
  void add_rows(QVBoxLayout* layout);

  // ---- what the window sets ----
  void set_send_enabled(bool on);  // asset, recipient, amount, Max, Send
  void set_fee_enabled(bool on);   // price, limit, Apply
  void set_ref_enabled(bool on);   // referrer input and lock button
  void show_ref_status(const QString& text);

  // The saved fee settings applied as if applied again, and the saved
  // asset chosen; from then on a changed asset is saved.
  void restore_saved(const velk::Settings& saved);

  // ---- handlers ----
  // Checks the form and has the worker price the send; the review follows.
  void _handle_send_click();
  // GUI thread: the "Review Transfer" dialog; Send hands the transfer to the
  // worker, Cancel logs "⚠️ Transfer cancelled" and sends nothing.
  void _review_transfer(const velk::TransferReview& review);
  // Fills the amount with the most the wallet can send of the asset.
  void _handle_max_click();
  void apply_fee_settings();
  // The mode list and the cap field: stored at once and saved in the settings file.
  void fee_mode_chosen(int index);
  void cu_price_cap_edited();
  void lock_referrer_onchain_clicked();
  // The referrer row redrawn from the referrer state.
  void _update_ref_ui();
  // The referrer input and lock button: usable while mining an unlocked wallet.
  void _sync_ref_controls();
  // The lock's restore of the referrer row (posted by the lock task).
  void _restore();
  // A transfer task ended (posted by it): btn_send may be enabled again.
  void _on_send_finished();
  // The "Invalid referrer" box with its reason (the click's checks and the lock task's).
  void _show_invalid_referrer(const QString& reason);
  // The transfer and the lock in flight, one of each at a time.
  bool send_in_flight() const { return send_task.has_value(); }
  bool lock_in_flight() const { return lock_task.has_value(); }

 private:
  QWidget* dialog_parent() const;
  velk::Asset current_asset() const;
  void save_asset(const QString& asset);
  // The saved mode and cap into the form and the shared state.
  void restore_fee_mode();

  velk_app::WindowContext& ctx_;
  QLabel* refLabel = nullptr;
  QLineEdit* refInput = nullptr;
  QPushButton* refLockBtn = nullptr;
  QLabel* refStatus = nullptr;
  QComboBox* assetDropdown = nullptr;
  QLineEdit* send_to_address = nullptr;
  QLineEdit* send_amount = nullptr;
  QPushButton* btn_max_amount = nullptr;
  QPushButton* btn_send = nullptr;
  QComboBox* fee_mode = nullptr;               // Fixed, Automatic — Low / Medium / High
  QLineEdit* input_cu_price_cap = nullptr;     // the automatic price's cap
  QLabel* cap_label = nullptr;
  QLineEdit* input_cu_price = nullptr;
  QLineEdit* input_cu_limit = nullptr;
  QPushButton* btn_set_fee = nullptr;
  std::optional<velk::TaskHandle<void>> send_task;  // GUI thread only
  std::optional<velk::TaskHandle<void>> lock_task;  // GUI thread only
};

}  // namespace velk_ops
