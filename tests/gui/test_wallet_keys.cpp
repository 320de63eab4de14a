// Keys a user can trust: the import refuses keys that do not control the typed
// address and keeps what was typed, restores wallets from recovery phrases and
// keypair files, and wallets protected by a password ask for it before any
// secret is used or shown.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QtTest>

#include <sys/stat.h>

#include <memory>

#include "core/crypto/base58.h"
#include "core/mnemonic/solana_derivation.h"
#include "core/wallet/key_file.h"
#include "core/wallet/wallet_crypto.h"
#include "core/wallet/wallet_protection.h"
#include "support/gui_support.h"
#include "support/panels.h"
#include "support/wallet_world.h"

using velk_test::find_button;
using velk_test::ModalDriver;
using namespace wallet_test;

namespace {

QString address_of(const velk::Keypair& kp) { return QString::fromStdString(kp.pubkey().to_base58()); }
// The full 64-byte secret in base58, which is the form the private key field accepts.
QString key_of(const velk::Keypair& kp) { return b58({kp.secret().data(), kp.secret().size()}); }

template <class T>
T* child(QWidget* d, const char* name) {
  // A missing widget is reported by its object name, because a null pointer alone would not tell
  // which of the many names was not found. The null is still returned to the caller.
  T* found = d->findChild<T*>(QString::fromLatin1(name));
  if (!found) qWarning("no %s", name);
  return found;
}

void type_into(QWidget* d, const char* name, const QString& text) {
  QLineEdit* e = child<QLineEdit>(d, name);
  // Cleared first because keyClicks adds to the present text. This makes the helper usable on a
  // field that has been filled before.
  e->clear();
  QTest::keyClicks(e, text);
}

// The secret's forms that must never appear in a protected file or the log.
QStringList secret_forms(const velk::Keypair& kp) {
  // A secret could appear as base58, as hex, as an array of numbers or as the recovery phrase, so
  // a search for one form would miss the others.
  QStringList forms{key_of(kp), QString::fromStdString(velk::to_hex({kp.secret().data(), 64}))};
  QStringList nums;
  for (auto b : kp.secret()) nums << QString::number(b);
  forms << QStringLiteral("[") + nums.join(QStringLiteral(", ")) + QStringLiteral("]");
  // The phrase is the fixed test phrase whatever keypair is passed, so the list is complete for
  // the keypair derived from that phrase.
  forms << QString::fromStdString(kTestPhrase);
  return forms;
}

}  // namespace

// These tests drive the window through its buttons and menu actions. They then read the wallet
// files with the core functions as well, so that what was stored is confirmed apart from what the
// window shows.
class TestWalletKeys : public QObject {
  Q_OBJECT

