#pragma once
// The wallet row and its dialogs: the address line with its copy button, the
// wallet list with Create, Import and Delete, and the Settings entries that
// reveal the active wallet's secrets.
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/wallet/wallet_json.h"
#include "wallet/secret_text.h"

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace velk_app {
class WindowContext;
}
namespace velk {
class Wordlist;
}

namespace velk_wallet {

class WalletPanel : public QObject {
  Q_OBJECT

 public:
  // Widgets are made in `content` (objectNames as their names below); the
  // Settings entries are added through `ctx`.
  WalletPanel(velk_app::WindowContext& ctx, QWidget* content, QObject* parent);
  // The address row, then the wallet row.
  void add_rows(QVBoxLayout* layout);

  // ---- what the window sets ----
  // The wallet list and its buttons: usable only while no wallet is connected.
  void set_row_enabled(bool on);
  // A password change of the active wallet runs (its key derivation off the GUI thread).
  bool password_change_running() const { return password_change_running_; }
  void set_copy_enabled(bool on);
  void show_address_line(const QString& text);

  // ---- handlers ----
  void copy_address();
  void create_new_wallet();
  void import_wallet();
  void delete_selected_wallet();
  void refresh_wallet_dropdown();
  void _wallet_selected(int index);
  void _reveal_mnemonic();
  void _reveal_private_key();
  void _load_wallet_on_start();
  // The creation itself; true when it ran to its end (the help topic's create
  // button needs the result, the button's click ignores it).
  bool _create_new_wallet();
  // Yes/No question before a secret is shown; No is the default.
  bool _confirm_secret_reveal(const QString& title);
  // Modal dialog showing `secret`, masked until the user asks to see it.
  void _show_secret_dialog_maskable(const QString& title, const QString& secret_label, const QString& secret);

  // ---- the Wallet menu (the active wallet) ----
  void export_key_file();
  void set_password();
  void change_password();
  void remove_password();

 private:
  QWidget* dialog_parent() const;
  // Loads a wallet file: its address on the address line (copy button
  // enabled) and the "Loaded wallet" log line.
  void load_wallet_into(const QString& file_name);

  // The import dialog's OK: checks what was typed and writes the wallet;
  // false (after telling the user why) keeps the dialog open.
  bool _import_checked(QWidget* dialog, const QString& name_typed, bool from_phrase, const QString& pub_typed,
                       QString priv_typed, QString phrase_typed, bool protect, QString password, QString repeat,
                       const velk::Wordlist* words);
  // The active wallet's file name and friendly name; a box and nullopt when
  // there is none.
  std::optional<std::pair<std::string, QString>> active_wallet_or_box();
  // The steps after a record is opened (its key derived off the GUI thread).
  void show_mnemonic_of(velk::Json& record);
  void show_private_key_of(velk::Json& record);
  void reveal_failed(std::exception_ptr error);
  void export_opened(const std::string& file, const QString& friendly, velk::Json& record);
  // The wallet's current password, or a new one typed twice; on a cancel the
  // "⚠️ Password change cancelled" line and nullopt.
  std::shared_ptr<const TypedSecret> current_password_or_cancel(const QString& friendly);
  std::shared_ptr<const TypedSecret> new_password_or_cancel(const QString& prompt);
  // Runs a password change of the wallet file off the GUI thread, the wallet
  // row locked meanwhile; then `done`, or the "Wrong password." box.
  void run_password_change(std::function<void()> change, std::function<void()> done);

  velk_app::WindowContext& ctx_;
  QLabel* address_label = nullptr;
  QPushButton* copy_address_btn = nullptr;
  QComboBox* walletDropdown = nullptr;
  QPushButton* btn_new_wallet = nullptr;
  QPushButton* btn_import_wallet = nullptr;
  QPushButton* btn_delete_wallet = nullptr;
  bool password_change_running_ = false;
};

}  // namespace velk_wallet
