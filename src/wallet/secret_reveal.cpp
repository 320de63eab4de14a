// Revealing the active wallet's recovery phrase or private key on request,
// each behind a warning.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <exception>
#include <filesystem>

#include "app/window_context.h"
#include "wallet/wallet_panel.h"
#include "core/crypto/base58.h"
#include "core/util/error.h"
#include "core/wallet/wallet_files.h"
#include "core/wallet/wallet_json.h"
#include "wallet/secret_text.h"
#include "wallet/wallet_dialogs.h"
#include "wallet/wallet_password.h"
#include "core/wallet/wallet_crypto.h"

using velk_wallet::error_text;
using velk_wallet::qs;
using velk_wallet::WalletPanel;

namespace {

// Overwrites the secret members of a record read from a file.
void wipe_record_secrets(velk::Json& record) {
  // A record that is not an object has none of these members and is left as it is.
  if (!record.is_object()) return;
  for (const char* key : {"mnemonic", "secret_key"}) {
    // get_ref reaches the string stored inside the record; get would return a copy and the wipe
    // would miss the original.
    if (auto it = record.find(key); it != record.end() && it->is_string()) velk::secure_wipe(it->get_ref<std::string&>());
  }
  if (auto it = record.find("solana"); it != record.end() && it->is_array()) {
    // The array keeps its length and each element becomes the number 0: [12, 200, 7] ends as [0,
    // 0, 0].
    for (auto& v : *it) v = 0;
  }
}

// "solana" when it is an array of byte values, else "secret_key" decoded from
// base58; empty when neither gives bytes.
velk::Bytes private_key_bytes(const velk::Json& record) {
  velk::Bytes out;
  if (auto it = record.find("solana"); it != record.end() && it->is_array()) {
    bool all_bytes = true;
    for (const auto& v : *it) {
      // One bad element rejects the whole array: [12, 300] stops at 300 and the key is looked for
      // in "secret_key" instead. The range is checked before the cast below, which would quietly
      // turn 300 into 44.
      if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > 255) {
        all_bytes = false;
        break;
      }
    }
    if (all_bytes) {
      for (const auto& v : *it) out.push_back(static_cast<std::uint8_t>(v.get<int>()));
      return out;
    }
  }
  if (auto it = record.find("secret_key"); it != record.end() && it->is_string()) {
    try {
      out = velk::base58_decode(it->get_ref<const std::string&>());
    } catch (const std::exception&) {
      out.clear();  // text that does not decode counts as no key
    }
  }
  return out;
}

// The acknowledgement before the key is shown; true when accepted.
bool confirm_private_key_warning(QWidget* window) {
  QDialog dialog(window);
  velk_wallet::prepare_dialog(&dialog, QStringLiteral("Show Private Key – Security Warning"), window);
  auto* layout = new QVBoxLayout(&dialog);
  auto* text = new QLabel(QStringLiteral("<b>Danger:</b> Your private key gives full control of your funds.<br>"
                                         "Reveal it only in a secure, private environment. Do not share or screenshot."),
                          &dialog);
  text->setTextFormat(Qt::RichText);
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* ack = new QCheckBox(QStringLiteral("I understand the risks and want to reveal my private key."), &dialog);
  layout->addWidget(ack);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel | QDialogButtonBox::Ok, &dialog);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  // OK follows the tick box: it starts disabled, and clearing the tick disables it again. Cancel
  // or closing the dialog makes the function return false.
  ok->setEnabled(false);
  QObject::connect(ack, &QCheckBox::toggled, ok, [ok](bool ticked) { ok->setEnabled(ticked); });
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  return dialog.exec() == QDialog::Accepted;
}

// The three forms of the key, each with its copy button, shown in plain.
void show_private_key_dialog(QWidget* window, const QString (&texts)[3]) {
  // The titles pair with texts by index, so the caller must fill the array in this order: byte
  // array, hex, base58.
  static const char* const titles[3] = {"Private Key (Array of bytes):", "Private Key (Hex):",
                                        "Private Key (Base58 - Solana standard):"};
  QDialog dialog(window);
  velk_wallet::prepare_dialog(&dialog, QStringLiteral("Private Key"), window);
  dialog.resize(700, 500);
  auto* layout = new QVBoxLayout(&dialog);
  QTextEdit* boxes[3] = {};
  for (int i = 0; i < 3; ++i) {
    const QString title = QString::fromUtf8(titles[i]);
    layout->addWidget(new QLabel(title, &dialog));
    auto* row = new QHBoxLayout();
    boxes[i] = new QTextEdit(&dialog);
    boxes[i]->setReadOnly(true);
    // With undo off, the box keeps no history that could still hold the key after it is cleared.
    boxes[i]->setUndoRedoEnabled(false);
    boxes[i]->setPlainText(texts[i]);
    row->addWidget(boxes[i], 1);
    auto* copy = new QPushButton(QStringLiteral("Copy"), &dialog);
    copy->setFixedWidth(80);
    row->addWidget(copy);
    layout->addLayout(row);
    // The click handler refers to the caller's string instead of copying the key once more. That
    // holds because exec() below blocks until the dialog closes, while texts is still alive. The
    // title is captured by value since it ends with each loop pass.
    const QString& text = texts[i];
    QObject::connect(copy, &QPushButton::clicked, &dialog, [&dialog, &text, title] {
      QApplication::clipboard()->setText(text);
      QMessageBox::information(&dialog, QStringLiteral("Copied"), title + QStringLiteral(" copied to clipboard."));
    });
  }
  auto* close = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
  QObject::connect(close, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(close);
  dialog.exec();
  // The boxes hold their own text, apart from the caller's strings, so they are cleared here while
  // the dialog still owns them; the caller wipes texts.
  for (QTextEdit* box : boxes) velk_wallet::clear_secret_box(box);
}

}  // namespace

