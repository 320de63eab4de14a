// The fee form: validates and stores the priority fee settings.
#include <QLineEdit>
#include <QMessageBox>

#include <exception>
#include <string>

#include "app/window_context.h"
#include "ops/ops_panel.h"

using velk_ops::OpsPanel;
#include "core/checks/fee_bounds.h"
#include "core/config/settings.h"
#include "core/flows/fees.h"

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
  if (const auto refusal = velk::cu_limit_refusal(form.limit)) {
    ctx_.log("❌ Invalid fee settings: " + *refusal, "ERROR");
    QMessageBox::critical(dialog_parent(), QStringLiteral("Error Applying Fee"),
                          QStringLiteral("Failed to apply fee settings:\n\n") + QString::fromStdString(*refusal));
    return;
  }
  if (const auto question = velk::expensive_fee_question(form.price, form.limit)) {
    const auto answer = QMessageBox::question(dialog_parent(), QStringLiteral("Confirm Priority Fee"),
                                              QString::fromStdString(*question), QMessageBox::Yes | QMessageBox::No,
                                              QMessageBox::No);
    if (answer != QMessageBox::Yes) return;  // nothing stored
  }
  ctx_.state().user_cu_price_micro.store(form.price);
  ctx_.state().user_cu_limit.store(form.limit);
  const QString price = QString::number(form.price);
  const QString limit = QString::number(form.limit);
  ctx_.log(QString::fromUtf8("✅ Fee settings → price %1 μ-lamports/CU, limit %2").arg(price, limit), "INFO");
  try {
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
