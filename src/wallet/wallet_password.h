#pragma once
// The "Wallet Password" dialogs: asking for a protected wallet's password,
// choosing a new one (typed twice), and opening a record with it.
#include <QString>

#include <optional>

#include "core/flows/connection.h"
#include "core/wallet/wallet_json.h"

class QWidget;

namespace velk_wallet {

// Asks for the password of `wallet_name`; nullopt when cancelled. The caller
// wipes the result.
std::optional<QString> ask_wallet_password(QWidget* parent, const QString& wallet_name);

// Asks for a new password, typed twice; stays open (with a warning box) while
// the two differ or are empty. `prompt` heads the dialog. nullopt when
// cancelled. The caller wipes the result.
std::optional<QString> ask_new_wallet_password(QWidget* parent, const QString& prompt);

enum class Unlock { Opened, Cancelled, WrongPassword };

// Opens a protected record in place with a password asked from the user: on
// a wrong one the warning box "Wrong password." (titled "Wallet Password")
// and the record stays as it was. An unprotected record is Opened at once.
// Other failures (a damaged "encrypted" member) throw.
Unlock unlock_record(QWidget* parent, velk::Json& record, const QString& wallet_name);

// The warning box for a refused password.
void show_wrong_password(QWidget* parent);

// The connect's question for a protected wallet's password (the "Wallet
// Password" dialog, the wait cursor while the key is derived after it).
velk::PasswordPrompt connect_password_prompt(QWidget* parent);

}  // namespace velk_wallet
