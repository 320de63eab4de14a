// Creating a wallet from a fresh recovery phrase, and the one-time display of
// its secrets.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/window_context.h"
#include "wallet/wallet_panel.h"
#include "core/flows/report_text.h"
#include "core/config/config.h"
#include "core/config/resources.h"
#include "core/mnemonic/bip39.h"
#include "core/mnemonic/solana_derivation.h"
#include "core/wallet/wallet_files.h"
#include "wallet/secret_text.h"
#include "wallet/wallet_dialogs.h"
#include "wallet/wallet_password.h"

using velk_wallet::error_text;
using velk_wallet::qs;
using velk_wallet::WalletPanel;

namespace {

const QString kShow = QStringLiteral("👁 Show");
const QString kHide = QStringLiteral("🙈 Hide");

// One secret in the creation dialog: its box, its toggle and its masked flag.
struct MaskedSecret {
  // The source for both views and for the copy button. The box is not read back, since it may hold
  // only bullets.
  QString plain;
  QTextEdit* box = nullptr;
  QPushButton* toggle = nullptr;
  bool masked = true;

  void refresh() {
    // Replaces the whole text from plain on each toggle, so the masked view keeps the line breaks
    // of the real one.
    box->setPlainText(masked ? _mask_multiline(plain) : plain);
    toggle->setText(masked ? kShow : kHide);
  }
};

// The creation dialog; returns when the user closes it.
void show_creation_dialog(QWidget* window, const QString& phrase, const QString& key_text) {
  QDialog dialog(window);
  velk_wallet::prepare_dialog(&dialog, QStringLiteral("New Wallet Created"), window);
  dialog.resize(760, 560);
  auto* layout = new QVBoxLayout(&dialog);

  // A fixed array on the stack: the click handlers below keep references to its elements, so it
  // must not move or end before exec() returns.
  MaskedSecret secrets[2];
  secrets[0].plain = phrase;
  secrets[1].plain = key_text;
  struct Section {
    const char* label;
    const char* copy_text;
    const char* copied;
    const char* name;
  } const sections[2] = {
      {"Recovery Phrase (24 words):", "Copy Recovery Phrase", "Recovery phrase copied to clipboard.", "phrase"},
      {"Private Key (64-byte array):", "Copy Private Key", "Private key copied to clipboard.", "key"},
  };
  for (int i = 0; i < 2; ++i) {
    MaskedSecret& s = secrets[i];
    layout->addWidget(new QLabel(QString::fromUtf8(sections[i].label), &dialog));
    s.box = new QTextEdit(&dialog);
    s.box->setObjectName(QString::fromUtf8(sections[i].name) + QStringLiteral("_box"));
    s.box->setReadOnly(true);
    s.box->setUndoRedoEnabled(false);
    s.box->setMinimumHeight(120);
    layout->addWidget(s.box);
    auto* row = new QDialogButtonBox(&dialog);
    auto* copy = row->addButton(QString::fromUtf8(sections[i].copy_text), QDialogButtonBox::ActionRole);
    s.toggle = row->addButton(kShow, QDialogButtonBox::ActionRole);
    s.toggle->setObjectName(QString::fromUtf8(sections[i].name) + QStringLiteral("_toggle"));
    layout->addWidget(row);
    const QString copied = QString::fromUtf8(sections[i].copied);
    // s is captured by reference and copied by value, because copied is a local of this loop pass
    // and is gone by the time a button is clicked. The clipboard gets the plain text even while
    // the box shows bullets.
    QObject::connect(copy, &QPushButton::clicked, &dialog, [&dialog, &s, copied] {
      QApplication::clipboard()->setText(s.plain);
      QMessageBox::information(&dialog, QStringLiteral("Copied"), copied);
    });
    QObject::connect(s.toggle, &QPushButton::clicked, &dialog, [&s] {
      s.masked = !s.masked;
      s.refresh();
    });
    // First fill of the box: masked starts true, so the secret is not shown until its toggle is
    // pressed.
    s.refresh();
  }
  auto* close = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
  // The Close button has the reject role, so it arrives as rejected() and not as accepted().
  QObject::connect(close, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(close);

  dialog.exec();
  // The boxes are children of dialog and still exist here. Each plain shares its buffer with the
  // caller's string, so wipe() normally just lets go of it. The caller's forget_secrets does the
  // overwriting afterwards, when it may be the sole holder.
  for (MaskedSecret& s : secrets) {
    velk_wallet::clear_secret_box(s.box);
    velk_wallet::wipe(s.plain);
  }
}

}  // namespace

void WalletPanel::create_new_wallet() { _create_new_wallet(); }

bool WalletPanel::_create_new_wallet() {
  if (ctx_.wallet_row_locked()) return false;  // a new wallet would become the active one
  // Checked before any prompt, so the user is not asked for a name and a password that could not
  // be used.
  if (!velk::config().has_bip) {
    QMessageBox::warning(
        dialog_parent(), QStringLiteral("Dependency required"),
        QStringLiteral("A real recovery phrase cannot be generated: the BIP-39 word list "
                       "(wordlist/english.txt) is missing or damaged.\n\n"
                       "Reinstall VELK Miner & Wallet so that its word list is in place, then try again."));
    ctx_.log(QStringLiteral("❌ Cannot create wallet: the BIP-39 word list needed for the recovery phrase is unavailable"),
        QStringLiteral("ERROR"));
    return false;
  }

  QInputDialog prompt(dialog_parent());
  prompt.setWindowTitle(QStringLiteral("New Wallet"));
  prompt.setWindowFlags(prompt.windowFlags() & ~Qt::WindowContextHelpButtonHint);
  prompt.setLabelText(QStringLiteral("Enter a name for this wallet:"));
  prompt.setInputMode(QInputDialog::TextInput);
  // The choice of a password sits above the prompt's buttons, off by default.
  auto* protect = new QCheckBox(QStringLiteral("Protect with a password"), &prompt);
  protect->setObjectName(QStringLiteral("create_protect"));
  // The button box is the last item of the prompt's layout, so count() - 1 puts the check box just
  // above it. With a label, an input and the buttons, count() is 3 and the check box goes in at 2.
  if (auto* box = qobject_cast<QBoxLayout*>(prompt.layout())) box->insertWidget(box->count() - 1, protect);
  const bool named = prompt.exec() == QDialog::Accepted;
  const QString typed = prompt.textValue();
  // A name of blanks alone counts as no name and ends the same way as Cancel.
  if (!named || typed.trimmed().isEmpty()) {
    ctx_.log(QStringLiteral("⚠️ Wallet creation cancelled (no name provided)"), QStringLiteral("WARN"));
    return false;
  }
  // Stays empty for an unprotected wallet. The check box, not this string, decides below which
  // form of save_created_wallet is called.
  std::string password;
  if (protect->isChecked()) {
    std::optional<QString> pw = velk_wallet::ask_new_wallet_password(
        dialog_parent(), QStringLiteral("Choose a password for wallet %1:").arg(typed.trimmed()));
    // No value means the password dialog gave none. The whole creation stops then, so a wallet
    // meant to be protected is not saved without a password.
    if (!pw) {
      ctx_.log(QStringLiteral("⚠️ Wallet creation cancelled (no password given)"), QStringLiteral("WARN"));
      return false;
    }
    password = velk_wallet::secret_to_utf8(*pw);
    velk_wallet::wipe(*pw);
  }

  // Declared outside the try block so that the catch branch can still reach and wipe them.
  std::string phrase;
  std::string key_text;
  QString phrase_q;
  QString key_q;
  // Runs at the end of both the success and the failure path. Some of these strings have been
  // wiped earlier on the way, and some are still empty after an early failure.
  auto forget_secrets = [&] {
    velk::secure_wipe(phrase);
    velk::secure_wipe(key_text);
    velk::secure_wipe(password);
    velk_wallet::wipe(phrase_q);
    velk_wallet::wipe(key_q);
  };
  try {
    const velk::Wordlist words = velk::Wordlist::load(velk::resource_path("wordlist/english.txt"));
    phrase = velk::generate_mnemonic(words);
    const velk::Keypair keypair = velk::keypair_from_mnemonic(phrase);
    const std::string address = keypair.pubkey().to_base58();
    // The text shown as the private key: the secret bytes in decimal, in the form "[1, 2, 3]".
    key_text = velk_wallet::byte_array_text({keypair.secret().data(), keypair.secret().size()});

    std::string file;
    if (protect->isChecked()) {
      QApplication::setOverrideCursor(Qt::WaitCursor);  // the key derivation takes about half a second
      try {
        file = velk::save_created_wallet(keypair, phrase, typed.toStdString(), std::string_view(password));
      } catch (...) {
        // Override cursors stack, so the one set above needs exactly one restore on each path.
        // Without this one a failed save would leave the wait cursor on for the whole application.
        QApplication::restoreOverrideCursor();
        throw;
      }
      QApplication::restoreOverrideCursor();
      velk::secure_wipe(password);
    } else {
      file = velk::save_created_wallet(keypair, phrase, typed.toStdString());
    }
    // Comes after the save, so a failed save leaves the pointer alone, and before
    // refresh_wallet_dropdown, which reads the pointer to choose the current entry.
    velk::write_active_wallet(file);

    address_label->setText(QString::fromStdString(velk::address_line(address)));
    copy_address_btn->setEnabled(true);

    refresh_wallet_dropdown();
    const int index = walletDropdown->findData(qs(file));
    // findData gives -1 when the rebuilt list has no entry for the new file; the selection step is
    // skipped then and the secrets are still shown.
    if (index >= 0) {
      {
        // Already current after the rebuild; the selection is handled once, below.
        const QSignalBlocker hold(walletDropdown);
        walletDropdown->setCurrentIndex(index);
      }
      // Called directly because the rebuild and the line above change the index with signals
      // blocked. It goes through the same checks, pointer write and loading as a choice made by
      // the user.
      _wallet_selected(index);
    }

    phrase_q = velk_wallet::secret_to_qstring(phrase);
    key_q = velk_wallet::secret_to_qstring(key_text);
    // The dialog below blocks until the user closes it, which can take long. The UTF-8 copies go
    // first, so that only the QString copies wait with it.
    velk::secure_wipe(phrase);
    velk::secure_wipe(key_text);
    show_creation_dialog(dialog_parent(), phrase_q, key_q);
    forget_secrets();

    ctx_.log(QStringLiteral("✅ New wallet created and saved as ") + qs(velk::file_stem(file)));
    return true;
  } catch (const std::exception& e) {
    // Wiped before the log call, so the secrets are gone whatever happens while the failure is
    // reported.
    forget_secrets();
    ctx_.log(QStringLiteral("❌ Failed to create wallet: ") + error_text(e), QStringLiteral("ERROR"));
    return false;
  }
}
