// The wallet list: rebuilding, selecting, deleting, copying the address.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <filesystem>

#include "support/panels.h"
#include "support/gui_support.h"
#include "support/wallet_world.h"

using velk_test::ModalDriver;
using namespace wallet_test;

namespace {

using Entries = QList<QPair<QString, QString>>;

// A fill byte stands for one wallet: put_wallet() derives its record from test_keypair(fill) and
// this derives the expected address from the same call. A test that stores a wallet with fill 2
// can therefore check for address_of(2), provided it gives different wallets different fills.
QString address_of(std::uint8_t fill) { return QString::fromStdString(test_keypair(fill).pubkey().to_base58()); }

// A created wallet file under `file` with display name `name`.
void put_wallet(const WalletWorld& world, const QString& file, const std::string& name, std::uint8_t fill) {
  world.put(file, created_record(test_keypair(fill), "some words", name));
}

// Files of the wallets folder in the order the directory listing gives them.
QStringList listing_order(const QString& dir) {
  // The standard leaves the order of directory_iterator unspecified, so the expected order is read
  // from the folder itself and must not be sorted. Names of other files in the folder come back
  // too; the caller filters them.
  QStringList out;
  for (const auto& e : std::filesystem::directory_iterator(dir.toStdString())) out << QString::fromStdString(e.path().filename().string());
  return out;
}

}  // namespace

// Each test builds its own WalletWorld, writes wallet files and usually a pointer, then calls
// open() and works the widgets by object name. A slot ending in _data supplies the rows for the
// test of the same name. Files, pointer and widgets are compared directly after an action, while
// expected log lines are mostly awaited with the QTRY macros. A failed check returns from the
// slot, so later steps may rely on earlier checks.
class TestWalletList : public QObject {
  Q_OBJECT

 private slots:
  void rebuild_lists_files_in_directory_order_with_display_names() {
    WalletWorld world;
    // The padding is deliberate: the list has to show "Alpha One", without the outer spaces.
    put_wallet(world, QStringLiteral("alpha.json"), "  Alpha One ", 1);
    world.put(QStringLiteral("broken.json"), "not json");
    put_wallet(world, QStringLiteral("spaces.json"), "   ", 2);
    // This is valid JSON whose name is not a string. Like the unparsable broken.json, it stays in
    // the list under its file name without the extension, and a warning is logged.
    world.put(QStringLiteral("number.json"), "{\"name\": 5}");
    world.put(QStringLiteral("notes.txt"), "x");
    // The suffix match is case-sensitive, so this file is absent from the expected names just as
    // notes.txt is.
    world.put(QStringLiteral("UPPER.JSON"), "{}");
    put_wallet(world, QStringLiteral("zulu.json"), "Zulu", 3);
    world.set_pointer(QStringLiteral("zulu.json"));
    SolanaVelkMiner& w = world.open();

    w.wallet_panel().refresh_wallet_dropdown();
    Entries expected;
    const QHash<QString, QString> names{{QStringLiteral("alpha.json"), QStringLiteral("Alpha One")},
                                        {QStringLiteral("broken.json"), QStringLiteral("broken")},
                                        {QStringLiteral("spaces.json"), QStringLiteral("spaces")},
                                        {QStringLiteral("number.json"), QStringLiteral("number")},
                                        {QStringLiteral("zulu.json"), QStringLiteral("Zulu")}};
    // QHash keeps no order, so the folder listing drives the loop and the hash only supplies
    // display names. Files without an entry in it, such as notes.txt, are skipped and so must be
    // missing from the list.
    for (const QString& f : listing_order(world.wallets_dir()))
      if (names.contains(f)) expected.append({names[f], f});
    QCOMPARE(world.entries(), expected);
    QCOMPARE(world.current_file(), QStringLiteral("zulu.json"));

    QTRY_VERIFY(!world.logs().filter(QStringLiteral("⚠️ Could not read broken.json: ")).isEmpty());
    QCOMPARE(world.logs().filter(QStringLiteral("⚠️ Could not read number.json: ")).size(), 1);
    // A blank name falls back to "spaces" silently; it does not count as a read failure.
    QVERIFY(world.logs().filter(QStringLiteral("spaces.json")).isEmpty());
    // A rebuild is no selection.
    QCOMPARE(world.pointer(), std::optional<QString>(QStringLiteral("zulu.json")));
    // The absence is checked after the wait for the broken.json warning, when log lines have had
    // time to arrive.
    QVERIFY(world.logs().filter(QStringLiteral("Active wallet switched")).isEmpty());
  }