// Asks the question that comes before the recovery phrase. No is the default button, so pressing
// Enter or Escape reveals nothing.
bool WalletPanel::_confirm_secret_reveal(const QString& title) {
  const auto answer = QMessageBox::question(
      dialog_parent(), title, QStringLiteral("These secrets control your funds. Do NOT share or screenshot.\n\nReveal now?"),
      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
  return answer == QMessageBox::Yes;
}

// Shows one secret, masked at first, and blocks until closed. The handlers capture the locals and
// the secret by reference, which relies on that blocking. The caller keeps ownership of the secret
// and must wipe it afterwards; only the box is cleared here.
void WalletPanel::_show_secret_dialog_maskable(const QString& title, const QString& secret_label,
                                                   const QString& secret) {
  QDialog dialog(dialog_parent());
  velk_wallet::prepare_dialog(&dialog, title, dialog_parent());
  dialog.resize(720, 360);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(secret_label + QStringLiteral(":"), &dialog));
  auto* box = new QTextEdit(&dialog);
  box->setObjectName(QStringLiteral("secret_box"));
  box->setReadOnly(true);
  box->setUndoRedoEnabled(false);
  box->setMinimumHeight(160);
  layout->addWidget(box);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
  // The action role emits neither accepted nor rejected, so Copy and the toggle leave the dialog
  // open.
  auto* copy = buttons->addButton(QStringLiteral("Copy"), QDialogButtonBox::ActionRole);
  auto* toggle = buttons->addButton(QStringLiteral("👁 Show"), QDialogButtonBox::ActionRole);
  toggle->setObjectName(QStringLiteral("secret_toggle"));
  layout->addWidget(buttons);

  bool masked = true;
  // Text and button caption are both derived from the masked flag, so they can't disagree; change
  // the flag first, then call this.
  auto refresh = [&] {
    box->setPlainText(masked ? _mask_multiline(secret) : secret);
    toggle->setText(masked ? QStringLiteral("👁 Show") : QStringLiteral("🙈 Hide"));
  };
  QObject::connect(toggle, &QPushButton::clicked, &dialog, [&] {
    masked = !masked;
    refresh();
  });
  QObject::connect(copy, &QPushButton::clicked, &dialog, [&] {
    // Copy takes the real secret even while the box shows the mask.
    QApplication::clipboard()->setText(secret);
    QMessageBox::information(&dialog, QStringLiteral("Copied"), secret_label + QStringLiteral(" copied to clipboard."));
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  // The first call fills the box; without it the dialog would open empty.
  refresh();
  dialog.exec();
  velk_wallet::clear_secret_box(box);
}

void WalletPanel::_reveal_mnemonic() {
  std::optional<velk::Json> found = velk::_read_wallet_json(ctx_.log_sink());
  // When no record was read, an empty object stands in, and show_mnemonic_of then reports that
  // there is no phrase.
  velk::Json record = found ? std::move(*found) : velk::Json::object();
  found.reset();
  // A protected created wallet keeps its phrase sealed: the password opens it.
  // A protected imported one (no derivation path) never had a phrase.
  if (velk::is_protected_record(record) && record.contains("derivation_path")) {
    // The name is read before the call because the record is moved away in the same argument list.
    const QString name = qs(velk::text_member(record, "name"));
    velk_wallet::unlock_record_then(ctx_, dialog_parent(), std::move(record),
                                    name.isEmpty() ? QStringLiteral("this wallet") : name,
                                    [this](velk_wallet::Unlock unlocked, velk::Json& opened, std::exception_ptr error) {
                                      // An unlock error is thrown on to whoever runs this
                                      // callback, unlike the private key path, which hands it to
                                      // reveal_failed.
                                      if (error) std::rethrow_exception(error);
                                      if (unlocked == velk_wallet::Unlock::Opened) show_mnemonic_of(opened);
                                    });
    return;
  }
  show_mnemonic_of(record);
}

// Takes the phrase out of the record and wipes the record's secrets in place, so the caller's
// record is spent afterwards, even when no phrase is found or the user declines.
void WalletPanel::show_mnemonic_of(velk::Json& record) {
  std::string phrase;
  if (record.is_object()) {
    if (auto it = record.find("mnemonic"); it != record.end() && it->is_string()) phrase = it->get<std::string>();
  }
  // Must come after the phrase is copied out and before any message box, which would otherwise
  // hold the record's secrets in memory while it waits.
  wipe_record_secrets(record);
  if (phrase.empty()) {
    QMessageBox::information(
        dialog_parent(), QStringLiteral("No Recovery Phrase"),
        QStringLiteral("No recovery phrase found in wallet.json. Create a new wallet in this app to generate one."));
    return;
  }
  QString phrase_q = velk_wallet::secret_to_qstring(phrase);
  velk::secure_wipe(phrase);
  if (_confirm_secret_reveal(QStringLiteral("Show Recovery Phrase")))
    _show_secret_dialog_maskable(QStringLiteral("Recovery Phrase"), QStringLiteral("Recovery Phrase (24 words)"), phrase_q);
  // Reached on both Yes and No, since the QString is made before the question is asked.
  velk_wallet::wipe(phrase_q);
}

// Reads the active wallet file and passes its record through unlock_record_then;
// show_private_key_of runs only for an Opened result. Standard exceptions caught here and errors
// given to the callback both end in reveal_failed.
void WalletPanel::_reveal_private_key() {
  try {
    const std::optional<std::string> file = velk::get_active_wallet_file();
    std::error_code ec;
    // The error_code overload reports a failed lookup as false instead of throwing, so an
    // unreadable path gets the "No Wallet" box too.
    if (!file || !std::filesystem::exists(*file, ec)) {
      QMessageBox::warning(dialog_parent(), QStringLiteral("No Wallet"), QStringLiteral("No active wallet found."));
      return;
    }
    velk_wallet::OpenedRecord read;
    read.record = velk::read_json_file(*file);
    if (!read.record.is_object()) throw velk::Error("wallet file does not hold a JSON object");
    const std::string file_name = std::filesystem::path(*file).filename().string();
    // Worked out while the record is still here; the call below moves it away.
    const QString friendly = qs(velk::friendly_wallet_name(read.record, file_name));
    velk_wallet::unlock_record_then(ctx_, dialog_parent(), std::move(read.record), friendly,
                                    [this](velk_wallet::Unlock unlocked, velk::Json& record, std::exception_ptr error) {
                                      if (error) {
                                        reveal_failed(error);
                                        return;
                                      }
                                      if (unlocked == velk_wallet::Unlock::Opened) show_private_key_of(record);
                                    });
  } catch (const std::exception&) {
    reveal_failed(std::current_exception());
  }
}

// Rethrows the stored exception to get at its text, then logs it and shows it. The pointer must
// not be null; the callers pass a checked error or the exception they are handling.
void WalletPanel::reveal_failed(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    ctx_.log(QStringLiteral("❌ Failed to reveal private key: ") + error_text(e), QStringLiteral("ERROR"));
    QMessageBox::critical(dialog_parent(), QStringLiteral("Error"), QStringLiteral("Failed to reveal private key:\n") + error_text(e));
  }
}

// Turns an opened record into the three texts and shows them after the warning. Secrets are
// dropped step by step: the record once the bytes are out, the bytes once the texts exist, the
// texts once the dialog closes.
void WalletPanel::show_private_key_of(velk::Json& record) {
  velk::Bytes key;
  QString texts[3];
  // Clears whatever is left at any stage, including members that are already wiped or still empty,
  // so each way out can call it without knowing how far the work got.
  auto forget_secrets = [&] {
    wipe_record_secrets(record);
    velk::secure_wipe(key);
    for (QString& t : texts) velk_wallet::wipe(t);
  };
  try {
    key = private_key_bytes(record);
    wipe_record_secrets(record);
    // A 32-byte key, for instance, ends here like an absent one, before the warning is ever shown.
    if (key.size() < 64) {
      forget_secrets();
      QMessageBox::warning(dialog_parent(), QStringLiteral("Error"), QStringLiteral("No private key found in wallet file."));
      return;
    }
    if (!confirm_private_key_warning(dialog_parent())) {
      forget_secrets();
      return;
    }
    // The order matches the titles in show_private_key_dialog.
    std::string forms[3] = {velk_wallet::byte_array_text(key), velk::to_hex(key), velk::base58_encode(key)};
    velk::secure_wipe(key);
    for (int i = 0; i < 3; ++i) {
      texts[i] = velk_wallet::secret_to_qstring(forms[i]);
      // Each std::string is wiped as soon as its QString exists, so only texts remains while the
      // dialog is open.
      velk::secure_wipe(forms[i]);
    }
    show_private_key_dialog(dialog_parent(), texts);
    forget_secrets();
  } catch (const std::exception&) {
    // Wiping comes before reveal_failed, whose message box blocks until it is dismissed.
    forget_secrets();
    reveal_failed(std::current_exception());
  }
}
