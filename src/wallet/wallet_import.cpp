// Importing an existing secret key as a new wallet.
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include "app/window_context.h"
#include "wallet/wallet_panel.h"
#include "core/crypto/base58.h"
#include "core/wallet/wallet_files.h"
#include "wallet/secret_text.h"
#include "wallet/wallet_dialogs.h"

using velk_wallet::error_text;
using velk_wallet::qs;
using velk_wallet::WalletPanel;

namespace {

// Base58 of 64 bytes (a full keypair) or 32 (a seed); nothing else.
bool decode_import_key(const std::string& text, velk::Bytes& out) {
  try {
    out = velk::base58_decode(text);
  } catch (const std::exception&) {
    return false;
  }
  if (out.size() == 64 || out.size() == 32) return true;
  velk::secure_wipe(out);
  return false;
}

}  // namespace

void WalletPanel::import_wallet() {
  QDialog dialog(dialog_parent());
  velk_wallet::prepare_dialog(&dialog, QStringLiteral("Import Wallet"), nullptr);
  dialog.resize(500, 300);
  auto* form = new QFormLayout(&dialog);
  auto* intro = new QLabel(QStringLiteral(
      "Paste your existing Solana wallet details below.\n"
      "⚠️ Private Key must be your full 64-byte base58-encoded Solana secret key.\n"
      "Public Key is your standard Solana address (starts with letters like BVp..., 111..., etc.)"));
  intro->setWordWrap(true);
  form->addRow(intro);
  auto* name_edit = new QLineEdit(&dialog);
  name_edit->setObjectName(QStringLiteral("import_name"));
  name_edit->setPlaceholderText(QStringLiteral("Enter a friendly name (e.g., Main Wallet, Trading, Backup)"));
  form->addRow(QStringLiteral("Wallet Name:"), name_edit);
  auto* pub_edit = new QLineEdit(&dialog);
  pub_edit->setObjectName(QStringLiteral("import_public_key"));
  pub_edit->setPlaceholderText(QStringLiteral("Enter your public Solana address"));
  form->addRow(QStringLiteral("Public Key:"), pub_edit);
  auto* priv_edit = new QLineEdit(&dialog);
  priv_edit->setObjectName(QStringLiteral("import_private_key"));
  priv_edit->setEchoMode(QLineEdit::Password);
  priv_edit->setPlaceholderText(QStringLiteral("Paste your 64-byte private key (base58 encoded)"));
  form->addRow(QStringLiteral("Private Key:"), priv_edit);
  for (QLineEdit* edit : {name_edit, pub_edit, priv_edit}) velk_wallet::show_placeholder_whole(edit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);

  const bool accepted = dialog.exec() == QDialog::Accepted;
  const QString name = name_edit->text().trimmed();
  const QString pub = pub_edit->text().trimmed();
  QString priv = priv_edit->text().trimmed();
  priv_edit->clear();
  std::string priv_utf8 = velk_wallet::secret_to_utf8(priv);
  velk_wallet::wipe(priv);
  velk::Bytes secret;
  auto forget_secrets = [&] {
    velk::secure_wipe(priv_utf8);
    velk::secure_wipe(secret);
  };

  if (!accepted) {
    forget_secrets();
    ctx_.log(QStringLiteral("⚠️ Wallet import cancelled"), QStringLiteral("WARN"));
    return;
  }
  try {
    if (name.isEmpty() || pub.isEmpty() || priv_utf8.empty()) {
      forget_secrets();
      QMessageBox::warning(dialog_parent(), QStringLiteral("Error"), QStringLiteral("All fields (Name, Public, Private) are required."));
      return;
    }
    const std::string sanitized = velk::sanitize_wallet_name(name.toStdString());
    if (sanitized.empty()) {
      forget_secrets();
      QMessageBox::warning(dialog_parent(), QStringLiteral("Error"),
                           QStringLiteral("Invalid wallet name. Please use letters, numbers, spaces, underscores or dashes."));
      return;
    }
    if (!decode_import_key(priv_utf8, secret)) {
      forget_secrets();
      QMessageBox::warning(dialog_parent(), QStringLiteral("Error"),
                           QStringLiteral("Invalid private key format.\n\nIt must be base58 encoded and 64 bytes long."));
      return;
    }
    velk::secure_wipe(priv_utf8);

    const std::string file = velk::save_imported_wallet(pub.toStdString(), secret, sanitized);
    velk::secure_wipe(secret);
    velk::write_active_wallet(file);
    ctx_.log(QStringLiteral("✅ Imported wallet ") + qs(sanitized));
    refresh_wallet_dropdown();
    load_wallet_into(qs(file));
  } catch (const std::exception& e) {
    forget_secrets();
    ctx_.log(QStringLiteral("❌ Failed to import wallet: ") + error_text(e), QStringLiteral("ERROR"));
    QMessageBox::critical(dialog_parent(), QStringLiteral("Import Wallet Error"), QStringLiteral("An error occurred:\n") + error_text(e));
  }
}
