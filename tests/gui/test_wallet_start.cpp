// What the window shows of the active wallet right after construction.
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

#include "support/panels.h"
#include "core/solana/keypair.h"
#include "core/wallet/wallet_files.h"
#include "support/gui_support.h"

using velk_test::log_messages;
using velk_test::TempAppData;
using velk_test::write_file;

namespace {

// Builds the main window over a prepared wallets folder and checks the address line, the copy
// button, the wallet list and the log right after construction. For every test init() sets up a
// fresh TempAppData and a config at INFO. The test then writes its files and makes the window
// last, since the constructor is what reads them. Messages are compared by exact text or prefix,
// and by position where their order counts. Where a real key is needed, the fixed seed 200, 199,
// down to 169 gives the same address on every run.
velk::Keypair some_keypair() {
  velk::Bytes seed(32);
  for (int i = 0; i < 32; ++i) seed[i] = static_cast<std::uint8_t>(200 - i);
  return velk::Keypair::from_seed(seed);
}

// Builds the path only. The folder may not exist yet, which the first-start test relies on.
QString wallets_dir(const TempAppData& appdata) { return appdata.path() + QStringLiteral("/VELKMiner/wallets"); }

// Index of the first message equal to `text` at or after `from`, or -1.
int index_of(const QStringList& messages, const QString& text, int from = 0) {
  // A start at or past the end skips the loop and gives -1, so loaded + 1 is a valid start even if
  // the match was the last message.
  for (int i = from; i < messages.size(); ++i)
    if (messages[i] == text) return i;
  return -1;
}

}  // namespace

