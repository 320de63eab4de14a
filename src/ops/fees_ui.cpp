// The fee form: validates and stores the priority fee settings.
#include <QLineEdit>
#include <QMessageBox>

#include "app/main_window.h"
#include "core/flows/fees.h"

// Checks the connection, then parses both fields, and only then stores anything, so each early
// return leaves the previous price and limit in force.
void SolanaVelkMiner::apply_fee_settings() {
  if (!wallet_connected.load()) {
    QMessageBox::warning(this, QStringLiteral("Wallet not connected"),
                         QStringLiteral("Please connect your wallet before applying fee settings."));
    log("⚠️ Cannot apply fee — wallet not connected.", "WARN");
    return;
  }
  // Trimming lets a pasted " 5000 " reach the parser as "5000".
  const velk::FeeForm form = velk::parse_fee_form(input_cu_price->text().trimmed().toStdString(),
                                                  input_cu_limit->text().trimmed().toStdString());
  // The two refusals differ: non-positive numbers bring only a warning box, while invalid input is
  // also logged, with the parser's own error text.
  switch (form.verdict) {
    case velk::FeeForm::Verdict::NotPositive:
      QMessageBox::warning(this, QStringLiteral("Invalid Fee Settings"),
                           QStringLiteral("Both Compute Unit Price and Limit must be positive numbers."));
      return;
    case velk::FeeForm::Verdict::Invalid:
      log("❌ Invalid fee settings: " + form.error, "ERROR");
      QMessageBox::critical(this, QStringLiteral("Error Applying Fee"),
                            QStringLiteral("Failed to apply fee settings:\n\n") + QString::fromStdString(form.error));
      return;
    case velk::FeeForm::Verdict::Ok:
      break;
  }
  // Price and limit are two separate stores, so a reader on another thread could see the new price
  // beside the old limit for a moment.
  user_cu_price_micro.store(form.price);
  user_cu_limit.store(form.limit);
  const QString price = QString::number(form.price);
  const QString limit = QString::number(form.limit);
  // With 5000 and 200000 this logs "price 5000 μ-lamports/CU, limit 200000".
  log(QString::fromUtf8("✅ Fee settings → price %1 μ-lamports/CU, limit %2").arg(price, limit), "INFO");
  QMessageBox::information(this, QStringLiteral("Priority Fee Applied"),
                           QString::fromUtf8("Compute Unit Price: %1 μ-lamports\nCompute Unit Limit: %2").arg(price, limit));
}