  void without_a_usable_pointer_the_first_entry_is_current_but_not_active_data() {
    QTest::addColumn<QByteArray>("pointer");
    // An empty value means that no pointer file is written at all.
    QTest::newRow("none") << QByteArray();
    QTest::newRow("damaged") << QByteArray("{oops");
    QTest::newRow("names a missing file") << QByteArray("{\"active\": \"gone.json\"}");
  }
  void without_a_usable_pointer_the_first_entry_is_current_but_not_active() {
    QFETCH(QByteArray, pointer);
    WalletWorld world;
    put_wallet(world, QStringLiteral("one.json"), "One", 1);
    put_wallet(world, QStringLiteral("two.json"), "Two", 2);
    if (!pointer.isEmpty()) world.put(QStringLiteral("active_wallet.json"), pointer);
    SolanaVelkMiner& w = world.open();
    w.wallet_panel().refresh_wallet_dropdown();
    // The count is two in the rows with a pointer file as well, so active_wallet.json itself must
    // not be listed as a wallet.
    QCOMPARE(world.entries().size(), 2);
    // The index is compared rather than a file name, because either wallet may come first in the
    // folder listing.
    QCOMPARE(velk_test::part<QComboBox>(w, "walletDropdown")->currentIndex(), 0);
    // The bytes must be unchanged: neither opening nor rebuilding may repair a damaged pointer or
    // write one for the entry that happens to be current.
    QCOMPARE(world.read(QStringLiteral("active_wallet.json")), pointer);
  }

  void picking_an_entry_makes_its_own_file_active() {
    WalletWorld world;
    // Two wallets with the same display name: each entry acts on its own file.
    put_wallet(world, QStringLiteral("Twin.json"), "Twin", 1);
    put_wallet(world, QStringLiteral("Twin_1.json"), "Twin", 2);
    world.set_pointer(QStringLiteral("Twin.json"));
    SolanaVelkMiner& w = world.open();
    QCOMPARE(world.current_file(), QStringLiteral("Twin.json"));

    // Entries are looked up by the file name in their item data, since the visible text "Twin"
    // would match both.
    const int other = velk_test::part<QComboBox>(w, "walletDropdown")->findData(QStringLiteral("Twin_1.json"));
    velk_test::part<QComboBox>(w, "walletDropdown")->setCurrentIndex(other);
    QCOMPARE(world.pointer(), std::optional<QString>(QStringLiteral("Twin_1.json")));
    QCOMPARE(world.address_line(), QStringLiteral("Wallet Address: ") + address_of(2));
    QVERIFY(velk_test::part<QPushButton>(w, "copy_address_btn")->isEnabled());
    QTRY_VERIFY(world.logged(QStringLiteral("✅ Active wallet switched to Twin")));
    // The second search starts one past the load message, so its hit shows that the wallet was
    // loaded before the switch was reported.
    const int loaded = world.log_index(QStringLiteral("✅ Loaded wallet Twin"));
    QVERIFY(world.log_index(QStringLiteral("✅ Active wallet switched to Twin"), loaded + 1) > loaded);

    velk_test::part<QComboBox>(w, "walletDropdown")->setCurrentIndex(velk_test::part<QComboBox>(w, "walletDropdown")->findData(QStringLiteral("Twin.json")));
    QCOMPARE(world.pointer(), std::optional<QString>(QStringLiteral("Twin.json")));
    QCOMPARE(world.address_line(), QStringLiteral("Wallet Address: ") + address_of(1));
  }

