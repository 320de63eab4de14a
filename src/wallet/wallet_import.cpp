// Importing an existing wallet: from a private key (typed, pasted or read from
// a Solana keypair file) with its address, or from a recovery phrase. Every
// refusal keeps the dialog open with what was typed; nothing is written until
// the key is known to control the address.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

#include <optional>

#include "app/window_context.h"
#include "core/config/resources.h"
#include "core/crypto/base58.h"
#include "core/mnemonic/phrase_restore.h"
#include "core/mnemonic/solana_derivation.h"
#include "core/wallet/import_check.h"
#include "core/wallet/key_file.h"
#include "core/wallet/wallet_files.h"
#include "core/wallet/wallet_protection.h"
#include "wallet/secret_text.h"
#include "wallet/wallet_dialogs.h"
#include "wallet/wallet_panel.h"

using velk_wallet::error_text;
using velk_wallet::qs;
using velk_wallet::WalletPanel;

namespace {

// Passes the length along, since a string_view need not end in a null character.
QString text_of(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

QLineEdit* password_edit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setEchoMode(QLineEdit::Password);
  return e;
}

// The widgets of the import dialog.
struct ImportForm {
  // Plain pointers: Qt's parent chain under dialog owns the widgets. The struct itself lives in
  // import_wallet, and the signal handlers there hold references to it.
  QDialog* dialog = nullptr;
  QLineEdit* name = nullptr;
  QRadioButton* by_key = nullptr;
  QRadioButton* by_phrase = nullptr;
  QLineEdit* pub = nullptr;
  QLineEdit* priv = nullptr;
  QPlainTextEdit* phrase = nullptr;
  QLabel* derived = nullptr;
  QCheckBox* protect = nullptr;
  QLineEdit* password = nullptr;
  QLineEdit* repeat = nullptr;

