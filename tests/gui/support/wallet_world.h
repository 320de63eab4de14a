#pragma once
// A fresh per-test world for the wallet GUI tests: its own APPDATA (set before
// the window exists), the start-up configuration, the window, and ways to look
// at what a user and the file system would see.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>

#include "core/solana/keypair.h"
#include "core/util/bytes.h"
#include "support/gui_support.h"

class QAbstractButton;
class QWidget;
class SolanaVelkMiner;

namespace wallet_test {

class WalletWorld {
 public:
  WalletWorld();
  ~WalletWorld();
  WalletWorld(const WalletWorld&) = delete;
  WalletWorld& operator=(const WalletWorld&) = delete;

  // Builds the window (after any files the test put in place).
  SolanaVelkMiner& open();
  SolanaVelkMiner& w() { return *window_; }

  QString app_dir() const;      // APPDATA/VELKMiner
  QString wallets_dir() const;  // APPDATA/VELKMiner/wallets
  void put(const QString& file_name, const QByteArray& content) const;  // into the wallets folder
  void put_legacy(const QByteArray& content) const;                      // APPDATA/VELKMiner/wallet.json
  void remove(const QString& file_name) const;
  bool exists(const QString& file_name) const;
  QByteArray read(const QString& file_name) const;
  QJsonObject record(const QString& file_name) const;
  // Wallet files present (pointer excluded), sorted.
  QStringList wallet_files() const;
  // The pointer's "active", or nullopt when there is no pointer file.
  std::optional<QString> pointer() const;
  void set_pointer(const QString& file_name) const;

  // (display name, file name) of every list entry, in list order.
  QList<QPair<QString, QString>> entries() const;
  QString current_file() const;
  QString current_text() const;
  QString address_line() const;
  QStringList logs() const;
  bool logged(const QString& message) const;
  // Index of `message` in the log at or after `from`, or -1.
  int log_index(const QString& message, int from = 0) const;

 private:
  velk_test::TempAppData appdata_;
  QTimer watchdog_;  // unblocks a test whose dialogs were left open
  std::unique_ptr<velk_test::ScopedConfig> cfg_;
  std::unique_ptr<SolanaVelkMiner> window_;
};

// After a wallet was added to an empty folder: `file`, holding exactly
// `record`, is the only wallet file, the pointer names it and the window shows
// it with `address`. Fails the running test (callers check
// QTest::currentTestFailed()).
void expect_only_active_wallet(const WalletWorld& world, const QString& file, const QByteArray& record,
                               const QString& address);

// A valid 24-word recovery phrase (a published BIP-39 test vector).
inline const std::string kTestPhrase =
    "legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth useful legal "
    "winner thank year wave sausage worth title";

// Wallet records as the program writes them.
QByteArray created_record(const velk::Keypair& kp, const std::string& phrase, const std::string& name);
QByteArray imported_record(const std::string& public_key, velk::ByteView secret, const std::string& name);
// A keypair from a fixed seed byte, so tests are repeatable.
velk::Keypair test_keypair(std::uint8_t fill);
QString b58(velk::ByteView bytes);

// Clicks from the event loop, not from inside the dialog driver's own step:
// a click that opens a nested modal box must not run inside the driver.
void click_later(QAbstractButton* button);
void key_later(QWidget* target, int key);

// QMessageBox parts; empty when the widget is no message box.
QString box_text(QWidget* modal);
// The text of the box's button that is the default one.
QString default_button_text(QWidget* modal);

// What a message box showed.
struct BoxSeen {
  QString title, text, default_button;
};
// A driver step that records the box into `seen`, then presses `button`
// ("Escape": the Escape key) from the event loop.
velk_test::ModalDriver::Action answer(BoxSeen& seen, const QString& button);

// Driver steps for the password dialogs: the "Wallet Password" question
// answered with `password` (OK, or Cancel when `ok` is false; its title into
// `title`), and a new password typed into both fields before OK.
velk_test::ModalDriver::Action password_given(const QString& password, bool ok = true, QString* title = nullptr);
velk_test::ModalDriver::Action new_password_given(const QString& first, const QString& second);

// Closes any modal widget still open after the driver should have finished,
// so a broken test fails instead of hanging. Returns how many it had to close.
int close_leftover_modals();

}  // namespace wallet_test
