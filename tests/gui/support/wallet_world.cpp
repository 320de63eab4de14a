/*
 * Sets up an isolated wallet folder and window for a test, then reads back what the files and the
 * widgets show. A test puts its files in place first and calls open afterwards; the readers of the
 * list, address and log dereference window_ and need that call. The driver steps at the end fill
 * in or record a dialog from ModalDriver's timer and leave the closing click or key to the event
 * loop. A watchdog and close_leftover_modals end dialogs that no step answered.
 */
#include "support/wallet_world.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "support/panels.h"
#include "core/crypto/base58.h"
#include "core/wallet/wallet_files.h"
#include "core/wallet/wallet_json.h"

namespace wallet_test {

WalletWorld::WalletWorld() {
  // appdata_ is a member and so already constructed, which means APPDATA points at the temporary
  // folder before the configuration is read.
  velk::AppConfig cfg = velk_test::startup_config();
  cfg.log_level = "INFO";
  cfg_ = std::make_unique<velk_test::ScopedConfig>(cfg);
  watchdog_.setSingleShot(true);
  watchdog_.setInterval(60000);
  // Timers also fire inside a dialog's exec(), so this can reach a test that is stuck there. It
  // fires once, 60 s after construction.
  QObject::connect(&watchdog_, &QTimer::timeout, [] {
    if (close_leftover_modals() > 0) qWarning("wallet test: closed dialogs left open");
  });
  watchdog_.start();
}

// The window goes while its configuration and APPDATA are still in place. cfg_ then restores the
// old configuration, and appdata_, the first member, is destroyed last.
WalletWorld::~WalletWorld() {
  close_leftover_modals();
  window_.reset();
  cfg_.reset();
}

SolanaVelkMiner& WalletWorld::open() {
  // On a second call the new window is built before the old one is destroyed, so both exist for a
  // moment.
  window_ = std::make_unique<SolanaVelkMiner>();
  return *window_;
}

QString WalletWorld::app_dir() const { return appdata_.path() + QStringLiteral("/VELKMiner"); }
QString WalletWorld::wallets_dir() const { return app_dir() + QStringLiteral("/wallets"); }

// The QFile destructor closes the file on return, so the content is written out before a window
// opened next reads it.
void WalletWorld::put(const QString& file_name, const QByteArray& content) const {
  QDir().mkpath(wallets_dir());
  QFile f(wallets_dir() + QLatin1Char('/') + file_name);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(content);
}

void WalletWorld::put_legacy(const QByteArray& content) const {
  QDir().mkpath(app_dir());
  QFile f(app_dir() + QStringLiteral("/wallet.json"));
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(content);
}

void WalletWorld::remove(const QString& file_name) const { QFile::remove(wallets_dir() + QLatin1Char('/') + file_name); }

bool WalletWorld::exists(const QString& file_name) const {
  return QFileInfo::exists(wallets_dir() + QLatin1Char('/') + file_name);
}

QByteArray WalletWorld::read(const QString& file_name) const {
  QFile f(wallets_dir() + QLatin1Char('/') + file_name);
  // A missing file reads as empty bytes, so record() gives an empty object for it. Use exists() to
  // tell a missing file from an empty one.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QJsonObject WalletWorld::record(const QString& file_name) const { return QJsonDocument::fromJson(read(file_name)).object(); }

QStringList WalletWorld::wallet_files() const {
  QStringList out = QDir(wallets_dir()).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
  // The pointer file sits in the same folder and matches *.json too.
  out.removeAll(QStringLiteral("active_wallet.json"));
  return out;
}

std::optional<QString> WalletWorld::pointer() const {
  if (!exists(QStringLiteral("active_wallet.json"))) return std::nullopt;
  // A pointer file that is not valid JSON, or has no "active" text, gives an empty string and not
  // nullopt.
  return QJsonDocument::fromJson(read(QStringLiteral("active_wallet.json"))).object().value(QStringLiteral("active")).toString();
}

void WalletWorld::set_pointer(const QString& file_name) const {
  put(QStringLiteral("active_wallet.json"), QByteArray::fromStdString(velk::active_pointer_text(file_name.toStdString())));
}

QList<QPair<QString, QString>> WalletWorld::entries() const {
  QList<QPair<QString, QString>> out;
  // Each item's data holds the file name behind the display name; current_file relies on the same
  // pairing.
  for (int i = 0; i < velk_test::part<QComboBox>(*window_, "walletDropdown")->count(); ++i)
    out.append({velk_test::part<QComboBox>(*window_, "walletDropdown")->itemText(i), velk_test::part<QComboBox>(*window_, "walletDropdown")->itemData(i).toString()});
  return out;
}

QString WalletWorld::current_file() const { return velk_test::part<QComboBox>(*window_, "walletDropdown")->currentData().toString(); }
QString WalletWorld::current_text() const { return velk_test::part<QComboBox>(*window_, "walletDropdown")->currentText(); }
QString WalletWorld::address_line() const { return velk_test::part<QLabel>(*window_, "address_label")->text(); }
QStringList WalletWorld::logs() const { return velk_test::log_messages(*window_); }
bool WalletWorld::logged(const QString& message) const { return logs().contains(message); }

// To find a repeated message, pass the previous index plus one: after a hit at 4, search from 5.
int WalletWorld::log_index(const QString& message, int from) const {
  const QStringList all = logs();
  for (int i = from; i < all.size(); ++i)
    if (all[i] == message) return i;
  return -1;
}

// A QCOMPARE that fails returns from this function, so the checks run from the files to the window
// and the first mismatch is the one reported.
void expect_only_active_wallet(const WalletWorld& world, const QString& file, const QByteArray& record,
                               const QString& address) {
  QCOMPARE(world.wallet_files(), QStringList{file});
  QCOMPARE(world.read(file), record);
  // The expected text is spelled out and not taken from active_pointer_text, which would only
  // compare the program's writer with itself.
  QCOMPARE(world.read(QStringLiteral("active_wallet.json")),
           QByteArray("{\"active\": \"") + file.toUtf8() + QByteArray("\"}"));
  QCOMPARE(world.current_file(), file);
  QCOMPARE(world.address_line(), QStringLiteral("Wallet Address: ") + address);
}

QByteArray created_record(const velk::Keypair& kp, const std::string& phrase, const std::string& name) {
  return QByteArray::fromStdString(velk::wallet_record_text(velk::created_wallet_record(kp, phrase, name)));
}

QByteArray imported_record(const std::string& public_key, velk::ByteView secret, const std::string& name) {
  return QByteArray::fromStdString(velk::wallet_record_text(velk::imported_wallet_record(public_key, secret, name)));
}

velk::Keypair test_keypair(std::uint8_t fill) {
  // A fill of 7 gives 0x42 followed by 31 bytes of 7. The first byte is the same for every fill,
  // and the other 31 keep the seeds apart.
  velk::Bytes seed(32, fill);
  seed[0] = 0x42;
  return velk::Keypair::from_seed(seed);
}

QString b58(velk::ByteView bytes) { return QString::fromStdString(velk::base58_encode(bytes)); }

void click_later(QAbstractButton* button) {
  // The button is also the context object, so the click is dropped if the button is deleted before
  // the event loop gets to it.
  QTimer::singleShot(0, button, [button] { button->click(); });
}

void key_later(QWidget* target, int key) {
  QTimer::singleShot(0, target, [target, key] { QTest::keyClick(target, static_cast<Qt::Key>(key)); });
}

QString box_text(QWidget* modal) {
  auto* box = qobject_cast<QMessageBox*>(modal);
  return box ? box->text() : QString();
}

QString default_button_text(QWidget* modal) {
  auto* box = qobject_cast<QMessageBox*>(modal);
  if (!box || !box->defaultButton()) return QString();
  // Qt may add a mnemonic mark to button texts, so "&Yes" is returned as "Yes".
  return box->defaultButton()->text().remove(QLatin1Char('&'));
}

velk_test::ModalDriver::Action answer(BoxSeen& seen, const QString& button) {
  // seen is held by reference and must outlive the driver's step, while button is copied. The box
  // is recorded before the key or click is queued, because either may close it.
  return [&seen, button](QWidget* m) {
    seen.title = m->windowTitle();
    seen.text = box_text(m);
    seen.default_button = default_button_text(m);
    if (button == QLatin1String("Escape"))
      key_later(m, Qt::Key_Escape);
    else
      click_later(velk_test::find_button(m, button));
  };
}

int close_leftover_modals() {
  int closed = 0;
  // The limit of ten rounds keeps this from looping forever when a dialog refuses to close or
  // closing one opens another.
  for (int guard = 0; guard < 10; ++guard) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) break;
    // reject() ends a dialog with the same result as Cancel, so the code waiting in exec() takes
    // its cancelled path.
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
    ++closed;
    // Lets the effects of closing run before the next modal widget is looked up.
    QCoreApplication::processEvents();
  }
  return closed;
}

