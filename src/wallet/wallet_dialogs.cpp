#include "wallet/wallet_dialogs.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "app/main_window.h"
#include "core/wallet/wallet_files.h"

namespace velk_wallet {

void prepare_dialog(QDialog* dialog, const QString& title, const QWidget* styled_like) {
  dialog->setWindowTitle(title);
  dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
  if (styled_like) dialog->setStyleSheet(styled_like->styleSheet());
  dialog->setModal(true);
}

void load_wallet_into(SolanaVelkMiner* window, const QString& file_name) {
  velk::load_wallet(file_name.toStdString(), window->log_sink(), [window](const std::string& address) {
    window->set_label_text(window->address_label, QStringLiteral("Wallet Address: ") + qs(address));
    window->copy_address_btn->setEnabled(true);
  });
}

QString error_text(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace velk_wallet
