// Importing an existing key as a new wallet, as a user does it.
#include <QAbstractButton>
#include <QDialog>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QtTest>

#include "support/panels.h"
#include "core/crypto/base58.h"
#include "support/gui_support.h"
#include "support/wallet_world.h"

using velk_test::find_button;
using velk_test::ModalDriver;
using namespace wallet_test;

namespace {

// An aggregate, so the tests can write {name, pub, priv} in place. All three members have the same
// type, so the compiler would not notice a wrong order.
struct Typed {
  QString name, pub, priv;
};

// Fills the import dialog as a user would and presses OK (or Cancel).
ModalDriver::Action fill_import(const Typed& t, bool ok = true) {
  // Both values are copied into the action, since the temporary Typed passed by the tests is gone
  // when the dialog opens.
  return [t, ok](QWidget* d) {
    // The fields are found by object name, and the text is typed exactly as given, outer spaces
    // included. Any trimming is thus left to the dialog. keyClicks adds to what a field already
    // holds, so this expects fields that are still empty.
    QTest::keyClicks(d->findChild<QLineEdit*>(QStringLiteral("import_name")), t.name);
    QTest::keyClicks(d->findChild<QLineEdit*>(QStringLiteral("import_public_key")), t.pub);
    QTest::keyClicks(d->findChild<QLineEdit*>(QStringLiteral("import_private_key")), t.priv);
    click_later(find_button(d, ok ? QStringLiteral("OK") : QStringLiteral("Cancel")));
  };
}

// The base58 text of all 64 secret bytes of test_keypair(3). It belongs with address_of(3): a test
// that wants a matching pair must use the same number for both.
QString secret64() {
  const velk::Keypair kp = test_keypair(3);
  return b58({kp.secret().data(), kp.secret().size()});
}

// A placeholder as its line edit paints it: elided to the width of the text
// line inside the frame, padding and text margins (2 px kept either side).
QString shown_placeholder(QLineEdit* e) {
  // The style option is filled by hand because QLineEdit's own method for it is protected. It has
  // to describe the edit as it is painted, or the style would report a different text area.
  QStyleOptionFrame opt;
  opt.initFrom(e);
  opt.rect = e->rect();
  // An edit without a frame loses no width to it, so its line width is 0.
  opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
  opt.state |= QStyle::State_Sunken;
  // The style gives the area inside the frame and padding, and the edit's own text margins are
  // taken off after that.
  const QRect r = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e).marginsRemoved(e->textMargins());
  // elidedText returns the whole text if it fits and otherwise cuts it and adds "…". A text area
  // 300 wide leaves 296 for the placeholder, so comparing the result with the full placeholder
  // shows whether it is readable.
  return e->fontMetrics().elidedText(e->placeholderText(), Qt::ElideRight, r.width() - 4);
}

// The number selects the test keypair, so equal numbers give equal addresses and the tests can
// match addresses and keys without storing either.
QString address_of(std::uint8_t fill) { return QString::fromStdString(test_keypair(fill).pubkey().to_base58()); }

}  // namespace

// Like the creation tests, each test queues its answers before it clicks the import button,
// because click() comes back only when the dialogs have closed. Afterwards it compares the files,
// the pointer, the window and the log.
class TestWalletImport : public QObject {
  Q_OBJECT

