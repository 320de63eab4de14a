// The fee form: validates and stores the priority fee settings.
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "app/window_context.h"
#include "ops/ops_panel.h"

using velk_ops::OpsPanel;
#include "core/checks/fee_bounds.h"
#include "core/config/settings.h"
#include "core/flows/fees.h"
#include "core/flows/fees_auto.h"

// Every check comes before the first store: wallet, parsing, the limit's bounds, then the question
// about an expensive fee. A return from any of them leaves both the running state and the saved
// settings as they were.
void OpsPanel::apply_fee_settings() {
  if (!ctx_.state().wallet_connected.load()) {
    QMessageBox::warning(dialog_parent(), QStringLiteral("Wallet not connected"),
                         QStringLiteral("Please connect your wallet before applying fee settings."));
    ctx_.log("⚠️ Cannot apply fee — wallet not connected.", "WARN");
    return;
  }
  const velk::FeeForm form = velk::parse_fee_form(input_cu_price->text().trimmed().toStdString(),
                                                  input_cu_limit->text().trimmed().toStdString());
  switch (form.verdict) {
    case velk::FeeForm::Verdict::NotPositive:
      QMessageBox::warning(dialog_parent(), QStringLiteral("Invalid Fee Settings"),
                           QStringLiteral("Both Compute Unit Price and Limit must be positive numbers."));
      return;
    case velk::FeeForm::Verdict::Invalid:
      ctx_.log("❌ Invalid fee settings: " + form.error, "ERROR");
      QMessageBox::critical(dialog_parent(), QStringLiteral("Error Applying Fee"),
                            QStringLiteral("Failed to apply fee settings:\n\n") + QString::fromStdString(form.error));
      return;
    case velk::FeeForm::Verdict::Ok:
      break;
  }
  // A limit that parsed can still be refused here, so this must stay ahead of the question and the
  // stores.
  if (const auto refusal = velk::cu_limit_refusal(form.limit)) {
    ctx_.log("❌ Invalid fee settings: " + *refusal, "ERROR");
    QMessageBox::critical(dialog_parent(), QStringLiteral("Error Applying Fee"),
                          QStringLiteral("Failed to apply fee settings:\n\n") + QString::fromStdString(*refusal));
    return;
  }
  if (const auto question = velk::expensive_fee_question(form.price, form.limit)) {
    // No is the preset button, so pressing Enter without reading does not accept the high fee.
    const auto answer = QMessageBox::question(dialog_parent(), QStringLiteral("Confirm Priority Fee"),
                                              QString::fromStdString(*question), QMessageBox::Yes | QMessageBox::No,
                                              QMessageBox::No);
    if (answer != QMessageBox::Yes) return;  // nothing stored
  }
  // The running state is set before the file is written. If saving fails, the new fees still hold
  // for this session, the log gets a warning and the confirmation below still appears.
  ctx_.state().user_cu_price_micro.store(form.price);
  ctx_.state().user_cu_limit.store(form.limit);
  const QString price = QString::number(form.price);
  const QString limit = QString::number(form.limit);
  ctx_.log(QString::fromUtf8("✅ Fee settings → price %1 μ-lamports/CU, limit %2").arg(price, limit), "INFO");
  try {
    // Changes just these two fields, leaving the fee mode and the price cap to their own handlers.
    velk::update_settings([&form](velk::Settings& saved) {
      saved.cu_price_micro = form.price;
      saved.cu_limit = form.limit;
    });
  } catch (const std::exception& e) {
    ctx_.log(std::string("⚠️ Could not save settings: ") + e.what(), "WARN");
  }
  QMessageBox::information(dialog_parent(), QStringLiteral("Priority Fee Applied"),
                           QString::fromUtf8("Compute Unit Price: %1 μ-lamports\nCompute Unit Limit: %2").arg(price, limit));
}

namespace {

// A whole number of at least 1 that fits 64 bits, else nullopt.
std::optional<std::uint64_t> positive_integer(const std::string& text) {
  // UINT64_MAX has 20 digits, so longer text is refused unread, even when it is only padded with
  // zeros. This also bounds the sum below: 20 digits stay under 10^20, far inside 128 bits.
  if (text.empty() || text.size() > 20) return std::nullopt;
  unsigned __int128 v = 0;
  for (char c : text) {
    // Signs, inner spaces, separators and decimal points all fail here: "+5", "1,000" and "1.5"
    // give nullopt.
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  // The range is checked on the wide value, before narrowing could wrap it. "18446744073709551616"
  // is one above UINT64_MAX and gives nullopt, where a 64-bit sum would have wrapped to 0; "007"
  // gives 7.
  if (v == 0 || v > UINT64_MAX) return std::nullopt;
  return static_cast<std::uint64_t>(v);
}

}  // namespace

// Called from the constructor, once the mode box and the cap field exist. A saved key that names
// no mode falls back to Fixed.
void OpsPanel::restore_fee_mode() {
  const velk::Settings saved = velk::load_settings();  // its warnings came with the window's own read
  const velk::FeeMode mode = velk::fee_mode_from_key(saved.fee_mode).value_or(velk::FeeMode::Fixed);
  ctx_.state().fee_mode.store(static_cast<int>(mode));
  ctx_.state().cu_price_cap.store(saved.cu_price_cap);
  // The enum's value doubles as the row index, so the box must list the modes in enum order.
  // Setting the index or the text from code emits neither activated nor editingFinished, so
  // restoring does not write the settings again.
  fee_mode->setCurrentIndex(static_cast<int>(mode));
  input_cu_price_cap->setText(QString::number(saved.cu_price_cap));
}

void OpsPanel::fee_mode_chosen(int index) {
  const velk::FeeMode mode = velk::fee_mode_of(index);
  // Takes effect in the running state even if the save below fails; then only the next start falls
  // back to the mode saved before.
  ctx_.state().fee_mode.store(static_cast<int>(mode));
  ctx_.log("✅ Fee mode → " + std::string(velk::fee_mode_label(mode)), "INFO");
  try {
    velk::update_settings([mode](velk::Settings& s) { s.fee_mode = std::string(velk::fee_mode_key(mode)); });
  } catch (const std::exception& e) {
    ctx_.log(std::string("⚠️ Fee mode not saved: ") + e.what(), "WARN");
  }
}

// Runs on Enter and when the field loses focus, so it can be called with nothing changed.
void OpsPanel::cu_price_cap_edited() {
  const std::uint64_t current = ctx_.state().cu_price_cap.load();
  const std::string text = input_cu_price_cap->text().trimmed().toStdString();
  const auto cap = positive_integer(text);
  if (!cap) {
    ctx_.log("⚠️ Max price must be a whole number of at least 1: '" + text + "'; keeping " + std::to_string(current),
             "WARN");
    // Puts the value in force back, so the field does not go on showing a refused entry.
    input_cu_price_cap->setText(QString::number(current));
    return;
  }
  // Rewrites the entry in its plain form, "007" becoming "7", even when the value is unchanged and
  // the next line returns without a log line or a save.
  input_cu_price_cap->setText(QString::number(*cap));
  if (*cap == current) return;
  ctx_.state().cu_price_cap.store(*cap);
  ctx_.log("✅ Max price → " + std::to_string(*cap) + " μ-lamports/CU", "INFO");
  try {
    velk::update_settings([cap](velk::Settings& s) { s.cu_price_cap = *cap; });
  } catch (const std::exception& e) {
    ctx_.log(std::string("⚠️ Max price not saved: ") + e.what(), "WARN");
  }
}
