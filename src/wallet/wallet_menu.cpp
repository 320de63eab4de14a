// The Wallet menu: exporting the active wallet's key as a Solana keypair file,
// and setting, changing or removing its password. The key derivations (about
// half a second each) run off the GUI thread.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "app/window_context.h"
#include "core/solana/keypair.h"
#include "core/wallet/key_file.h"
#include "core/wallet/wallet_files.h"
#include "core/wallet/wallet_protection.h"
#include "wallet/secret_text.h"
#include "wallet/wallet_dialogs.h"
#include "wallet/wallet_panel.h"
#include "wallet/wallet_password.h"

using velk_wallet::error_text;
using velk_wallet::qs;
using velk_wallet::WalletPanel;

namespace {

// The secret-key bytes of an opened record: "solana" as 64 bytes, or a
// 32-byte seed made whole. Empty when there is none.
std::optional<velk::Keypair> keypair_of(const velk::Json& record) {
  // A record whose "solana" member is absent or not an array yields nullopt, which export_opened()
  // reports in a box instead of as an exception.
  const auto it = record.find("solana");
  if (it == record.end() || !it->is_array()) return std::nullopt;
  velk::Bytes bytes;
  for (const auto& v : *it) {
    // The integer test comes first because get<long long>() throws on, say, a string. The range
    // test guards the narrowing cast below: 256 would otherwise become 0 and give a different key
    // without notice. One bad element rejects the whole array, and the bytes gathered so far are
    // wiped before leaving.
    if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > 255) {
      velk::secure_wipe(bytes);
      return std::nullopt;
    }
    bytes.push_back(static_cast<std::uint8_t>(v.get<long long>()));
  }
  std::optional<velk::Keypair> kp;
  try {
    // The length picks the form. Any other length, such as 63, matches neither branch and leaves
    // kp empty. A std::exception from either factory ends the same way, so the wipe below still
    // runs.
    if (bytes.size() == 64) kp = velk::Keypair::from_bytes(bytes);
    else if (bytes.size() == 32) kp = velk::Keypair::from_seed(bytes);
  } catch (const std::exception&) {
  }
  velk::secure_wipe(bytes);
  return kp;
}

// A password from a dialog as a TypedSecret; a cancel logs its line.
std::shared_ptr<const velk_wallet::TypedSecret> typed_or_cancel(velk_app::WindowContext& ctx,
                                                               std::optional<QString> typed) {
  if (!typed) {
    ctx.log(QStringLiteral("⚠️ Password change cancelled"), QStringLiteral("WARN"));
    return nullptr;
  }
  // Shared ownership lets the secret sit in closures stored as std::function, which must be
  // copyable: copies of the closure share one secret instead of duplicating its text.
  return std::make_shared<const velk_wallet::TypedSecret>(*typed);
}

}  // namespace

// The lookup shared by the four Wallet menu actions. Callers just return on nullopt, since the
// user has already seen the box.
std::optional<std::pair<std::string, QString>> WalletPanel::active_wallet_or_box() {
  const std::optional<std::string> file = velk::get_active_wallet_file();
  std::error_code ec;
  // The error_code overload answers false instead of throwing, so an active wallet whose file has
  // been deleted gets the same box as no active wallet.
  if (!file || !std::filesystem::is_regular_file(*file, ec)) {
    QMessageBox::warning(dialog_parent(), QStringLiteral("No Wallet"), QStringLiteral("No active wallet found."));
    return std::nullopt;
  }
  // Only the last path component travels on: /w/main.json becomes "main.json", the form handed to
  // read_wallet_record() and to the later password calls.
  const std::string name = std::filesystem::path(*file).filename().string();
  return std::make_pair(name, qs(velk::friendly_wallet_name(velk::read_wallet_record(name), name)));
}