  void picking_a_file_removed_behind_our_back_keeps_the_pointer() {
    WalletWorld world;
    put_wallet(world, QStringLiteral("a.json"), "Alpha", 1);
    put_wallet(world, QStringLiteral("b.json"), "Beta", 2);
    world.set_pointer(QStringLiteral("a.json"));
    SolanaVelkMiner& w = world.open();
    const QString address = world.address_line();
    // The file goes only after open() has filled the list, so its entry can still be picked.
    world.remove(QStringLiteral("b.json"));
    velk_test::part<QComboBox>(w, "walletDropdown")->setCurrentIndex(velk_test::part<QComboBox>(w, "walletDropdown")->findData(QStringLiteral("b.json")));
    QTRY_VERIFY(world.logged(QStringLiteral("❌ Wallet file not found: Beta")));
    QCOMPARE(world.pointer(), std::optional<QString>(QStringLiteral("a.json")));
    QCOMPARE(world.address_line(), address);
  }

  void declining_the_deletion_keeps_everything_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("No") << QStringLiteral("No");
    // Both rows run the same checks, so Escape has to count as a refusal.
    QTest::newRow("Escape") << QStringLiteral("Escape");
  }
  void declining_the_deletion_keeps_everything() {
    QFETCH(QString, button);
    WalletWorld world;
    put_wallet(world, QStringLiteral("Cold_Store.json"), "Cold Store", 1);
    world.set_pointer(QStringLiteral("Cold_Store.json"));
    SolanaVelkMiner& w = world.open();
    BoxSeen seen;
    ModalDriver driver;
    // The answer is queued before the click because the box is handled while click() is still
    // running; done() and seen are read right after it returns.
    driver.then(answer(seen, button), "QMessageBox");
    velk_test::part<QPushButton>(w, "btn_delete_wallet")->click();
    QVERIFY(driver.done());
    QCOMPARE(seen.title, QStringLiteral("⚠️ Delete Wallet"));
    QCOMPARE(seen.text,
             QStringLiteral("You are about to permanently delete wallet:\n\n   Cold Store\n\n⚠️ This action cannot be "
                            "undone.\n\nMake sure you have securely backed up the wallet’s:\n • Public Address\n • "
                            "Private Key / Recovery Phrase\n\nWithout these, you will lose access to all funds in this "
                            "wallet.\n\nDo you really want to continue?"));
    QTRY_VERIFY(world.logged(QStringLiteral("⚠️ Wallet deletion cancelled")));
    QVERIFY(world.exists(QStringLiteral("Cold_Store.json")));
    QCOMPARE(world.pointer(), std::optional<QString>(QStringLiteral("Cold_Store.json")));
    QCOMPARE(world.entries().size(), 1);
  }

  void deleting_the_active_wallet_clears_the_pointer() {
    WalletWorld world;
    put_wallet(world, QStringLiteral("a.json"), "Alpha", 1);
    put_wallet(world, QStringLiteral("Cold_Store.json"), "Cold Store", 2);
    world.set_pointer(QStringLiteral("Cold_Store.json"));
    SolanaVelkMiner& w = world.open();
    QCOMPARE(world.current_file(), QStringLiteral("Cold_Store.json"));
    // The address is remembered before the deletion, to show below that the line does not move on
    // to Alpha.
    const QString address = world.address_line();

    BoxSeen seen;
    ModalDriver driver;
    driver.then(answer(seen, QStringLiteral("Yes")), "QMessageBox");
    velk_test::part<QPushButton>(w, "btn_delete_wallet")->click();
    QVERIFY(driver.done());
    QVERIFY(!world.exists(QStringLiteral("Cold_Store.json")));
    QVERIFY(world.exists(QStringLiteral("a.json")));
    QVERIFY(!world.pointer());
    // Pairs hold the display name first and the file name second.
    QCOMPARE(world.entries(), (Entries{{QStringLiteral("Alpha"), QStringLiteral("a.json")}}));
    QCOMPARE(world.current_file(), QStringLiteral("a.json"));  // current, yet not active
    QCOMPARE(world.address_line(), address);                   // deleting leaves the address line
    QTRY_VERIFY(world.logged(QStringLiteral("⚠️ Active wallet was deleted, active_wallet.json cleared")));
    const int deleted = world.log_index(QStringLiteral("🗑 Deleted wallet Cold Store"));
    QVERIFY(deleted >= 0);
    // The search starts at the deletion message and must land beyond it: the file is reported gone
    // first, the cleared pointer second.
    QVERIFY(world.log_index(QStringLiteral("⚠️ Active wallet was deleted, active_wallet.json cleared"), deleted) > deleted);
    QVERIFY(world.logs().filter(QStringLiteral("Active wallet switched")).isEmpty());
  }

  void deleting_another_wallet_keeps_the_pointer() {
    WalletWorld world;
    put_wallet(world, QStringLiteral("a.json"), "Alpha", 1);
    put_wallet(world, QStringLiteral("b.json"), "Beta", 2);
    world.set_pointer(QStringLiteral("a.json"));
    SolanaVelkMiner& w = world.open();
    {
      // Show the other one without making it active.
      const QSignalBlocker hold(velk_test::part<QComboBox>(w, "walletDropdown"));
      // The list now shows b.json while the pointer still names a.json, which proves that deletion
      // follows the shown entry and not the pointer. The enclosing braces lift the signal block
      // before the button is clicked.
      velk_test::part<QComboBox>(w, "walletDropdown")->setCurrentIndex(velk_test::part<QComboBox>(w, "walletDropdown")->findData(QStringLiteral("b.json")));
    }
    BoxSeen seen;
    ModalDriver driver;
    driver.then(answer(seen, QStringLiteral("Yes")), "QMessageBox");
    velk_test::part<QPushButton>(w, "btn_delete_wallet")->click();
    QVERIFY(driver.done());
    QVERIFY(seen.text.contains(QStringLiteral("\n\n   Beta\n\n")));
    QVERIFY(!world.exists(QStringLiteral("b.json")));
    QCOMPARE(world.pointer(), std::optional<QString>(QStringLiteral("a.json")));
    // After the deletion the list returns to the entry the pointer names.
    QCOMPARE(world.current_file(), QStringLiteral("a.json"));
    QTRY_VERIFY(world.logged(QStringLiteral("🗑 Deleted wallet Beta")));
    QVERIFY(!world.logged(QStringLiteral("⚠️ Active wallet was deleted, active_wallet.json cleared")));
  }

  void deleting_with_nothing_to_delete_says_so() {
    WalletWorld world;
    put_wallet(world, QStringLiteral("a.json"), "Alpha", 1);
    world.set_pointer(QStringLiteral("a.json"));
    // Empty list.
    {
      // This second world lives only inside the braces, so its window is finished before the outer
      // world is opened.
      WalletWorld empty;
      SolanaVelkMiner& w = empty.open();
      BoxSeen seen;
      ModalDriver driver;
      driver.then(answer(seen, QStringLiteral("OK")), "QMessageBox");
      velk_test::part<QPushButton>(w, "btn_delete_wallet")->click();
      QVERIFY(driver.done());
      QCOMPARE(seen.title, QStringLiteral("Delete Wallet"));
      QCOMPARE(seen.text, QStringLiteral("No wallet selected."));
    }
    // A file removed behind our back.
    SolanaVelkMiner& w = world.open();
    world.remove(QStringLiteral("a.json"));
    BoxSeen ask, missing;
    ModalDriver driver;
    // Two boxes come in turn: the confirmation, then the notice that the file is missing. The file
    // is thus looked for only after the user says yes.
    driver.then(answer(ask, QStringLiteral("Yes")), "QMessageBox").then(answer(missing, QStringLiteral("OK")), "QMessageBox");
    velk_test::part<QPushButton>(w, "btn_delete_wallet")->click();
    QVERIFY(driver.done());
    QCOMPARE(missing.title, QStringLiteral("Delete Wallet"));
    QCOMPARE(missing.text, QStringLiteral("Wallet file not found:\n") + world.wallets_dir() + QStringLiteral("/a.json"));
    QCOMPARE(world.pointer(), std::optional<QString>(QStringLiteral("a.json")));
    // The stale entry remains and the pointer still names it: a deletion that finds no file
    // changes neither.
    QCOMPARE(world.entries().size(), 1);
  }

  void copying_gives_the_active_wallets_address_data() {
    QTest::addColumn<QByteArray>("pointer");
    QTest::addColumn<bool>("copied");
    QTest::addColumn<bool>("warned");
    QTest::newRow("active wallet") << QByteArray("{\"active\": \"b.json\"}") << true << false;
    QTest::newRow("no pointer") << QByteArray() << false << false;
    QTest::newRow("missing file") << QByteArray("{\"active\": \"gone.json\"}") << false << false;
    // The three failing rows show the same error box; only an unreadable pointer also leaves a log
    // warning.
    QTest::newRow("damaged pointer") << QByteArray("{oops") << false << true;
  }
  void copying_gives_the_active_wallets_address() {
    QFETCH(QByteArray, pointer);
    QFETCH(bool, copied);
    QFETCH(bool, warned);
    WalletWorld world;
    put_wallet(world, QStringLiteral("a.json"), "Alpha", 1);
    put_wallet(world, QStringLiteral("b.json"), "Beta", 2);
    SolanaVelkMiner& w = world.open();
    // The line may show another address: the copy reads the files.
    velk_test::part<QLabel>(w, "address_label")->setText(QStringLiteral("Wallet Address: ") + address_of(1));
    // QAbstractButton::click() does nothing on a disabled button, so the button is enabled by hand
    // to reach the handler in the rows without a usable wallet.
    velk_test::part<QPushButton>(w, "copy_address_btn")->setEnabled(true);
    // The pointer is written after open(), so the copy has to read it at the time of the click.
    if (!pointer.isEmpty()) world.put(QStringLiteral("active_wallet.json"), pointer);
    // The clipboard outlives a row and could still hold the address from the first one; a known
    // text makes "nothing copied" detectable.
    QApplication::clipboard()->setText(QStringLiteral("untouched"));

    BoxSeen seen;
    ModalDriver driver;
    driver.then(answer(seen, QStringLiteral("OK")), "QMessageBox");
    velk_test::part<QPushButton>(w, "copy_address_btn")->click();
    QVERIFY(driver.done());
    if (copied) {
      // The label was set to the address of fill 1, so getting that of fill 2 shows the copy came
      // from b.json.
      QCOMPARE(QApplication::clipboard()->text(), address_of(2));
      QCOMPARE(seen.title, QStringLiteral("Address Copied"));
      QCOMPARE(seen.text, QStringLiteral("Wallet address copied to clipboard."));
    } else {
      QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("untouched"));
      QCOMPARE(seen.title, QStringLiteral("Error"));
      QCOMPARE(seen.text, QStringLiteral("No wallet address available."));
    }
    QTRY_COMPARE(world.logs().filter(QStringLiteral("⚠️ Could not resolve wallet address for copy: ")).size(),
                 warned ? 1 : 0);
  }
};

// QTEST_MAIN creates the application object that widgets and clipboard need and runs the slots.
// The .moc include after it is required because a Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestWalletList)
#include "test_wallet_list.moc"