 private slots:
  // Each refusal leaves the dialog open with every field as typed.
  void mismatched_keys_are_refused_and_the_dialog_stays_data() {
    QTest::addColumn<QString>("pub");
    QTest::addColumn<QString>("priv");
    QTest::addColumn<QString>("title");
    const velk::Keypair a = test_keypair(21), b = test_keypair(22);
    // Joins the seed of a to the public key of b: bytes 0 to 31 stay as they are and bytes 32 to
    // 63 are replaced. The result has the right length and is valid base58, so only a comparison
    // of the two halves can refuse it.
    velk::Bytes halves(a.secret().begin(), a.secret().end());
    std::copy(b.pubkey().bytes.begin(), b.pubkey().bytes.end(), halves.begin() + 32);
    const QString mismatch = QStringLiteral("Keys do not match");
    QTest::newRow("another key's address") << address_of(b) << key_of(a) << mismatch;
    // The typed address does belong to the seed, so checking the address against the seed alone
    // would let this key through.
    QTest::newRow("halves that disagree") << address_of(a) << b58(halves) << mismatch;
    QTest::newRow("address not base58") << QStringLiteral("0OIl") + address_of(a).mid(4) << key_of(a) << mismatch;
    // A 32-byte seed carries no public key to compare with, so the address has to be derived from
    // it before the mismatch can be seen.
    QTest::newRow("seed with another's address") << address_of(b) << b58(a.seed()) << mismatch;
  }
  void mismatched_keys_are_refused_and_the_dialog_stays() {
    QFETCH(QString, pub);
    QFETCH(QString, priv);
    QFETCH(QString, title);
    WalletWorld world;
    SolanaVelkMiner& w = world.open();
    BoxSeen seen;
    QStringList kept;
    ModalDriver driver;
    // A QPointer turns null when its widget is destroyed. A new dialog that happened to get the
    // same memory address therefore cannot pass for the first one.
    QPointer<QWidget> import_dialog;
    driver
        .then(
            [&](QWidget* d) {
              import_dialog = d;
              type_into(d, "import_name", QStringLiteral("Main"));
              type_into(d, "import_public_key", pub);
              type_into(d, "import_private_key", priv);
              click_later(find_button(d, QStringLiteral("OK")));
            },
            "QDialog")
        .then(answer(seen, QStringLiteral("OK")), "QMessageBox")
        .then(
            [&](QWidget* d) {
              // The same import dialog, still holding what was typed.
              QVERIFY(d == import_dialog);
              for (const char* n : {"import_name", "import_public_key", "import_private_key"})
                kept << child<QLineEdit>(d, n)->text();
              // The dialog is still open after the refusal and must be cancelled, or click() below
              // would not return.
              click_later(find_button(d, QStringLiteral("Cancel")));
            },
            "QDialog");
    velk_test::part<QPushButton>(w, "btn_import_wallet")->click();
    QTRY_VERIFY(driver.done());
    QCOMPARE(seen.title, title);
    QCOMPARE(seen.text, QStringLiteral("The public key does not belong to this private key. Check both and try again."));
    // The public and the private key must still be there as well as the name, so the user can
    // correct one field without entering the others again.
    QCOMPARE(kept, (QStringList{QStringLiteral("Main"), pub, priv}));
    QVERIFY(world.wallet_files().isEmpty());
    QVERIFY(!world.pointer());
    // Even a refused key is a secret, so it must not turn up in the log.
    QVERIFY(!world.logs().join('\n').contains(priv));
  }

  void recovery_phrase_restores_the_created_wallet() {
    WalletWorld world;
    SolanaVelkMiner& w = world.open();
    // The expected keypair comes straight from the phrase, so the address shown in the dialog and
    // the one in the file are both compared with an independent value.
    const velk::Keypair kp = velk::keypair_from_mnemonic(kTestPhrase);
    QString shown, error_text;
    ModalDriver driver;
    driver
        .then(
            [&](QWidget* d) {
              type_into(d, "import_name", QStringLiteral("Back Again"));
              // Selects import by phrase before the phrase is entered. Neither this choice nor the
              // name is set again after the error, so both must be kept by the dialog.
              child<QRadioButton>(d, "import_by_phrase")->setChecked(true);
              // A wrong fifth word first: refused by position, no word shown.
              QString words = QString::fromStdString(kTestPhrase);
              QStringList list = words.split(' ');
              // Index 4 is the fifth word, which the message reports as "Word 5" because it counts
              // from one.
              list[4] = QStringLiteral("zzzz");
              child<QPlainTextEdit>(d, "import_phrase")->setPlainText(list.join(' '));
              click_later(find_button(d, QStringLiteral("OK")));
            },
            "QDialog")
        .then(
            [&](QWidget* m) {
              error_text = box_text(m);
              click_later(find_button(m, QStringLiteral("OK")));
            },
            "QMessageBox")
        .then(
            [&](QWidget* d) {
              // Replaces the wrong text with the correct phrase in capitals. The record below
              // holds the phrase as kTestPhrase has it, so the words must be brought back to that
              // form before they are stored.
              child<QPlainTextEdit>(d, "import_phrase")->setPlainText(QString::fromStdString(kTestPhrase).toUpper());
              // The label is read in the same step, before OK is pressed, so the address has to
              // follow each change of the text at once.
              shown = child<QLabel>(d, "import_derived_address")->text();
              click_later(find_button(d, QStringLiteral("OK")));
            },
            "QDialog");
    velk_test::part<QPushButton>(w, "btn_import_wallet")->click();
    QTRY_VERIFY(driver.done());
    // The message gives the position only and does not repeat the word, which is part of a secret
    // text.
    QCOMPARE(error_text, QStringLiteral("Word 5 is not in the English BIP-39 word list."));
    QCOMPARE(shown, QStringLiteral("Address: ") + address_of(kp));
    // The expected file is that of a created wallet, with the phrase in it and an underscore in
    // the file name. It is not the shape that an import by private key leaves.
    expect_only_active_wallet(world, QStringLiteral("Back_Again.json"), created_record(kp, kTestPhrase, "Back Again"),
                              address_of(kp));
  }

