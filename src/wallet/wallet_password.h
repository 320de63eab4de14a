#pragma once
// The "Wallet Password" dialogs: asking for a protected wallet's password,
// choosing a new one (typed twice), and opening a record with it.
#include <QString>

#include <exception>
#include <functional>
#include <optional>

#include "core/flows/connection.h"
#include "core/wallet/wallet_json.h"

class QWidget;

namespace velk_app {
class WindowContext;
}

namespace velk_wallet {

// Asks for the password of `wallet_name`; nullopt when cancelled. The caller
// wipes the result.
std::optional<QString> ask_wallet_password(QWidget* parent, const QString& wallet_name);

// Asks for a new password, typed twice; stays open (with a warning box) while
// the two differ or are empty. `prompt` heads the dialog. nullopt when
// cancelled. The caller wipes the result.
std::optional<QString> ask_new_wallet_password(QWidget* parent, const QString& prompt);

enum class Unlock { Opened, Cancelled, WrongPassword };

// A record opened with a password; its secrets are wiped when it goes.
struct OpenedRecord {
  velk::Json record;
  OpenedRecord() = default;
  OpenedRecord(const OpenedRecord&) = delete;
  OpenedRecord& operator=(const OpenedRecord&) = delete;
  ~OpenedRecord();
};

// Runs a key derivation (`work`, about half a second) off the GUI thread
// behind the wait cursor, then `then` on the GUI thread; never waits.
void derive_off_gui(velk_app::WindowContext& ctx, std::function<void()> work, std::function<void()> then);

// Opens a protected record with a password asked from the user, the key
// derived off the GUI thread; `then` runs on the GUI thread with the outcome
// and the record (opened, or as it was). On a wrong password the warning box
// "Wrong password." (titled "Wallet Password") comes first. An unprotected
// record is Opened, and a cancel Cancelled, at once. Another failure (a
// damaged "encrypted" member) comes as `error`, for `then` to rethrow.
using UnlockDone = std::function<void(Unlock result, velk::Json& record, std::exception_ptr error)>;
void unlock_record_then(velk_app::WindowContext& ctx, QWidget* parent, velk::Json record, const QString& wallet_name,
                        UnlockDone then);

// The warning box for a refused password.
void show_wrong_password(QWidget* parent);

// The connect's question for a protected wallet's password (the "Wallet
// Password" dialog).
velk::PasswordPrompt connect_password_prompt(QWidget* parent);

}  // namespace velk_wallet