// Qt Test calls init() before and cleanup() after every test slot, so no files or config settings
// pass from one test to another.
class TestWalletStart : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TempAppData> appdata;
  std::unique_ptr<velk_test::ScopedConfig> cfg;

  // The tests keep the window in a local, so it is destroyed when the slot returns, before
  // cleanup() takes away the config and the folder.
  std::unique_ptr<SolanaVelkMiner> make_window() { return std::make_unique<SolanaVelkMiner>(); }

 private slots:
  void init() {
    appdata = std::make_unique<TempAppData>();  // before any window: the wallets live there
    // Works on a copy of the current config and changes only the log level, so the messages seen
    // do not depend on the level set outside.
    velk::AppConfig c = velk::config();
    c.log_level = "INFO";
    cfg = std::make_unique<velk_test::ScopedConfig>(c);
  }
  void cleanup() {
    // The reverse of the order in init(): the config goes first, then the data folder.
    cfg.reset();
    appdata.reset();
  }

  void active_wallet_is_shown_and_logged() {
    const velk::Keypair kp = some_keypair();
    // The returned file name is what the pointer has to hold, so saving comes before
    // write_active_wallet().
    const std::string file = velk::save_created_wallet(kp, "word word word", "Main Wallet");
    velk::write_active_wallet(file);
    const QString address = QString::fromStdString(kp.pubkey().to_base58());

    auto w = make_window();
    QTRY_COMPARE(velk_test::part<QLabel>(*w, "address_label")->text(), QStringLiteral("Wallet Address: ") + address);
    QVERIFY(velk_test::part<QPushButton>(*w, "copy_address_btn")->isEnabled());
    const QStringList messages = log_messages(*w);
    const int loaded = index_of(messages, QStringLiteral("✅ Loaded wallet Main Wallet"));
    QVERIFY2(loaded >= 0, qPrintable(messages.join('\n')));
    // Searching from loaded + 1 proves the order: the general line must come before the one about
    // the active wallet.
    QVERIFY2(index_of(messages, QStringLiteral("✅ Loaded active wallet Main Wallet"), loaded + 1) > loaded,
             qPrintable(messages.join('\n')));
  }

  void first_start_creates_folders_and_says_so() {
    // Makes sure the folder is missing beforehand; otherwise its existence after construction
    // would prove nothing.
    QVERIFY(!QDir(appdata->path() + QStringLiteral("/VELKMiner")).exists());
    auto w = make_window();
    QVERIFY(QDir(wallets_dir(*appdata)).exists());
    const QStringList messages = log_messages(*w);
    QVERIFY2(messages.contains(QStringLiteral("ℹ️ No active wallet found. Please create or select one.")),
             qPrintable(messages.join('\n')));
    QCOMPARE(velk_test::part<QLabel>(*w, "address_label")->text(), QStringLiteral("Wallet Address: -"));
    QVERIFY(!velk_test::part<QPushButton>(*w, "copy_address_btn")->isEnabled());
  }

  // The name is empty, so the log falls back to the file name without its extension, "Quiet". The
  // wallet counts as loaded, yet the address stays "-" and there is nothing to copy.
  void record_without_address_leaves_the_address_line() {
    write_file(wallets_dir(*appdata) + QStringLiteral("/Quiet.json"), "{\"name\": \"\"}");
    write_file(wallets_dir(*appdata) + QStringLiteral("/active_wallet.json"), "{\"active\": \"Quiet.json\"}");
    auto w = make_window();
    const QStringList messages = log_messages(*w);
    const int loaded = index_of(messages, QStringLiteral("✅ Loaded wallet Quiet"));
    QVERIFY2(loaded >= 0, qPrintable(messages.join('\n')));
    QVERIFY(index_of(messages, QStringLiteral("✅ Loaded active wallet Quiet"), loaded + 1) > loaded);
    QCOMPARE(velk_test::part<QLabel>(*w, "address_label")->text(), QStringLiteral("Wallet Address: -"));
    QVERIFY(!velk_test::part<QPushButton>(*w, "copy_address_btn")->isEnabled());
  }

  void unreadable_file_at_the_first_filling_leaves_no_line() {
    // The list is filled before the log signal has a receiver.
    write_file(wallets_dir(*appdata) + QStringLiteral("/broken.json"), "not json");
    auto w = make_window();
    QCOMPARE(velk_test::part<QComboBox>(*w, "walletDropdown")->count(), 1);
    // An unreadable file still gets its entry in the list, named after the file.
    QCOMPARE(velk_test::part<QComboBox>(*w, "walletDropdown")->itemText(0), QStringLiteral("broken"));
    const QStringList messages = log_messages(*w);
    // Comparing the whole list, and not just looking for one message, shows that no warning about
    // broken.json was logged.
    QCOMPARE(messages, QStringList{QStringLiteral("ℹ️ No active wallet found. Please create or select one.")});
    // A later rebuild does report it.
    w->wallet_panel().refresh_wallet_dropdown();
    // The new line may arrive late, so this waits for the second message. It also makes at(1)
    // below a valid index.
    QTRY_VERIFY(log_messages(*w).size() == 2);
    QVERIFY(log_messages(*w).at(1).startsWith(QStringLiteral("⚠️ Could not read broken.json: ")));
  }

  // What a write killed midway left behind goes at start, said at DEBUG; the
  // wallet it was meant for stays.
  void left_over_temporaries_are_removed_at_start() {
    velk::AppConfig c = velk::config();
    c.log_level = "DEBUG";
    // Lays DEBUG over the INFO set by init(). It is declared before the window and therefore
    // outlives it.
    velk_test::ScopedConfig debug(c);
    const QString dir = wallets_dir(*appdata);
    write_file(dir + QStringLiteral("/Main.json"), "{\"name\": \"Main\"}");
    write_file(dir + QStringLiteral("/.Main.json.tmp.q7Rt2Z"), "{\"solana\": [1, 2, 3]}");
    write_file(dir + QStringLiteral("/.active_wallet.json.tmp.0aB9cD"), "{\"active\": \"Main.json\"}");
    auto w = make_window();
    // The temporaries start with a dot and so count as hidden on Unix. Without QDir::Hidden the
    // listing would leave them out and pass even if they were still there.
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Main.json")});
    const QStringList messages = log_messages(*w);
    QVERIFY2(messages.contains(QStringLiteral("ℹ️ Removed left-over temporary file .Main.json.tmp.q7Rt2Z")),
             qPrintable(messages.join('\n')));
    QVERIFY(messages.contains(QStringLiteral("ℹ️ Removed left-over temporary file .active_wallet.json.tmp.0aB9cD")));
    // Only Main is listed, so neither temporary was taken for a wallet.
    QCOMPARE(velk_test::part<QComboBox>(*w, "walletDropdown")->count(), 1);
  }

  // An existing pointer file without "active" is logged as an error, unlike a missing pointer,
  // which only gives the hint to create or select a wallet.
  void pointer_without_active_is_a_logged_failure() {
    write_file(wallets_dir(*appdata) + QStringLiteral("/active_wallet.json"), "{}");
    auto w = make_window();
    const QStringList messages = log_messages(*w);
    bool found = false;
    // Only the prefix is compared, as the cause after it may be worded in any way.
    for (const QString& m : messages) found = found || m.startsWith(QStringLiteral("❌ Failed to load active wallet: "));
    QVERIFY2(found, qPrintable(messages.join('\n')));
    QCOMPARE(velk_test::part<QLabel>(*w, "address_label")->text(), QStringLiteral("Wallet Address: -"));
    QVERIFY(!velk_test::part<QPushButton>(*w, "copy_address_btn")->isEnabled());
  }
};

QTEST_MAIN(TestWalletStart)
#include "test_wallet_start.moc"