namespace {

void type_into_field(QWidget* d, const char* name, const QString& text) {
  auto* e = d->findChild<QLineEdit*>(QString::fromLatin1(name));
  if (!e) {
    qWarning("no %s", name);
    return;
  }
  // Cleared first so that prefilled text does not mix with the typed text. keyClicks sends real
  // key events, so validators and textEdited handlers run as they do for a user.
  e->clear();
  QTest::keyClicks(e, text);
}

}  // namespace

velk_test::ModalDriver::Action password_given(const QString& password, bool ok, QString* title) {
  // Copies the password and the title pointer, so the QString behind title must still exist when
  // the dialog appears.
  return [=](QWidget* d) {
    if (title) *title = d->windowTitle();
    type_into_field(d, "wallet_password", password);
    click_later(velk_test::find_button(d, ok ? QStringLiteral("OK") : QStringLiteral("Cancel")));
  };
}

velk_test::ModalDriver::Action new_password_given(const QString& first, const QString& second) {
  return [=](QWidget* d) {
    // The two texts are typed separately, so a test can pass different ones to try a mismatch.
    type_into_field(d, "new_password", first);
    type_into_field(d, "repeat_password", second);
    click_later(velk_test::find_button(d, QStringLiteral("OK")));
  };
}

}  // namespace wallet_test