  void key_file_fills_the_key_fields() {
    WalletWorld world;
    SolanaVelkMiner& w = world.open();
    const velk::Keypair kp = test_keypair(23);
    const QString good = world.app_dir() + QStringLiteral("/id.json");
    const QString bad = world.app_dir() + QStringLiteral("/bad.json");
    velk::write_key_file(good.toStdString(), kp);
    // This is valid JSON but only three numbers long, so it is the content and not the syntax that
    // must be refused.
    velk_test::write_file(bad, QByteArray("[1,2,3]"));
    auto pick = [](const QString& path) {
      return [path](QWidget* d) {
        // The cast fails if some other dialog has come up. QVERIFY then returns from this lambda
        // with the test marked as failed.
        auto* picker = qobject_cast<QFileDialog*>(d);
        QVERIFY(picker);
        picker->selectFile(path);
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
        // going through the base class still runs the file dialog's own version.
        static_cast<QDialog*>(picker)->accept();
      };
    };
    BoxSeen seen;
    QString pub_after_bad, priv_after_bad;
    ModalDriver driver;
    driver
        .then(
            [&](QWidget* d) {
              // The name is typed once and has to outlast both file dialogs and the error box.
              type_into(d, "import_name", QStringLiteral("From File"));
              click_later(child<QPushButton>(d, "import_open_key_file"));
            },
            "QDialog")
        .then(pick(bad), "QFileDialog")
        .then(answer(seen, QStringLiteral("OK")), "QMessageBox")
        .then(
            [&](QWidget* d) {
              // Read after the bad file was refused, to show that no part of it reached the
              // fields.
              pub_after_bad = child<QLineEdit>(d, "import_public_key")->text();
              priv_after_bad = child<QLineEdit>(d, "import_private_key")->text();
              click_later(child<QPushButton>(d, "import_open_key_file"));
            },
            "QDialog")
        .then(pick(good), "QFileDialog")
        .then([&](QWidget* d) { click_later(find_button(d, QStringLiteral("OK"))); }, "QDialog");
    velk_test::part<QPushButton>(w, "btn_import_wallet")->click();
    QTRY_VERIFY(driver.done());
    QCOMPARE(seen.title, QStringLiteral("Open Key File"));
    QCOMPARE(seen.text, QString::fromUtf8(velk::NOT_A_KEY_FILE_TEXT.data()));
    QVERIFY(pub_after_bad.isEmpty() && priv_after_bad.isEmpty());
    // No key was typed in this test, so both values can only have come from the chosen file. The
    // result is an ordinary imported record with all 64 bytes.
    expect_only_active_wallet(world, QStringLiteral("From File.json"),
                              imported_record(kp.pubkey().to_base58(), {kp.secret().data(), 64}, "From File"),
                              address_of(kp));
  }