 private slots:
  void dialog_layout_and_cancel() {
    WalletWorld world;
    SolanaVelkMiner& w = world.open();
    QString title, intro;
    QSize size;
    QStringList placeholders, shown;
    // The echo mode and the help flag start with the values that the checks below reject, so
    // neither can pass without having been read from the dialog.
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    bool help = true;
    ModalDriver driver;
    driver.then(
        [&](QWidget* d) {
          title = d->windowTitle();
          size = d->size();
          help = d->windowFlags().testFlag(Qt::WindowContextHelpButtonHint);
          // Without a name, findChild returns the first label it meets, which has to be the
          // introduction.
          intro = d->findChild<QLabel*>()->text();
          for (const char* n : {"import_name", "import_public_key", "import_private_key"}) {
            QLineEdit* edit = d->findChild<QLineEdit*>(QString::fromUtf8(n));
            placeholders << edit->placeholderText();
            // The placeholder is measured while the dialog is open and laid out, because the width
            // of the edit decides whether the text is cut.
            shown << shown_placeholder(edit);
          }
          echo = d->findChild<QLineEdit*>(QStringLiteral("import_private_key"))->echoMode();
          // All three fields are filled with a valid, matching set before Cancel is pressed, so
          // the cancel alone must be what prevents the import.
          fill_import({QStringLiteral("A"), address_of(3), secret64()}, false)(d);
        },
        "QDialog");
    velk_test::part<QPushButton>(w, "btn_import_wallet")->click();
    QVERIFY(driver.done());
    QCOMPARE(title, QStringLiteral("Import Wallet"));
    // 300 high; wider than 500 where a placeholder needs it.
    QCOMPARE(size.height(), 300);
    QVERIFY(size.width() >= 500);
    QVERIFY(!help);
    QVERIFY(intro.startsWith(QStringLiteral("Paste your existing Solana wallet details below.\n⚠️ Private Key must be")));
    QCOMPARE(placeholders, (QStringList{QStringLiteral("Enter a friendly name (e.g., Main Wallet, Trading, Backup)"),
                                        QStringLiteral("Enter your public Solana address"),
                                        QStringLiteral("Paste your 64-byte private key (base58 encoded)")}));
    // Comparing with the full texts makes the dialog's width depend on the font: where a
    // placeholder needs more room, 500 is not enough and the dialog must grow.
    QCOMPARE(shown, placeholders);  // each shown whole, none cut short with "…"
    // The private key must not be readable while it is typed or pasted.
    QCOMPARE(echo, QLineEdit::Password);
    QVERIFY(world.wallet_files().isEmpty());
    QVERIFY(!world.pointer());
    QTRY_VERIFY(world.logged(QStringLiteral("⚠️ Wallet import cancelled")));
  }

