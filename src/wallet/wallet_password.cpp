/*
 * Asks for wallet passwords in modal dialogs and opens protected records with them.
 * unlock_record_then() is the main path: it takes a password from ask_wallet_password(), hands the
 * slow decryption to derive_off_gui(), and reports to its callback on the GUI thread. The two
 * threads meet in one shared, mutex-guarded outcome, written by the work and read once it has
 * ended. Typed text is taken out of the fields, converted to UTF-8 where needed, and the
 * intermediate copies are wiped along the way.
 */
#include "wallet/wallet_password.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "app/window_context.h"
#include "core/wallet/wallet_crypto.h"
#include "core/wallet/wallet_protection.h"
#include "wallet/secret_text.h"
#include "wallet/wallet_dialogs.h"

namespace velk_wallet {

namespace {

QLineEdit* password_edit(QDialog* dialog, const char* object_name) {
  auto* edit = new QLineEdit(dialog);
  edit->setObjectName(QString::fromLatin1(object_name));
  edit->setEchoMode(QLineEdit::Password);
  return edit;
}

// Gives the top-level window of the parent, or null without a parent, so the dialogs can also be
// opened unparented.
QWidget* style_source(QWidget* parent) { return parent ? parent->window() : nullptr; }

// Takes the text out of a password field and leaves the field empty.
QString take_text(QLineEdit* edit) {
  QString text = edit->text();
  edit->clear();
  return text;
}

}  // namespace

// The dialog lives on the stack and owns its child widgets, so the field must be emptied before
// this returns.
std::optional<QString> ask_wallet_password(QWidget* parent, const QString& wallet_name) {
  QDialog dialog(parent);
  prepare_dialog(&dialog, QStringLiteral("Wallet Password"), style_source(parent));
  auto* form = new QFormLayout(&dialog);
  auto* label = new QLabel(QStringLiteral("Enter the password of wallet %1:").arg(wallet_name), &dialog);
  label->setWordWrap(true);
  form->addRow(label);
  QLineEdit* edit = password_edit(&dialog, "wallet_password");
  form->addRow(QStringLiteral("Password:"), edit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  // The text is taken on a cancel as well, so that whatever was typed leaves the field and can be
  // wiped.
  QString password = take_text(edit);
  if (!accepted) {
    wipe(password);
    return std::nullopt;
  }
  return password;
}

std::optional<QString> ask_new_wallet_password(QWidget* parent, const QString& prompt) {
  QDialog dialog(parent);
  prepare_dialog(&dialog, QStringLiteral("Wallet Password"), style_source(parent));
  auto* form = new QFormLayout(&dialog);
  auto* label = new QLabel(prompt, &dialog);
  label->setWordWrap(true);
  form->addRow(label);
  QLineEdit* first = password_edit(&dialog, "new_password");
  QLineEdit* second = password_edit(&dialog, "repeat_password");
  form->addRow(QStringLiteral("New password:"), first);
  form->addRow(QStringLiteral("Repeat password:"), second);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  // OK checks before closing: a refusal keeps the dialog open.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    // Emptiness is tested first, because two empty fields are equal and would pass the comparison
    // below.
    if (first->text().isEmpty()) {
      QMessageBox::warning(&dialog, QStringLiteral("Wallet Password"), QString::fromUtf8(velk::EMPTY_PASSWORD_TEXT.data()));
      return;
    }
    // Only the repeat is cleared: after "abc" and "abd" the first field still holds "abc" and the
    // user retypes the second.
    if (first->text() != second->text()) {
      second->clear();
      QMessageBox::warning(&dialog, QStringLiteral("Wallet Password"),
                           QString::fromUtf8(velk::PASSWORDS_DIFFER_TEXT.data()));
      return;
    }
    dialog.accept();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  QString password = take_text(first);
  QString repeat = take_text(second);
  // On acceptance the repeat equals the first field, so it is dropped at once and one copy goes
  // on.
  wipe(repeat);
  if (!accepted) {
    wipe(password);
    return std::nullopt;
  }
  return password;
}

void show_wrong_password(QWidget* parent) {
  QMessageBox::warning(parent, QStringLiteral("Wallet Password"), QString::fromUtf8(velk::WRONG_PASSWORD_TEXT.data()));
}

OpenedRecord::~OpenedRecord() { velk::wipe_record_secrets(record); }

// `work` should catch its own exceptions, as both callers in the wallet code do; nothing here
// carries an error to `then`.
void derive_off_gui(velk_app::WindowContext& ctx, std::function<void()> work, std::function<void()> then) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  ctx.off_gui_then(std::move(work), [then = std::move(then)] {
    // Override cursors form a stack, so this undoes exactly the one set above. It comes before
    // `then`, which may open a box that should not show the wait cursor.
    QApplication::restoreOverrideCursor();
    if (then) then();
  });
}

void unlock_record_then(velk_app::WindowContext& ctx, QWidget* parent, velk::Json record, const QString& wallet_name,
                        UnlockDone then) {
  // On this path and on a cancel, `then` runs before this function returns; otherwise it runs
  // later. Callers must cope with both timings.
  if (!velk::is_protected_record(record)) {
    then(Unlock::Opened, record, nullptr);
    return;
  }
  std::optional<QString> password = ask_wallet_password(parent, wallet_name);
  if (!password) {
    then(Unlock::Cancelled, record, nullptr);
    return;
  }
  // Written off the GUI thread, read back on it once the work has ended.
  struct Outcome {
    std::mutex mutex;
    std::string password;
    velk::Json sealed;
    OpenedRecord opened;
    Unlock result = Unlock::WrongPassword;
    std::exception_ptr error;
    // Covers the case where the work never gets to its own wipe.
    ~Outcome() { velk::secure_wipe(password); }
  };
  auto out = std::make_shared<Outcome>();
  out->password = secret_to_utf8(*password);
  wipe(*password);
  // The sealed record is kept because `then` receives it back when opening fails.
  out->sealed = std::move(record);
  derive_off_gui(
      ctx,
      [out] {
        std::lock_guard lock(out->mutex);
        try {
          out->opened.record = velk::unprotect_record(out->sealed, out->password);
          out->result = Unlock::Opened;
        } catch (const velk::WrongPasswordError&) {
          out->result = Unlock::WrongPassword;
        } catch (...) {
          out->error = std::current_exception();
        }
        // Reached after success and failure alike, since the handlers above swallow the exception;
        // the password lasts no longer than the derivation.
        velk::secure_wipe(out->password);
      },
      [out, parent, then = std::move(then)] {
        { std::lock_guard lock(out->mutex); }  // the work's writes are seen from here on
        // Checked before the result, which still has its initial WrongPassword value after another
        // failure and would bring up the wrong box.
        if (out->error) {
          then(Unlock::WrongPassword, out->sealed, out->error);
          return;
        }
        if (out->result != Unlock::Opened) {
          show_wrong_password(parent);
          then(out->result, out->sealed, nullptr);
          return;
        }
        // The reference points into the shared outcome, whose OpenedRecord wipes the secrets when
        // the last closure goes. `then` must not keep it.
        then(Unlock::Opened, out->opened.record, nullptr);
      });
}

// The returned function stores the bare `parent` pointer, so that widget has to outlive it.
velk::PasswordPrompt connect_password_prompt(QWidget* parent) {
  return [parent](const std::string& wallet_name) -> std::optional<std::string> {
    std::optional<QString> pw = ask_wallet_password(parent, QString::fromStdString(wallet_name));
    if (!pw) return std::nullopt;
    std::string utf8 = secret_to_utf8(*pw);
    wipe(*pw);
    return utf8;
  };
}

}  // namespace velk_wallet