  // Set, change and remove through the Wallet menu, each checked on disk and
  // by a reveal that asks for the password; a restart in between.
  void password_set_changed_and_removed() {
    const velk::Keypair kp = velk::keypair_from_mnemonic(kTestPhrase);
    // The bytes of the unprotected file are kept for the last comparison, where removing the
    // password must bring them back.
    const QByteArray clear = created_record(kp, kTestPhrase, "Main");
    // Held by a pointer so that the whole world can be destroyed and built again in the middle of
    // the test, as a restart would do.
    std::unique_ptr<WalletWorld> world = std::make_unique<WalletWorld>();
    world->put(QStringLiteral("Main.json"), clear);
    world->set_pointer(QStringLiteral("Main.json"));
    world->open();
    {
      ModalDriver driver;
      // The first pair of entries differs, "one" against "uno", so a message box follows and the
      // password dialog must come up a second time.
      driver.then(new_password_given(QStringLiteral("one"), QStringLiteral("uno")), "QDialog")
          .then([](QWidget* m) { click_later(find_button(m, QStringLiteral("OK"))); }, "QMessageBox")  // differ
          .then(new_password_given(QStringLiteral("one"), QStringLiteral("one")), "QDialog");
      velk_test::part<QAction>(world->w(), "act_set_password")->trigger();
      QTRY_VERIFY(driver.done());
      // The work goes on after the last dialog has closed, and the wait cursor marks it. The file
      // may be read only after that, and the limit of 20 seconds leaves room for a slow
      // derivation.
      QTRY_VERIFY_WITH_TIMEOUT(!QApplication::overrideCursor(), 20000);  // the derivation has ended
    }
    // These bytes serve twice: they must be unchanged after a wrong password, and they are all
    // that the later restart is given.
    const QByteArray sealed = world->read(QStringLiteral("Main.json"));
    QVERIFY(sealed.contains("\"encrypted\""));
    for (const QString& form : secret_forms(kp)) QVERIFY2(!sealed.contains(form.toUtf8()), qPrintable(form));

    // The reveal asks: a wrong password says so and shows nothing.
    {
      BoxSeen seen;
      QString title;
      ModalDriver driver;
      // The wrong password is followed by a message box and no further dialog, so neither the
      // question nor the phrase may appear.
      driver.then(password_given(QStringLiteral("two"), true, &title), "QDialog")
          .then(answer(seen, QStringLiteral("OK")), "QMessageBox");
      velk_test::part<QAction>(world->w(), "act_show_mnemonic")->trigger();
      QTRY_VERIFY(driver.done());
      QCOMPARE(title, QStringLiteral("Wallet Password"));
      QCOMPARE(seen.text, QStringLiteral("Wrong password."));
      QCOMPARE(world->read(QStringLiteral("Main.json")), sealed);
    }
    // The right one opens the phrase behind the usual question.
    {
      QString phrase;
      ModalDriver driver;
      driver.then(password_given(QStringLiteral("one")), "QDialog")
          .then([](QWidget* m) { click_later(find_button(m, QStringLiteral("Yes"))); }, "QMessageBox")
          .then(
              [&](QWidget* d) {
                click_later(child<QPushButton>(d, "secret_toggle"));
                // The toggle was pressed through click_later, so the box is read a little
                // afterwards and not in this step. Passing d as the context drops the timer if the
                // dialog is destroyed first.
                QTimer::singleShot(50, d, [&phrase, d] {
                  phrase = child<QTextEdit>(d, "secret_box")->toPlainText();
                  click_later(find_button(d, QStringLiteral("Close")));
                });
              },
              "QDialog");
      velk_test::part<QAction>(world->w(), "act_show_mnemonic")->trigger();
      QTRY_VERIFY(driver.done());
      // Waits for the text as well, because the timer may run after the driver has finished its
      // last step.
      QTRY_COMPARE(phrase, QString::fromStdString(kTestPhrase));
    }

    // A restart, from the sealed bytes alone.
    world.reset();
    // The old world was destroyed on the line above, before this one is built, so the two do not
    // exist at the same time and nothing held in memory is carried over.
    world = std::make_unique<WalletWorld>();
    world->put(QStringLiteral("Main.json"), sealed);
    world->set_pointer(QStringLiteral("Main.json"));
    world->open();
    // The address is shown with no password given, so the protected file must keep its public key
    // readable.
    QCOMPARE(world->address_line(), QStringLiteral("Wallet Address: ") + address_of(kp));
    QVERIFY(world->logged(QStringLiteral("✅ Loaded wallet Main")));
    {
      ModalDriver driver;
      // The current password is asked for first and the new one, typed twice, after it.
      driver.then(password_given(QStringLiteral("one")), "QDialog")
          .then(new_password_given(QStringLiteral("two"), QStringLiteral("two")), "QDialog");
      velk_test::part<QAction>(world->w(), "act_change_password")->trigger();
      QTRY_VERIFY(driver.done());
      QTRY_VERIFY_WITH_TIMEOUT(!QApplication::overrideCursor(), 20000);  // the derivation has ended
    }
    const velk::Json changed = velk::read_wallet_record("Main.json");
    // Checked on the file itself: the old password must fail from now on, and the new one must
    // give back the same phrase.
    QVERIFY_EXCEPTION_THROWN(velk::unprotect_record(changed, "one"), velk::WrongPasswordError);
    QCOMPARE(velk::unprotect_record(changed, "two")["mnemonic"].get<std::string>(), kTestPhrase);
    {
      BoxSeen seen;
      ModalDriver driver;
      // "one" was right before the change and is wrong now, so removing the protection must be
      // refused.
      driver.then(password_given(QStringLiteral("one")), "QDialog").then(answer(seen, QStringLiteral("OK")), "QMessageBox");
      velk_test::part<QAction>(world->w(), "act_remove_password")->trigger();
      QTRY_VERIFY(driver.done());
      QTRY_VERIFY_WITH_TIMEOUT(!QApplication::overrideCursor(), 20000);  // the derivation has ended
      QCOMPARE(seen.text, QStringLiteral("Wrong password."));
    }
    {
      ModalDriver driver;
      // With the right password there is no box after the dialog, which is why only one step is
      // queued.
      driver.then(password_given(QStringLiteral("two")), "QDialog");
      velk_test::part<QAction>(world->w(), "act_remove_password")->trigger();
      QTRY_VERIFY(driver.done());
      QTRY_VERIFY_WITH_TIMEOUT(!QApplication::overrideCursor(), 20000);  // the derivation has ended
    }
    QCOMPARE(world->read(QStringLiteral("Main.json")), clear);  // the documented layout again, byte for byte
    for (const QString& form : secret_forms(kp)) QVERIFY(!world->logs().join('\n').contains(form));
  }