  void refused_input_writes_nothing_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("pub");
    QTest::addColumn<QString>("priv");
    QTest::addColumn<QString>("message");
    const QString required = QStringLiteral("All fields (Name, Public, Private) are required.");
    const QString bad_name =
        QStringLiteral("Invalid wallet name. Please use letters, numbers, spaces, underscores or dashes.");
    const QString bad_key = QStringLiteral("Invalid private key format.\n\nIt must be base58 encoded and 64 bytes long.");
    const QString pub = address_of(3);
    const QString key = secret64();
    // Each row spoils one field and keeps the other two valid, so the expected message can come
    // from that field alone.
    QTest::newRow("blank name") << QString() << pub << key << required;
    QTest::newRow("spaces name") << QStringLiteral("   ") << pub << key << required;
    QTest::newRow("blank public") << QStringLiteral("Main") << QString() << key << required;
    QTest::newRow("blank private") << QStringLiteral("Main") << pub << QStringLiteral("  ") << required;
    // This name is not blank, so it passes the check for required fields and must be stopped by
    // the check for usable characters. Creating a wallet with the same "!!!" gives the name
    // "Wallet" instead.
    QTest::newRow("punctuation name") << QStringLiteral("!!!") << pub << key << bad_name;
    QTest::newRow("symbols name") << QStringLiteral("@#$%/..") << pub << key << bad_name;
    // The lengths that are accepted are 32 and 64 bytes. This row is one byte above the lower one,
    // and the next is well below it.
    QTest::newRow("33 bytes") << QStringLiteral("Main") << pub << b58(velk::Bytes(33, 9)) << bad_key;
    QTest::newRow("16 bytes") << QStringLiteral("Main") << pub << b58(velk::Bytes(16, 9)) << bad_key;
    // The digit 0 is not part of the base58 alphabet. It replaces the character at index 40, so
    // the text keeps its length and differs from a valid key in that one place.
    QTest::newRow("bad character") << QStringLiteral("Main") << pub << key.left(40) + QStringLiteral("0") + key.mid(41)
                                   << bad_key;
  }
  void refused_input_writes_nothing() {
    QFETCH(QString, name);
    QFETCH(QString, pub);
    QFETCH(QString, priv);
    QFETCH(QString, message);
    WalletWorld world;
    // An active wallet is already there, so a refused import that still changed the pointer or the
    // address line would be noticed.
    world.put(QStringLiteral("Old.json"), imported_record(address_of(5).toStdString(), velk::Bytes(32, 5), "Old"));
    world.set_pointer(QStringLiteral("Old.json"));
    SolanaVelkMiner& w = world.open();
    const QString address_before = world.address_line();

    QString title, text, kept_name;
    ModalDriver driver;
    // The refusal takes three steps: OK in the import dialog, OK in the message box, then Cancel
    // in the import dialog, which must still be open behind the box.
    driver.then(fill_import({name, pub, priv}), "QDialog")
        .then(
            [&](QWidget* m) {
              title = m->windowTitle();
              text = box_text(m);
              click_later(find_button(m, QStringLiteral("OK")));
            },
            "QMessageBox")
        .then(
            [&](QWidget* d) {
              // The import dialog stays open with what was typed.
              kept_name = d->findChild<QLineEdit*>(QStringLiteral("import_name"))->text();
              click_later(find_button(d, QStringLiteral("Cancel")));
            },
            "QDialog");
    velk_test::part<QPushButton>(w, "btn_import_wallet")->click();
    QVERIFY(driver.done());
    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(text, message);
    // The name comes back exactly as typed. For the "spaces name" row that is three spaces, so the
    // dialog must not write a trimmed text back into its field.
    QCOMPARE(kept_name, name);
    QCOMPARE(world.wallet_files(), QStringList{QStringLiteral("Old.json")});
    QCOMPARE(world.pointer(), std::optional<QString>(QStringLiteral("Old.json")));
    QCOMPARE(world.entries().size(), 1);
    QCOMPARE(world.address_line(), address_before);
    QVERIFY(world.logs().filter(QStringLiteral("Imported wallet")).isEmpty());
    // The condition is needed for the row with a blank key: it trims to an empty string, and since
    // every string contains the empty one, the check would fail for no reason.
    if (!priv.trimmed().isEmpty()) QVERIFY(!world.logs().join('\n').contains(priv.trimmed()));
  }

  // Keys of 64 and 32 bytes are both taken; the name keeps its spaces in the
  // file name, and a taken name gets the counter 1.
  void accepted_keys_become_the_active_wallet_data() {
    QTest::addColumn<int>("length");
    QTest::newRow("64-byte keypair") << 64;
    QTest::newRow("32-byte seed") << 32;
  }
  void accepted_keys_become_the_active_wallet() {
    QFETCH(int, length);
    WalletWorld world;
    // Takes the plain file name in advance, so the import has to choose another one and leave this
    // file in place.
    world.put(QStringLiteral("Main Wallet.json"), imported_record(address_of(5).toStdString(), velk::Bytes(32, 5), "Main Wallet"));
    SolanaVelkMiner& w = world.open();

    const velk::Keypair kp = test_keypair(11);
    // Takes the first bytes of the 64-byte secret. With 32 that is the seed alone, with 64 the
    // seed followed by the public key. Both describe the same key, so one address is right for
    // either row.
    velk::Bytes secret(kp.secret().begin(), kp.secret().begin() + length);
    const QString address = QString::fromStdString(kp.pubkey().to_base58());
    ModalDriver driver;
    // Every field gets extra spaces, as happens when text is pasted. The comparisons below use the
    // values without them, so all three must be trimmed.
    driver.then(fill_import({QStringLiteral("  Main Wallet "), QStringLiteral(" ") + address + QStringLiteral("  "),
                             b58(secret) + QStringLiteral(" ")}),
                "QDialog");
    velk_test::part<QPushButton>(w, "btn_import_wallet")->click();
    QVERIFY(driver.done());

    // An imported name keeps its space in the file name, unlike a created one: "Main Wallet" gives
    // "Main Wallet_1.json" here, where creation would give "Main_Wallet.json".
    const QString file = QStringLiteral("Main Wallet_1.json");
    QCOMPARE(world.wallet_files(), (QStringList{QStringLiteral("Main Wallet.json"), file}));
    const QByteArray text = world.read(file);
    const QJsonObject rec = world.record(file);
    QCOMPARE(rec.keys().size(), 4);
    // Positions in the raw text, because the parsed object sorts its keys. The order is that of an
    // imported record, which ends with "imported" and has neither a mnemonic nor a derivation
    // path.
    const int pk = text.indexOf("\"public_key\""), so = text.indexOf("\"solana\""), nm = text.indexOf("\"name\""),
              im = text.indexOf("\"imported\"");
    QVERIFY(pk >= 0 && pk < so && so < nm && nm < im);
    QCOMPARE(rec.value("public_key").toString(), address);
    QCOMPARE(rec.value("name").toString(), QStringLiteral("Main Wallet"));
    QCOMPARE(rec.value("imported"), QJsonValue(true));
    const QJsonArray solana = rec.value("solana").toArray();
    // The record stores the secret in the length in which it was given: a 32-byte seed is not
    // extended to 64 bytes.
    QCOMPARE(solana.size(), length);
    for (int i = 0; i < length; ++i) QCOMPARE(solana[i].toInt(), static_cast<int>(secret[i]));

    QCOMPARE(world.pointer(), std::optional<QString>(file));
    QCOMPARE(world.current_file(), file);
    // Both entries have the name "Main Wallet", so the file checked above is what shows that the
    // new one is selected.
    QCOMPARE(world.current_text(), QStringLiteral("Main Wallet"));
    QCOMPARE(world.entries().size(), 2);
    QCOMPARE(world.address_line(), QStringLiteral("Wallet Address: ") + address);
    QVERIFY(velk_test::part<QPushButton>(w, "copy_address_btn")->isEnabled());
    QTRY_VERIFY(world.logged(QStringLiteral("✅ Loaded wallet Main Wallet")));
    // An import is logged before the wallet is loaded, and the second search starts after the
    // first hit to prove that order. Creation logs the other way round, with its own line last.
    const int imported = world.log_index(QStringLiteral("✅ Imported wallet Main Wallet"));
    QVERIFY(imported >= 0);
    QVERIFY(world.log_index(QStringLiteral("✅ Loaded wallet Main Wallet"), imported + 1) > imported);
    // The pointer does move to the new wallet, but an import does not log the switch.
    QVERIFY(world.logs().filter(QStringLiteral("Active wallet switched")).isEmpty());
    QVERIFY(!world.logs().join('\n').contains(b58(secret)));
  }

  // The pointer's own name, in any case, is taken: the wallet gets a counter,
  // so the pointer written after it cannot replace it.
  void name_of_the_pointer_gets_a_counter_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");
    QTest::newRow("active_wallet") << QStringLiteral("active_wallet") << QStringLiteral("active_wallet_1.json");
    // The space is kept here, so "Active Wallet" differs from the pointer's "active_wallet" even
    // when case is ignored. The file can have the plain name, while the rows with an underscore
    // need the counter.
    QTest::newRow("Active Wallet") << QStringLiteral("Active Wallet") << QStringLiteral("Active Wallet.json");
    QTest::newRow("ACTIVE_WALLET") << QStringLiteral("ACTIVE_WALLET") << QStringLiteral("ACTIVE_WALLET_1.json");
  }
  void name_of_the_pointer_gets_a_counter() {
    QFETCH(QString, name);
    QFETCH(QString, file);
    WalletWorld world;
    SolanaVelkMiner& w = world.open();
    const velk::Keypair kp = test_keypair(12);
    const QString address = QString::fromStdString(kp.pubkey().to_base58());
    ModalDriver driver;
    // The address and the key are made from the same keypair, so nothing but the name is put to
    // the test.
    driver.then(fill_import({name, address, b58({kp.secret().data(), kp.secret().size()})}), "QDialog");
    velk_test::part<QPushButton>(w, "btn_import_wallet")->click();
    QVERIFY(driver.done());

    // The key is known beforehand, so the whole expected record can be built here without reading
    // anything back from the written file.
    expect_only_active_wallet(
        world, file, imported_record(address.toStdString(), {kp.secret().data(), kp.secret().size()}, name.toStdString()),
        address);
    // Checks that fail inside the helper do not end this test by themselves, so it stops here
    // before it waits for the log.
    if (QTest::currentTestFailed()) return;
    // The import logs the name as typed, without the counter of the file.
    QTRY_VERIFY(world.logged(QStringLiteral("✅ Imported wallet ") + name));
  }
};

QTEST_MAIN(TestWalletImport)
#include "test_wallet_import.moc"