// Goes from the warning through unlocking to export_opened(). For a protected wallet the callback
// runs after this function has returned, so it holds its own copies of the names and refers to
// nothing local.
void WalletPanel::export_key_file() {
  const auto active = active_wallet_or_box();
  if (!active) return;
  const auto& [file, friendly] = *active;
  velk_wallet::OpenedRecord read;  // an unprotected record holds its secrets in the clear
  // If the user answers No, the destructor of `read` wipes these secrets. On Yes the record is
  // moved into unlock_record_then().
  read.record = velk::read_wallet_record(file);
  const auto answer = QMessageBox::warning(
      dialog_parent(), QStringLiteral("Export Key File"),
      QStringLiteral("Anyone who has this file controls the funds of wallet %1. Keep it private, never share it, "
                     "and delete it when you no longer need it.\n\nExport the key now?")
          .arg(friendly),
      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  if (answer != QMessageBox::Yes) {
    ctx_.log(QStringLiteral("⚠️ Key file export cancelled"), QStringLiteral("WARN"));
    return;
  }
  velk_wallet::unlock_record_then(
      ctx_, dialog_parent(), std::move(read.record), friendly,
      [this, file = file, friendly = friendly](velk_wallet::Unlock unlocked, velk::Json& opened, std::exception_ptr error) {
        // A failure other than a wrong password arrives as a stored exception; rethrowing it
        // passes it to whatever runs this callback.
        if (error) std::rethrow_exception(error);
        if (unlocked == velk_wallet::Unlock::Opened) {
          export_opened(file, friendly, opened);
          return;
        }
        // WrongPassword gets no line here, because unlock_record_then() has already shown its box
        // by the time this runs.
        if (unlocked == velk_wallet::Unlock::Cancelled)
          ctx_.log(QStringLiteral("⚠️ Key file export cancelled"), QStringLiteral("WARN"));
      });
}

// Wipes the secrets in the caller's record, hence the non-const reference: the key must not be
// read from it after this returns.
void WalletPanel::export_opened(const std::string& file, const QString& friendly, velk::Json& record) {
  struct Wipe {
    velk::Json& r;
    // Wiping in a destructor covers the early returns below and also an exception from
    // write_key_file().
    ~Wipe() { velk::wipe_record_secrets(r); }
  } wipe{record};
  const std::optional<velk::Keypair> kp = keypair_of(record);
  if (!kp) {
    QMessageBox::warning(dialog_parent(), QStringLiteral("Error"), QStringLiteral("No private key found in wallet file."));
    return;
  }
  QFileDialog picker(dialog_parent(), QStringLiteral("Export Key File"),
                     QDir::home().filePath(qs(velk::file_stem(file)) + QStringLiteral("-keypair.json")),
                     QStringLiteral("Keypair files (*.json);;All files (*)"));
  picker.setObjectName(QStringLiteral("export_key_file_dialog"));
  picker.setOption(QFileDialog::DontUseNativeDialog);
  picker.setAcceptMode(QFileDialog::AcceptSave);
  // AnyFile accepts a name that does not exist yet, as a new export needs.
  picker.setFileMode(QFileDialog::AnyFile);
  // An accepted dialog without a selection counts as a cancel, which also keeps front() below from
  // being called on an empty list.
  if (picker.exec() != QDialog::Accepted || picker.selectedFiles().isEmpty()) {
    ctx_.log(QStringLiteral("⚠️ Key file export cancelled"), QStringLiteral("WARN"));
    return;
  }
  const QString path = picker.selectedFiles().front();
  // The success line follows the write, so an exception from the write skips it.
  velk::write_key_file(path.toStdString(), *kp);
  ctx_.log(QStringLiteral("✅ Exported the key of wallet %1 to %2").arg(friendly, path));
}

std::shared_ptr<const velk_wallet::TypedSecret> WalletPanel::current_password_or_cancel(const QString& friendly) {
  return typed_or_cancel(ctx_, velk_wallet::ask_wallet_password(dialog_parent(), friendly));
}

std::shared_ptr<const velk_wallet::TypedSecret> WalletPanel::new_password_or_cancel(const QString& prompt) {
  return typed_or_cancel(ctx_, velk_wallet::ask_new_wallet_password(dialog_parent(), prompt));
}

// `change` runs off the GUI thread and must own what it uses and touch no widget. `done` runs on
// the GUI thread, and only if `change` did not throw.
void WalletPanel::run_password_change(std::function<void()> change, std::function<void()> done) {
  // One change at a time, the wallet row locked meanwhile: no other step
  // may write or delete the file under it.
  password_change_running_ = true;
  // The row takes whatever state wallet_row_locked() gives once the flag is set, so the flag has
  // to be assigned first.
  set_row_enabled(!ctx_.wallet_row_locked());
  struct Outcome {
    std::mutex mutex;
    std::exception_ptr error;
  };
  // Both closures share ownership, since this function returns before the change has ended.
  auto out = std::make_shared<Outcome>();
  velk_wallet::derive_off_gui(
      ctx_,
      [out, change = std::move(change)] {
        std::lock_guard lock(out->mutex);
        try {
          change();
        } catch (...) {
          // The exception is carried over to the GUI-side step instead of escaping on the worker
          // thread.
          out->error = std::current_exception();
        }
      },
      [this, out, done = std::move(done)] {
        { std::lock_guard lock(out->mutex); }  // the change's writes are seen from here on
        // The flag and the row are restored before the error is examined, so a failed change does
        // not leave the row locked.
        password_change_running_ = false;
        set_row_enabled(!ctx_.wallet_row_locked());
        if (out->error) {
          try {
            // Only a wrong password is handled here. Any other exception leaves through this
            // rethrow and skips done().
            std::rethrow_exception(out->error);
          } catch (const velk::WrongPasswordError&) {
            velk_wallet::show_wrong_password(dialog_parent());
            return;
          }
        }
        done();
      });
}

void WalletPanel::set_password() {
  // set_row_enabled() does not cover the menu entries, so the flag itself has to turn away a
  // second change while one runs.
  if (password_change_running_) return;
  const auto active = active_wallet_or_box();
  if (!active) return;
  const auto& [file, friendly] = *active;
  if (velk::is_wallet_protected(file)) {
    QMessageBox::information(dialog_parent(), QStringLiteral("Wallet Password"),
                             QStringLiteral("Wallet %1 already has a password. Use Change Password… to change it.").arg(friendly));
    return;
  }
  auto password = new_password_or_cancel(QStringLiteral("Choose a password for wallet %1:").arg(friendly));
  if (!password) return;
  // The init-captures make copies, because `file` and `friendly` are names for parts of `active`,
  // which is gone when the closures run.
  run_password_change([file = file, password] { velk::set_wallet_password(file, password->utf8()); },
                      [this, friendly = friendly] {
                        ctx_.log(QStringLiteral("🔒 Wallet %1 is now protected by a password").arg(friendly));
                      });
}

void WalletPanel::change_password() {
  if (password_change_running_) return;
  const auto active = active_wallet_or_box();
  if (!active) return;
  const auto& [file, friendly] = *active;
  if (!velk::is_wallet_protected(file)) {
    QMessageBox::information(dialog_parent(), QStringLiteral("Wallet Password"),
                             QStringLiteral("Wallet %1 has no password. Use Set Password… to protect it.").arg(friendly));
    return;
  }
  // Cancelling either dialog returns before anything is written. The old password is not checked
  // here: a wrong one shows only when the change runs, after the new one has been typed.
  auto old_password = current_password_or_cancel(friendly);
  if (!old_password) return;
  auto new_password = new_password_or_cancel(QStringLiteral("Choose a new password for wallet %1:").arg(friendly));
  if (!new_password) return;
  run_password_change(
      [file = file, old_password, new_password] {
        velk::change_wallet_password(file, old_password->utf8(), new_password->utf8());
      },
      [this, friendly = friendly] { ctx_.log(QStringLiteral("🔒 Password of wallet %1 changed").arg(friendly)); });
}

void WalletPanel::remove_password() {
  if (password_change_running_) return;
  const auto active = active_wallet_or_box();
  if (!active) return;
  const auto& [file, friendly] = *active;
  if (!velk::is_wallet_protected(file)) {
    QMessageBox::information(dialog_parent(), QStringLiteral("Wallet Password"),
                             QStringLiteral("Wallet %1 has no password.").arg(friendly));
    return;
  }
  auto password = current_password_or_cancel(friendly);
  if (!password) return;
  run_password_change([file = file, password] { velk::remove_wallet_password(file, password->utf8()); },
                      [this, friendly = friendly] {
                        // Logged as WARN, unlike the other two changes, because the key is left
                        // unencrypted on disk.
                        ctx_.log(QStringLiteral("🔓 Password of wallet %1 removed; its key is stored in the clear").arg(friendly),
                                 QStringLiteral("WARN"));
                      });
}
