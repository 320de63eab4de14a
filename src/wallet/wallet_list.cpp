// The wallet list: rebuilding it, picking the active wallet, deleting a
// wallet and copying the active wallet's address.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMessageBox>
#include <QSignalBlocker>

#include <filesystem>

#include "app/window_context.h"
#include "wallet/wallet_panel.h"
#include "core/wallet/wallet_files.h"
#include "wallet/wallet_dialogs.h"

using velk_wallet::error_text;
using velk_wallet::qs;
using velk_wallet::WalletPanel;

void WalletPanel::refresh_wallet_dropdown() {
  // No selection handling while the list is rebuilt: a rebuild never moves the pointer.
  const QSignalBlocker hold(walletDropdown);
  // The list is emptied before it is read again. If listing fails, the error is logged and the
  // rest of the method works with whatever entries were added.
  walletDropdown->clear();
  try {
    for (const velk::WalletEntry& entry : velk::list_wallets(ctx_.log_sink()))
      walletDropdown->addItem(qs(entry.display_name), qs(entry.file_name));
  } catch (const std::exception& e) {
    ctx_.log(QStringLiteral("❌ Failed to list wallets: ") + error_text(e), QStringLiteral("ERROR"));
  }
  // An unreadable pointer counts as none here.
  if (auto active = velk::active_wallet_file_name_or_none(); active && !active->empty()) {
    const int index = walletDropdown->findData(qs(*active));
    // When no entry carries the active file name, findData gives -1 and the combo box keeps its
    // own choice. The stored pointer is not changed to match it.
    if (index >= 0) walletDropdown->setCurrentIndex(index);
  }
}

void WalletPanel::_wallet_selected(int index) {
  // A combo box reports -1 when it has no current entry.
  if (index < 0) return;
  // A locked row refuses the switch, but the combo box already shows the new choice; the rebuild
  // sets it back from the stored pointer.
  if (ctx_.wallet_row_locked()) {
    // The list goes back to the wallet that signs.
    refresh_wallet_dropdown();
    return;
  }
  const QString file = walletDropdown->itemData(index).toString();
  const QString display = walletDropdown->itemText(index);
  if (file.isEmpty()) return;
  try {
    // The list may be older than the folder, so the file is looked up again before the pointer is
    // moved to it.
    if (!velk::wallet_file_exists(file.toStdString())) {
      ctx_.log(QStringLiteral("❌ Wallet file not found: ") + display, QStringLiteral("ERROR"));
      return;
    }
    velk::write_active_wallet(file.toStdString());
  } catch (const std::exception& e) {
    ctx_.log(QStringLiteral("❌ Failed to switch wallet: ") + error_text(e), QStringLiteral("ERROR"));
    return;
  }
  // Reached only when the pointer was written, so a failed switch does not load the other wallet
  // into the panel.
  load_wallet_into(file);
  ctx_.log(QStringLiteral("✅ Active wallet switched to ") + display);
}

void WalletPanel::delete_selected_wallet() {
  if (ctx_.wallet_row_locked()) return;  // never the wallet being used
  try {
    const int index = walletDropdown->currentIndex();
    if (index < 0) {
      QMessageBox::warning(dialog_parent(), QStringLiteral("Delete Wallet"), QStringLiteral("No wallet selected."));
      return;
    }
    const QString display = walletDropdown->itemText(index).trimmed();
    // The entry's data holds the file name, which all file operations below use. The visible text
    // serves only for messages.
    const QString file = walletDropdown->itemData(index).toString();

    const QString question =
        QStringLiteral("You are about to permanently delete wallet:\n\n   ") + display +
        QStringLiteral("\n\n⚠️ This action cannot be undone.\n\n"
                       "Make sure you have securely backed up the wallet’s:\n"
                       " • Public Address\n"
                       " • Private Key / Recovery Phrase\n\n"
                       "Without these, you will lose access to all funds in this wallet.\n\n"
                       "Do you really want to continue?");
    const auto answer = QMessageBox::warning(dialog_parent(), QStringLiteral("⚠️ Delete Wallet"), question,
                                             QMessageBox::Yes | QMessageBox::No);
    // Closing the box without an answer also counts as No, since anything but Yes cancels.
    if (answer != QMessageBox::Yes) {
      ctx_.log(QStringLiteral("⚠️ Wallet deletion cancelled"), QStringLiteral("WARN"));
      return;
    }

    const std::string path = velk::wallet_file_path(file.toStdString());
    std::error_code ec;
    // The error_code form does not throw: a path that cannot be examined gives false and ends in
    // the same "not found" box.
    if (!std::filesystem::exists(path, ec)) {
      QMessageBox::warning(dialog_parent(), QStringLiteral("Delete Wallet"), QStringLiteral("Wallet file not found:\n") + qs(path));
      return;
    }
    velk::remove_wallet_file(file.toStdString());
    ctx_.log(QStringLiteral("🗑 Deleted wallet ") + display);

    // Blocks selection handling, so removing the current entry does not make a neighbouring wallet
    // active.
    refresh_wallet_dropdown();

    // The file name is passed along so that the pointer is cleared only if it names the deleted
    // wallet; the warning is logged only when that happened.
    if (velk::clear_active_wallet_if(file.toStdString()))
      ctx_.log(QStringLiteral("⚠️ Active wallet was deleted, active_wallet.json cleared"), QStringLiteral("WARN"));
  } catch (const std::exception& e) {
    ctx_.log(QStringLiteral("❌ Failed to delete wallet: ") + error_text(e), QStringLiteral("ERROR"));
    QMessageBox::critical(dialog_parent(), QStringLiteral("Delete Wallet Error"), QStringLiteral("An error occurred:\n") + error_text(e));
  }
}

void WalletPanel::copy_address() {
  std::string address;
  try {
    address = velk::get_active_wallet_address();
  } catch (const std::exception& e) {
    ctx_.log(QStringLiteral("⚠️ Could not resolve wallet address for copy: ") + error_text(e), QStringLiteral("WARN"));
    // A failed lookup is logged and then treated like an empty address, so both end in the same
    // warning box and the clipboard keeps its content.
    address.clear();
  }
  if (!address.empty()) {
    QApplication::clipboard()->setText(qs(address));
    QMessageBox::information(dialog_parent(), QStringLiteral("Address Copied"), QStringLiteral("Wallet address copied to clipboard."));
  } else {
    QMessageBox::warning(dialog_parent(), QStringLiteral("Error"), QStringLiteral("No wallet address available."));
  }
}