  // Creation offers the password under the name prompt (off by default); the
  // file is never written in the clear, and the phrase shown once opens it.
  void created_wallet_with_a_password() {
    WalletWorld world;
    SolanaVelkMiner& w = world.open();
    bool offered_off = false;
    QString phrase;
    ModalDriver driver;
    driver
        .then(
            [&](QWidget* d) {
              auto* protect = child<QCheckBox>(d, "create_protect");
              // The state of the check box is noted before it is changed, since the default is
              // part of what is tested.
              offered_off = protect && !protect->isChecked();
              protect->setChecked(true);
              QTest::keyClicks(d->findChild<QLineEdit*>(), QStringLiteral("Safe"));
              click_later(find_button(d, QStringLiteral("OK")));
            },
            "QInputDialog")
        .then(new_password_given(QStringLiteral("pw"), QStringLiteral("pw")), "QDialog")
        .then(
            [&](QWidget* d) {
              // The dialog has a Show button for the phrase and one for the key. The loop presses
              // the first and stops, so the key stays masked.
              for (QAbstractButton* b : d->findChildren<QAbstractButton*>())
                if (b->text() == QStringLiteral("👁 Show")) {
                  b->click();
                  break;
                }
              // Takes the first text box, which has to be the phrase: the check for 24 words below
              // would fail on the key or on a mask.
              phrase = d->findChildren<QTextEdit*>().value(0)->toPlainText();
              click_later(find_button(d, QStringLiteral("Close")));
            },
            "QDialog");
    velk_test::part<QPushButton>(w, "btn_new_wallet")->click();
    QTRY_VERIFY(driver.done());
    QVERIFY(offered_off);
    QCOMPARE(world.wallet_files(), QStringList{QStringLiteral("Safe.json")});
    const QByteArray text = world.read(QStringLiteral("Safe.json"));
    QVERIFY(text.contains("\"encrypted\""));
    QCOMPARE(phrase.split(' ').size(), 24);
    QVERIFY(!text.contains(phrase.toUtf8()));
    const velk::Json rec = velk::read_wallet_record("Safe.json");
    // The phrase on screen must equal the one inside the protected record, so that what the user
    // writes down does open this wallet.
    QCOMPARE(velk::unprotect_record(rec, "pw")["mnemonic"].get<std::string>(), phrase.toStdString());
    // The public key is read without unprotecting the record, and it has to belong to the phrase
    // that was shown.
    QCOMPARE(QString::fromStdString(rec["public_key"].get<std::string>()),
             address_of(velk::keypair_from_mnemonic(phrase.toStdString())));
    QVERIFY(!world.logs().join('\n').contains(phrase));
  }