  // Empties the four secret fields. Clearing phrase also fires textChanged, so
  // show_derived_address runs once more and blanks the address label.
  void clear_secrets() {
    priv->clear();
    phrase->clear();
    password->clear();
    repeat->clear();
  }
};

// Fills the key fields from a keypair file the user picks.
void open_key_file(ImportForm& f) {
  QFileDialog picker(f.dialog, QStringLiteral("Open Key File"), QDir::homePath(),
                     QStringLiteral("Keypair files (*.json);;All files (*)"));
  picker.setObjectName(QStringLiteral("open_key_file_dialog"));
  picker.setOption(QFileDialog::DontUseNativeDialog);
  picker.setFileMode(QFileDialog::ExistingFile);
  picker.setAcceptMode(QFileDialog::AcceptOpen);
  // Cancelling leaves the form as it was.
  if (picker.exec() != QDialog::Accepted || picker.selectedFiles().isEmpty()) return;
  const QString path = picker.selectedFiles().front();
  try {
    // A file that cannot be read throws here, before any field is touched, so what was typed
    // earlier survives the warning.
    const velk::Keypair kp = velk::read_key_file(path.toStdString());
    std::string key = velk::base58_encode({kp.secret().data(), kp.secret().size()});
    QString key_q = velk_wallet::secret_to_qstring(key);
    velk::secure_wipe(key);
    // The two radio buttons exclude each other, so this also unchecks by_phrase, and its toggled
    // signal brings the key page to the front if the phrase page was showing.
    f.by_key->setChecked(true);
    f.priv->setText(key_q);
    velk_wallet::wipe(key_q);
    // The address comes from the same key pair as the private key, so the user need not type it.
    f.pub->setText(qs(kp.pubkey().to_base58()));
  } catch (const std::exception& e) {
    QMessageBox::warning(f.dialog, QStringLiteral("Open Key File"), error_text(e));
  }
}

// Shows the address a phrase gives as soon as it checks out.
void show_derived_address(ImportForm& f, const velk::Wordlist* words) {
  // Without the word list no phrase can be checked, so the label stays empty while the user types.
  if (!words) return;
  std::string typed = velk_wallet::secret_to_utf8(f.phrase->toPlainText());
  const velk::PhraseCheck check = velk::check_recovery_phrase(typed, *words);
  velk::secure_wipe(typed);
  // This runs on every edit. Blanking the label when the phrase stops checking out keeps an
  // address from an earlier text from standing beside a changed one: after a word is altered, the
  // old address goes at once.
  if (!check.ok()) {
    f.derived->setText(QString());
    return;
  }
  // Derives from the phrase the check returned, not from the raw text. _import_checked does the
  // same, so the address shown is that of the wallet it saves.
  f.derived->setText(QStringLiteral("Address: ") + qs(velk::keypair_from_mnemonic(check.phrase).pubkey().to_base58()));
}

// Turns a failed load into "no list", so the dialog still opens and an import by private key still
// works. Only the phrase route is refused, later, in _import_checked.
std::optional<velk::Wordlist> load_words() {
  try {
    return velk::Wordlist::load(velk::resource_path("wordlist/english.txt"));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

void WalletPanel::import_wallet() {
  if (ctx_.wallet_row_locked()) return;  // the import would become the active wallet
  QDialog dialog(dialog_parent());
  // With nullptr prepare_dialog sets no style sheet on the dialog itself.
  velk_wallet::prepare_dialog(&dialog, QStringLiteral("Import Wallet"), nullptr);
  dialog.resize(500, 300);
  // Loaded once for the life of the dialog. The handlers below capture words and f by reference,
  // which holds because exec() returns before either goes out of scope.
  const std::optional<velk::Wordlist> words = load_words();
  ImportForm f;
  f.dialog = &dialog;
  auto* form = new QFormLayout(&dialog);
  auto* intro = new QLabel(QStringLiteral(
      "Paste your existing Solana wallet details below.\n"
      "⚠️ Private Key must be your full 64-byte base58-encoded Solana secret key.\n"
      "Public Key is your standard Solana address (starts with letters like BVp..., 111..., etc.)"));
  intro->setWordWrap(true);
  form->addRow(intro);
  f.name = new QLineEdit(&dialog);
  f.name->setObjectName(QStringLiteral("import_name"));
  f.name->setPlaceholderText(QStringLiteral("Enter a friendly name (e.g., Main Wallet, Trading, Backup)"));
  form->addRow(QStringLiteral("Wallet Name:"), f.name);

  auto* choice = new QHBoxLayout();
  f.by_key = new QRadioButton(QStringLiteral("Private key"), &dialog);
  f.by_key->setObjectName(QStringLiteral("import_by_key"));
  f.by_phrase = new QRadioButton(QStringLiteral("Recovery phrase"), &dialog);
  f.by_phrase->setObjectName(QStringLiteral("import_by_phrase"));
  f.by_key->setChecked(true);
  choice->addWidget(f.by_key);
  choice->addWidget(f.by_phrase);
  choice->addStretch(1);
  form->addRow(QStringLiteral("Restore from:"), choice);

  auto* pages = new QStackedWidget(&dialog);
  auto* key_page = new QWidget(pages);
  auto* key_form = new QFormLayout(key_page);
  key_form->setContentsMargins(0, 0, 0, 0);
  f.pub = new QLineEdit(key_page);
  f.pub->setObjectName(QStringLiteral("import_public_key"));
  f.pub->setPlaceholderText(QStringLiteral("Enter your public Solana address"));
  key_form->addRow(QStringLiteral("Public Key:"), f.pub);
  f.priv = password_edit(key_page, "import_private_key");
  f.priv->setPlaceholderText(QStringLiteral("Paste your 64-byte private key (base58 encoded)"));
  key_form->addRow(QStringLiteral("Private Key:"), f.priv);
  auto* phrase_page = new QWidget(pages);
  auto* phrase_form = new QFormLayout(phrase_page);
  phrase_form->setContentsMargins(0, 0, 0, 0);
  f.phrase = new QPlainTextEdit(phrase_page);
  f.phrase->setObjectName(QStringLiteral("import_phrase"));
  f.phrase->setPlaceholderText(QStringLiteral("The 12 or 24 words of your recovery phrase"));
  // Keeps typed or pasted phrases out of an undo history.
  f.phrase->setUndoRedoEnabled(false);
  // One and a half times the height of a line edit, in whole pixels: a hint of 25 gives 25 * 3 / 2
  // = 37.
  f.phrase->setFixedHeight(f.pub->sizeHint().height() * 3 / 2);  // the dialog keeps its 300 pixels
  phrase_form->addRow(QStringLiteral("Recovery Phrase:"), f.phrase);
  f.derived = new QLabel(phrase_page);
  f.derived->setObjectName(QStringLiteral("import_derived_address"));
  f.derived->setTextInteractionFlags(Qt::TextSelectableByMouse);
  phrase_form->addRow(f.derived);
  pages->addWidget(key_page);
  pages->addWidget(phrase_page);
  form->addRow(pages);
  // One connection serves both buttons: checking by_key unchecks by_phrase, which sends
  // toggled(false) and selects page 0.
  QObject::connect(f.by_phrase, &QRadioButton::toggled, pages, [pages](bool on) { pages->setCurrentIndex(on ? 1 : 0); });
  QObject::connect(f.phrase, &QPlainTextEdit::textChanged, &dialog, [&f, &words] { show_derived_address(f, words ? &*words : nullptr); });

  f.protect = new QCheckBox(QStringLiteral("Protect with a password"), &dialog);
  f.protect->setObjectName(QStringLiteral("import_protect"));
  form->addRow(f.protect);
  auto* password_box = new QWidget(&dialog);
  auto* password_form = new QFormLayout(password_box);
  password_form->setContentsMargins(0, 0, 0, 0);
  f.password = password_edit(password_box, "new_password");
  f.repeat = password_edit(password_box, "repeat_password");
  password_form->addRow(QStringLiteral("New password:"), f.password);
  password_form->addRow(QStringLiteral("Repeat password:"), f.repeat);
  // Matches the unchecked box above. From then on the toggled signal shows and hides the two
  // password fields.
  password_box->setVisible(false);
  form->addRow(password_box);
  QObject::connect(f.protect, &QCheckBox::toggled, password_box, &QWidget::setVisible);

  for (QLineEdit* edit : {f.name, f.pub, f.priv}) velk_wallet::show_placeholder_whole(edit);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  // The action role neither accepts nor rejects the dialog, so picking a file only fills in the
  // form.
  QPushButton* open_file = buttons->addButton(QStringLiteral("Open Key File…"), QDialogButtonBox::ActionRole);
  open_file->setObjectName(QStringLiteral("import_open_key_file"));
  QObject::connect(open_file, &QPushButton::clicked, &dialog, [&f] { open_key_file(f); });
  // OK goes to the check and not straight to accept(): the dialog closes only when _import_checked
  // returns true, and a refusal leaves all fields as typed.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [this, &f, &words] {
    ctx_.run_guarded([&] {
      if (_import_checked(f.dialog, f.name->text(), f.by_phrase->isChecked(), f.pub->text(), f.priv->text(),
                          f.phrase->toPlainText(), f.protect->isChecked(), f.password->text(), f.repeat->text(),
                          words ? &*words : nullptr))
        f.dialog->accept();
    });
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);

  const bool accepted = dialog.exec() == QDialog::Accepted;
  // Done for OK and Cancel alike, before the log line. A successful import has already been logged
  // by _import_checked.
  f.clear_secrets();
  if (!accepted) ctx_.log(QStringLiteral("⚠️ Wallet import cancelled"), QStringLiteral("WARN"));
}

// Works in a fixed order: take over the secrets, check the fields, check the key or phrase, check
// the password, then write. Each refusal returns false before the first write. The secrets come by
// value so that this method can wipe its own strings.
bool WalletPanel::_import_checked(QWidget* dialog, const QString& name_typed, bool from_phrase, const QString& pub_typed,
                                  QString priv_typed, QString phrase_typed, bool protect, QString password,
                                  QString repeat, const velk::Wordlist* words) {
  // Only the private key is trimmed, as pasted text often brings blanks along. Blanks in a
  // password count, so " a" and "a" are different passwords.
  std::string priv = velk_wallet::secret_to_utf8(priv_typed.trimmed());
  std::string phrase = velk_wallet::secret_to_utf8(phrase_typed);
  std::string pw = velk_wallet::secret_to_utf8(password);
  // Must be compared before the next line: once wiped, both strings are empty and would always be
  // equal.
  const bool same_passwords = password == repeat;
  for (QString* s : {&priv_typed, &phrase_typed, &password, &repeat}) velk_wallet::wipe(*s);
  // Wipes the three UTF-8 strings on every return and on an exception. It is declared after them
  // and so is destroyed first, while they still exist.
  struct Wipe {
    std::string* a;
    std::string* b;
    std::string* c;
    ~Wipe() {
      velk::secure_wipe(*a);
      velk::secure_wipe(*b);
      velk::secure_wipe(*c);
    }
  } wipe{&priv, &phrase, &pw};
  auto refuse = [dialog](const QString& title, const QString& text) {
    QMessageBox::warning(dialog, title, text);
    return false;
  };

  const QString name = name_typed.trimmed();
  const QString pub = pub_typed.trimmed();
  if (from_phrase) {
    // A phrase of nothing but blanks and line breaks counts as missing. The public key field is
    // not looked at on this route.
    if (name.isEmpty() || phrase.find_first_not_of(" \t\r\n") == std::string::npos)
      return refuse(QStringLiteral("Error"), QStringLiteral("All fields (Name, Recovery Phrase) are required."));
  } else if (name.isEmpty() || pub.isEmpty() || priv.empty()) {
    return refuse(QStringLiteral("Error"), QStringLiteral("All fields (Name, Public, Private) are required."));
  }
  const std::string sanitized = velk::sanitize_wallet_name(name.toStdString());
  // A name that is not blank can still have nothing left after sanitizing. The sanitized form is
  // the one saved and logged from here on.
  if (sanitized.empty())
    return refuse(QStringLiteral("Error"),
                  QStringLiteral("Invalid wallet name. Please use letters, numbers, spaces, underscores or dashes."));

  // Exactly one of these two is filled by the time the checks are passed, and the save below
  // chooses its route by whether restored has a value.
  std::optional<velk::CheckedImportKey> key;
  std::optional<velk::PhraseCheck> restored;
  if (from_phrase) {
    if (!words)
      return refuse(QStringLiteral("Error"), QStringLiteral("The recovery phrase word list (wordlist/english.txt) is missing or damaged."));
    restored.emplace(velk::check_recovery_phrase(phrase, *words));
    if (!restored->ok()) return refuse(QStringLiteral("Invalid Recovery Phrase"), qs(velk::phrase_problem_text(*restored)));
  } else {
    try {
      key.emplace(velk::check_import_key(pub.toStdString(), priv));
    } catch (const velk::ImportKeyError& e) {
      if (e.problem == velk::ImportKeyProblem::KeysDoNotMatch)
        return refuse(text_of(velk::KEYS_DO_NOT_MATCH_TITLE), text_of(velk::KEYS_DO_NOT_MATCH_TEXT));
      return refuse(QStringLiteral("Error"), text_of(velk::INVALID_PRIVATE_KEY_TEXT));
    }
  }
  if (protect) {
    // The empty case needs its own test, because two empty fields are equal and would pass the
    // comparison below.
    if (pw.empty()) return refuse(QStringLiteral("Wallet Password"), text_of(velk::EMPTY_PASSWORD_TEXT));
    if (!same_passwords) return refuse(QStringLiteral("Wallet Password"), text_of(velk::PASSWORDS_DIFFER_TEXT));
  }
  // nullopt, not an empty text, stands for "no password", so anything left in hidden password
  // fields is ignored. The view points into pw, which lives until this method returns.
  const std::optional<std::string_view> password_given = protect ? std::optional<std::string_view>(pw) : std::nullopt;

  try {
    if (protect) QApplication::setOverrideCursor(Qt::WaitCursor);  // the key derivation takes about half a second
    std::string file;
    try {
      if (restored) {
        const velk::Keypair kp = velk::keypair_from_mnemonic(restored->phrase);
        file = velk::save_created_wallet(kp, restored->phrase, sanitized, password_given);
      } else {
        file = velk::save_imported_wallet(key->address, key->secret, sanitized, password_given);
      }
    } catch (...) {
      // Restored before the exception reaches the outer catch, so the error box there does not
      // appear under a wait cursor.
      if (protect) QApplication::restoreOverrideCursor();
      throw;
    }
    if (protect) QApplication::restoreOverrideCursor();
    // Reached only after the wallet file was saved, so a failed save leaves the previous wallet
    // active.
    velk::write_active_wallet(file);
    ctx_.log(QStringLiteral("✅ Imported wallet ") + qs(sanitized));
    refresh_wallet_dropdown();
    // The rebuild blocks the list's signals, so choosing the new entry there loads nothing. The
    // imported wallet has to be loaded explicitly.
    load_wallet_into(qs(file));
    return true;
  } catch (const std::exception& e) {
    ctx_.log(QStringLiteral("❌ Failed to import wallet: ") + error_text(e), QStringLiteral("ERROR"));
    QMessageBox::critical(dialog, QStringLiteral("Import Wallet Error"), QStringLiteral("An error occurred:\n") + error_text(e));
    // Returning false keeps the dialog open, so the user can try again with the fields still
    // filled.
    return false;
  }
}