  void connect_asks_for_the_password() {
    const velk::Keypair kp = test_keypair(24);
    WalletWorld world;
    world.put(QStringLiteral("Locked.json"), imported_record(kp.pubkey().to_base58(), {kp.secret().data(), 64}, "Locked"));
    // The password is set on disk before the window opens, so the wallet is locked from the start.
    // The cost passed here is MIN_KDF_COST, which spares this test the longer derivation.
    velk::set_wallet_password("Locked.json", "pw", velk::MIN_KDF_COST);
    world.set_pointer(QStringLiteral("Locked.json"));
    SolanaVelkMiner& w = world.open();
    // Read after open(), so the comparison at the end covers the two connection attempts and
    // nothing earlier.
    const QByteArray before = world.read(QStringLiteral("Locked.json"));
    auto* connect = velk_test::part<QPushButton>(w, "connectBtn");

    // Cancel: a cancel, not an error.
    {
      ModalDriver driver;
      // Only one step is queued, so a cancelled password must not be followed by an error box. It
      // is logged as a warning that names the wallet.
      driver.then(password_given(QString(), false), "QDialog");
      connect->click();
      QTRY_VERIFY(driver.done());
      QTRY_VERIFY(world.logged(QStringLiteral("⚠️ Connection cancelled: no password for wallet Locked")));
    }
    // A wrong password: the box, and the file untouched.
    {
      BoxSeen seen;
      ModalDriver driver;
      driver.then(password_given(QStringLiteral("bad")), "QDialog").then(answer(seen, QStringLiteral("OK")), "QMessageBox");
      connect->click();
      QTRY_VERIFY(driver.done());
      QCOMPARE(seen.text, QStringLiteral("Wrong password."));
      QTRY_VERIFY(world.logged(QStringLiteral("❌ Wallet password for Locked refused")));
    }
    // The button can stay pressed in, so a refused password must not leave it looking as if a
    // connection existed.
    QVERIFY(!connect->isChecked());
    QCOMPARE(world.read(QStringLiteral("Locked.json")), before);
  }

  // Export writes the command line's format after the warning, and asks for
  // the password of a protected wallet.
  void export_key_file_after_warning() {
    const velk::Keypair kp = test_keypair(25);
    WalletWorld world;
    world.put(QStringLiteral("Out.json"), imported_record(kp.pubkey().to_base58(), {kp.secret().data(), 64}, "Out"));
    velk::set_wallet_password("Out.json", "pw", velk::MIN_KDF_COST);
    world.set_pointer(QStringLiteral("Out.json"));
    SolanaVelkMiner& w = world.open();
    const QString path = world.app_dir() + QStringLiteral("/exported.json");
    BoxSeen warning;
    ModalDriver driver;
    // The order is part of the test: the warning comes first, then the password, and the file
    // dialog last. No path is asked for until the export has been agreed to and the wallet opened.
    driver.then(answer(warning, QStringLiteral("Yes")), "QMessageBox")
        .then(password_given(QStringLiteral("pw")), "QDialog")
        .then(
            [&](QWidget* d) {
              auto* picker = qobject_cast<QFileDialog*>(d);
              QVERIFY(picker);
              picker->selectFile(path);
              static_cast<QDialog*>(picker)->accept();
            },
            "QFileDialog");
    velk_test::part<QAction>(w, "act_export_key_file")->trigger();
    QTRY_VERIFY(driver.done());
    QVERIFY(warning.text.startsWith(QStringLiteral("Anyone who has this file controls the funds of wallet Out.")));
    // Pressing Enter without reading the warning must not export the key.
    QCOMPARE(warning.default_button, QStringLiteral("No"));
    // The file may appear after the file dialog has closed, so the test waits for it before
    // looking at its mode and content.
    QTRY_VERIFY(QFile::exists(path));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask removes the file type from st_mode and keeps the permission and special bits. 0600
    // means that the owner can read and write the file and nobody else has access.
    QCOMPARE(st.st_mode & 07777, 0600u);
    // Reading the file back proves that it holds the right key. The comparison of the text further
    // down also fixes its exact layout.
    QCOMPARE(velk::read_key_file(path.toStdString()).pubkey(), kp.pubkey());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLatin1(f.readAll()), QString::fromStdString(velk::key_file_text(kp)));
  }
};

QTEST_MAIN(TestWalletKeys)
#include "test_wallet_keys.moc"
