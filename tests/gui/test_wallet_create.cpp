// Creating a wallet from the window, as a user does it.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

#include "support/panels.h"
#include "core/mnemonic/bip39.h"
#include "core/mnemonic/solana_derivation.h"
#include "support/gui_support.h"
#include "support/wallet_world.h"
#include "wallet/secret_text.h"

using velk_test::find_button;
using velk_test::ModalDriver;
using namespace wallet_test;

namespace {

// Answers the name prompt: types `name` and presses OK, or presses Cancel.
ModalDriver::Action answer_name(const QString& name, bool ok = true) {
  // The action holds copies of name and ok, because it runs when the prompt appears, long after
  // answer_name has returned.
  return [name, ok](QWidget* modal) {
    auto* edit = modal->findChild<QLineEdit*>();
    // Real key events go through the edit as a user's would. An empty name sends no keys, so the
    // prompt is answered as it opened. A modal without a line edit skips this step and still gets
    // its button pressed.
    if (edit) QTest::keyClicks(edit, name);
    // Cancel is pressed after the name has been typed, so a cancelled prompt holds a name that
    // must be thrown away.
    QAbstractButton* b = find_button(modal, ok ? QStringLiteral("OK") : QStringLiteral("Cancel"));
    if (b) click_later(b);
  };
}

// A step that needs nothing but a button. Other steps also call the result directly on their
// modal, as in press("OK")(m), after they have read what they need from it.
ModalDriver::Action press(const QString& text) {
  return [text](QWidget* modal) {
    if (QAbstractButton* b = find_button(modal, text)) click_later(b);
  };
}

// The length counts QChar units, the same unit as QString::size(), so masked(text.size()) is the
// expected mask of a one-line text. masked(3) is three U+2022 bullets.
QString masked(int n) { return QString(n, QChar(0x2022)); }

}  // namespace

// QtTest runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name without that ending. The tests that open a window build their own
// WalletWorld and queue the answers in a ModalDriver before they trigger the action, because the
// action does not return until its dialogs have been answered.
class TestWalletCreate : public QObject {
  Q_OBJECT

 private slots:
  void cancelled_or_blank_name_writes_nothing_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("ok");
    // This row types a usable name, so the Cancel button alone must account for nothing being
    // written. The other two rows press OK and leave the refusal to the name.
    QTest::newRow("cancel") << QStringLiteral("Named") << false;
    // Three spaces are not an empty string: this row passes only if the name is trimmed before it
    // is checked.
    QTest::newRow("blank") << QStringLiteral("   ") << true;
    QTest::newRow("empty") << QString() << true;
  }
  // The test starts with one wallet that is already active. That makes two failures visible: a
  // file added in spite of the refusal, and a selection that moved although no wallet was made.
  void cancelled_or_blank_name_writes_nothing() {
    QFETCH(QString, typed);
    QFETCH(bool, ok);
    WalletWorld world;
    const velk::Keypair kp = test_keypair(7);
    // The file and the pointer are put in place before open(), so the window starts with Old.json
    // as its current wallet.
    world.put(QStringLiteral("Old.json"), created_record(kp, "old words", "Old"));
    world.set_pointer(QStringLiteral("Old.json"));
    SolanaVelkMiner& w = world.open();
    // Taken after open() and compared at the end, so the check is about change and does not depend
    // on how the line is worded.
    const QString address_before = world.address_line();

    ModalDriver driver;
    driver.then(answer_name(typed, ok), "QInputDialog");
    // Called directly and not through the button, because the test needs the returned bool: false
    // means that no wallet was made.
    QVERIFY(!w.wallet_panel()._create_new_wallet());
    QVERIFY(driver.done());
    // Exactly one title shows that the refusal ends the flow at once, with no error box and no
    // second prompt after it.
    QCOMPARE(driver.titles(), QStringList{QStringLiteral("New Wallet")});

    QCOMPARE(world.wallet_files(), QStringList{QStringLiteral("Old.json")});
    QCOMPARE(world.pointer(), std::optional<QString>(QStringLiteral("Old.json")));
    QCOMPARE(world.entries().size(), 1);
    QCOMPARE(world.current_file(), QStringLiteral("Old.json"));
    QCOMPARE(world.address_line(), address_before);
    // QTRY_VERIFY runs the event loop while it waits, so the line may reach the log after the call
    // has returned.
    QTRY_VERIFY(world.logged(QStringLiteral("⚠️ Wallet creation cancelled (no name provided)")));
  }

  void prompt_has_its_title_label_and_no_help_button() {
    WalletWorld world;
    SolanaVelkMiner& w = world.open();
    QString label;
    // Starts as true, the value that the last check rejects, so the test cannot pass on a value
    // that was never read from the dialog.
    bool help = true;
    ModalDriver driver;
    driver.then(
        [&](QWidget* modal) {
          auto* dlg = qobject_cast<QInputDialog*>(modal);
          label = dlg->labelText();
          help = dlg->windowFlags().testFlag(Qt::WindowContextHelpButtonHint);
          // Rejecting the prompt ends the flow as Cancel does, so click() below can return.
          dlg->reject();
        },
        "QInputDialog");
    // click() runs the connected slot before it returns, so label and help have been filled by the
    // time they are compared.
    velk_test::part<QPushButton>(w, "btn_new_wallet")->click();
    QVERIFY(driver.done());
    QCOMPARE(label, QStringLiteral("Enter a name for this wallet:"));
    QVERIFY(!help);
  }

  // The whole road with a name holding a space, and the dialog's two boxes.
  void created_wallet_is_written_selected_and_shown_once_masked() {
    WalletWorld world;
    SolanaVelkMiner& w = world.open();
    // A known text on the clipboard first, so that a Copy button that did nothing would leave
    // "before" there and fail the comparison.
    QApplication::clipboard()->setText(QStringLiteral("before"));

    // The steps only record, and the comparisons come after the dialogs have closed. A failed
    // QCOMPARE inside a lambda would return from that lambda alone and leave the dialog
    // unanswered. Most expected values are also unknown until the written file has been read,
    // since the phrase is generated during the test.
    struct Seen {
      QString title, phrase_masked, key_masked, phrase_toggle, key_toggle;
      QString phrase_plain, phrase_toggle_shown, key_still_masked;
      QString key_plain, key_toggle_shown, phrase_masked_again;
      QString clip_after_phrase_copy, clip_after_key_copy;
      QStringList labels;
      bool list_ready = false;
      QString address_while_open, pointer_while_open;
    } seen;
    // One entry for each message box, as "title|text", in the order the boxes came up.
    QStringList infos;

    // Both helpers look the widget up by object name on each call, so the steps keep no widget
    // pointers between them.
    auto box = [](QWidget* d, const char* name) { return d->findChild<QTextEdit*>(QString::fromUtf8(name)); };
    auto button = [](QWidget* d, const char* name) { return d->findChild<QPushButton*>(QString::fromUtf8(name)); };
    // Each Copy button answers with a box: noted, then OK.
    auto note_copied = [&](QWidget* m) {
      infos << m->windowTitle() + QStringLiteral("|") + box_text(m);
      press(QStringLiteral("OK"))(m);
    };

    // The steps run in the order they are queued. The wallet dialog takes three of them, because
    // each Copy button puts a message box on top of it, and the dialog is the active modal again
    // once that box is closed.
    ModalDriver driver;
    driver.then(answer_name(QStringLiteral("My Wallet")), "QInputDialog")
        .then(
            [&](QWidget* d) {
              seen.title = d->windowTitle();
              for (auto* l : d->findChildren<QLabel*>()) seen.labels << l->text();
              seen.phrase_masked = box(d, "phrase_box")->toPlainText();
              seen.key_masked = box(d, "key_box")->toPlainText();
              seen.phrase_toggle = button(d, "phrase_toggle")->text();
              seen.key_toggle = button(d, "key_toggle")->text();
              // Read while the dialog is still open. This proves that the new wallet was listed
              // and selected before the secrets were shown, and not after Close.
              seen.list_ready = world.current_file() == QStringLiteral("My_Wallet.json");
              seen.address_while_open = world.address_line();
              seen.pointer_while_open = world.pointer().value_or(QString());
              // The copy is made before Show has been pressed, so the clipboard must receive the
              // words themselves and not the bullets on screen.
              click_later(find_button(d, QStringLiteral("Copy Recovery Phrase")));  // while masked
            },
            "QDialog")
        .then(note_copied, "QMessageBox")
        .then(
            [&](QWidget* d) {
              // Read in the step after the message box, when the first copy is complete and the
              // second has not yet replaced it.
              seen.clip_after_phrase_copy = QApplication::clipboard()->text();
              // A direct click() toggles the box before the next line reads it, so one step can go
              // through several states.
              button(d, "phrase_toggle")->click();
              seen.phrase_plain = box(d, "phrase_box")->toPlainText();
              seen.phrase_toggle_shown = button(d, "phrase_toggle")->text();
              // Read while the phrase is visible, which is the moment when a toggle shared by both
              // boxes would show up.
              seen.key_still_masked = box(d, "key_box")->toPlainText();
              button(d, "key_toggle")->click();
              seen.key_plain = box(d, "key_box")->toPlainText();
              seen.key_toggle_shown = button(d, "key_toggle")->text();
              // The second press hides the phrase again while the key stays visible, so the key is
              // copied from the opposite state to the phrase.
              button(d, "phrase_toggle")->click();
              seen.phrase_masked_again = box(d, "phrase_box")->toPlainText();
              click_later(find_button(d, QStringLiteral("Copy Private Key")));
            },
            "QDialog")
        .then(note_copied, "QMessageBox")
        .then(
            [&](QWidget* d) {
              seen.clip_after_key_copy = QApplication::clipboard()->text();
              // Close ends the dialog, and only then does _create_new_wallet() return.
              press(QStringLiteral("Close"))(d);
            },
            "QDialog");
    QVERIFY(w.wallet_panel()._create_new_wallet());
    QVERIFY(driver.done());

    // The file: five members in order, the phrase's own keypair.
    QCOMPARE(world.wallet_files(), QStringList{QStringLiteral("My_Wallet.json")});
    // The raw bytes are needed beside the parsed record: QJsonObject keeps its keys sorted, so the
    // order in the file can be seen only in the text.
    const QByteArray text = world.read(QStringLiteral("My_Wallet.json"));
    const QJsonObject rec = world.record(QStringLiteral("My_Wallet.json"));
    QCOMPARE(rec.keys().size(), 5);
    // The quotes belong to the search text, so a key is not found inside a longer word. indexOf
    // gives -1 for a missing key. Testing pk against 0 is enough, because the strict chain after
    // it forces each later position to be larger still.
    const int pk = text.indexOf("\"public_key\""), so = text.indexOf("\"solana\""), mn = text.indexOf("\"mnemonic\""),
              dp = text.indexOf("\"derivation_path\""), nm = text.indexOf("\"name\"");
    QVERIFY(pk >= 0 && pk < so && so < mn && mn < dp && dp < nm);
    // The record keeps the name with its space, while the file name has an underscore in its
    // place: "My Wallet" is stored in My_Wallet.json.
    QCOMPARE(rec.value("name").toString(), QStringLiteral("My Wallet"));
    QCOMPARE(rec.value("derivation_path").toString(), QStringLiteral("m/44'/501'/0'/0'"));
    const std::string phrase = rec.value("mnemonic").toString().toStdString();
    const velk::Wordlist words =
        velk::Wordlist::load(std::string(VELK_SOURCE_DIR) + "/resources/wordlist/english.txt");
    QVERIFY(velk::validate_mnemonic(phrase, words));
    // Twenty-four words have 23 single spaces between them.
    QCOMPARE(static_cast<int>(std::count(phrase.begin(), phrase.end(), ' ')), 23);
    // The keypair is derived again from the stored phrase. Comparing the address and the 64 bytes
    // with it proves that the phrase in the file really restores the key in the same file.
    const velk::Keypair kp = velk::keypair_from_mnemonic(phrase);
    const QString address = QString::fromStdString(kp.pubkey().to_base58());
    QCOMPARE(rec.value("public_key").toString(), address);
    const QJsonArray solana = rec.value("solana").toArray();
    QCOMPARE(solana.size(), 64);
    // Builds the text that the key box should hold, with a comma and a space between the numbers.
    // The bytes 7, 0 and 255 would give "[7, 0, 255]".
    QStringList numbers;
    for (int i = 0; i < 64; ++i) {
      QCOMPARE(solana[i].toInt(), static_cast<int>(kp.secret()[i]));
      numbers << QString::number(kp.secret()[i]);
    }
    const QString key_text = QStringLiteral("[") + numbers.join(QStringLiteral(", ")) + QStringLiteral("]");

    // Active, current and shown before the dialog opened.
    QCOMPARE(world.pointer(), std::optional<QString>(QStringLiteral("My_Wallet.json")));
    // The values seen by the open dialog can be judged only now that the file has supplied the
    // address and the phrase.
    QVERIFY(seen.list_ready);
    QCOMPARE(seen.pointer_while_open, QStringLiteral("My_Wallet.json"));
    QCOMPARE(seen.address_while_open, QStringLiteral("Wallet Address: ") + address);
    // Each entry pairs the name shown in the list with the file behind it, and the two differ here
    // because of the space.
    QCOMPARE(world.entries(), (QList<QPair<QString, QString>>{{QStringLiteral("My Wallet"), QStringLiteral("My_Wallet.json")}}));
    QVERIFY(velk_test::part<QPushButton>(w, "copy_address_btn")->isEnabled());

    // The dialog.
    QCOMPARE(seen.title, QStringLiteral("New Wallet Created"));
    QVERIFY(seen.labels.contains(QStringLiteral("Recovery Phrase (24 words):")));
    QVERIFY(seen.labels.contains(QStringLiteral("Private Key (64-byte array):")));
    const QString phrase_q = QString::fromStdString(phrase);
    QCOMPARE(seen.phrase_masked, masked(phrase_q.size()));
    // The mask has one bullet for each character, brackets, commas and spaces included. The text
    // "[7, 0, 255]" would be hidden by 11 bullets.
    QCOMPARE(seen.key_masked, masked(key_text.size()));
    QCOMPARE(seen.phrase_toggle, QStringLiteral("👁 Show"));
    QCOMPARE(seen.key_toggle, QStringLiteral("👁 Show"));
    // This is the copy made while the box was masked.
    QCOMPARE(seen.clip_after_phrase_copy, phrase_q);
    QCOMPARE(seen.phrase_plain, phrase_q);
    QCOMPARE(seen.phrase_toggle_shown, QStringLiteral("🙈 Hide"));
    QCOMPARE(seen.key_still_masked, masked(key_text.size()));  // the boxes are independent
    QCOMPARE(seen.key_plain, key_text);
    QCOMPARE(seen.key_toggle_shown, QStringLiteral("🙈 Hide"));
    QCOMPARE(seen.phrase_masked_again, masked(phrase_q.size()));
    QCOMPARE(seen.clip_after_key_copy, key_text);
    QCOMPARE(infos, (QStringList{QStringLiteral("Copied|Recovery phrase copied to clipboard."),
                                 QStringLiteral("Copied|Private key copied to clipboard.")}));

    // Log lines in order, and no secret among them.
    QTRY_VERIFY(world.logged(QStringLiteral("✅ New wallet created and saved as My_Wallet")));
    const int loaded = world.log_index(QStringLiteral("✅ Loaded wallet My Wallet"));
    // Each search starts just after the previous hit, so the three lines must follow one another.
    // An older line of the same text cannot stand in for a later one.
    const int switched = world.log_index(QStringLiteral("✅ Active wallet switched to My Wallet"), loaded + 1);
    const int created = world.log_index(QStringLiteral("✅ New wallet created and saved as My_Wallet"), switched + 1);
    QVERIFY2(loaded >= 0 && switched > loaded && created > switched, qPrintable(world.logs().join('\n')));
    const QString all = world.logs().join('\n');
    // Fields 0 to 3 are the first four words, so a log line that held just the start of the phrase
    // would be caught too.
    QVERIFY(!all.contains(phrase_q.section(' ', 0, 3)));
    // Twenty characters cover at least the first four numbers, even when each has three digits:
    // "[255, 255, 255, 255," is exactly 20 long.
    QVERIFY(!all.contains(key_text.left(20)));
  }

  // Punctuation gives "Wallet"; the same name again gets the next counter and
  // is still the one made active and current.
  void same_name_twice_gets_a_counter_and_the_new_one_is_active_data() {
    QTest::addColumn<QString>("typed");
    // Three forms of one name are kept apart: what is typed, what the record and the list show,
    // and the stem of the file name.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stem");
    QTest::newRow("punctuation") << QStringLiteral("!!!") << QStringLiteral("Wallet") << QStringLiteral("Wallet");
    QTest::newRow("plain") << QStringLiteral("Main") << QStringLiteral("Main") << QStringLiteral("Main");
    // The outer spaces are dropped from both results. The inner one stays in the name and becomes
    // an underscore in the file, so the second round must give Cold_Store_1.json.
    QTest::newRow("space") << QStringLiteral("  Cold Store ") << QStringLiteral("Cold Store")
                           << QStringLiteral("Cold_Store");
  }
  void same_name_twice_gets_a_counter_and_the_new_one_is_active() {
    QFETCH(QString, typed);
    QFETCH(QString, name);
    QFETCH(QString, stem);
    WalletWorld world;
    SolanaVelkMiner& w = world.open();
    // Both rounds use the same window, so the second meets the file of the first. The driver is
    // new each time because its steps are used up by one creation.
    for (int round = 0; round < 2; ++round) {
      ModalDriver driver;
      driver.then(answer_name(typed), "QInputDialog").then(press(QStringLiteral("Close")), "QDialog");
      velk_test::part<QPushButton>(w, "btn_new_wallet")->click();
      QVERIFY(driver.done());
    }
    const QString first = stem + QStringLiteral(".json");
    // The first wallet keeps the bare stem and the second adds "_1": Main.json, then Main_1.json.
    const QString second = stem + QStringLiteral("_1.json");
    QCOMPARE(world.wallet_files().size(), 2);
    QVERIFY(world.exists(first));
    QVERIFY(world.exists(second));
    QCOMPARE(world.record(first).value("name").toString(), name);
    // The counter belongs to the file name only. Both records carry the same name, so the list
    // shows two equal texts that differ just in the file behind them.
    QCOMPARE(world.record(second).value("name").toString(), name);
    QCOMPARE(world.pointer(), std::optional<QString>(second));
    QCOMPARE(world.current_file(), second);
    QCOMPARE(world.current_text(), name);
    QCOMPARE(world.entries().size(), 2);
    for (const auto& e : world.entries()) QCOMPARE(e.first, name);
    // The names are equal and cannot tell which wallet is shown, so the address is compared with
    // the one in the second file.
    QCOMPARE(world.address_line(),
             QStringLiteral("Wallet Address: ") + world.record(second).value("public_key").toString());
    // The same name must not lead to the same key: each creation generates a phrase of its own.
    QVERIFY(world.record(first).value("public_key") != world.record(second).value("public_key"));
    // The log names the file's stem with its counter, for example Main_1, and not the name that
    // was typed.
    QTRY_VERIFY(world.logged(QStringLiteral("✅ New wallet created and saved as ") + stem + QStringLiteral("_1")));
  }

  // The pointer's own name, in any case, is taken: the wallet gets a counter,
  // so the pointer written after it cannot replace it.
  void name_of_the_pointer_gets_a_counter_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("file");
    QTest::newRow("active_wallet") << QStringLiteral("active_wallet") << QStringLiteral("active_wallet_1.json");
    // The space turns into an underscore first, and Active_Wallet then equals the pointer's name
    // when case is ignored. That is why this row needs the counter, while the same name in the
    // import test does not.
    QTest::newRow("Active Wallet") << QStringLiteral("Active Wallet") << QStringLiteral("Active_Wallet_1.json");
    QTest::newRow("ACTIVE_WALLET") << QStringLiteral("ACTIVE_WALLET") << QStringLiteral("ACTIVE_WALLET_1.json");
  }
  void name_of_the_pointer_gets_a_counter() {
    QFETCH(QString, typed);
    QFETCH(QString, file);
    WalletWorld world;
    SolanaVelkMiner& w = world.open();
    ModalDriver driver;
    driver.then(answer_name(typed), "QInputDialog").then(press(QStringLiteral("Close")), "QDialog");
    QVERIFY(w.wallet_panel()._create_new_wallet());
    QVERIFY(driver.done());

    // The phrase is generated and cannot be known beforehand, so it is read back from the file.
    // The expected record is then built from the phrase, its derived keypair and the typed name,
    // which checks the rest of the file against it.
    const std::string phrase = world.record(file).value("mnemonic").toString().toStdString();
    const velk::Keypair kp = velk::keypair_from_mnemonic(phrase);
    expect_only_active_wallet(world, file, created_record(kp, phrase, typed.toStdString()),
                              QString::fromStdString(kp.pubkey().to_base58()));
    // A failed check inside a helper function returns from the helper alone. Without this line the
    // test would go on and wait for a log line after it had already failed.
    if (QTest::currentTestFailed()) return;
    // chopped(5) removes ".json", so active_wallet_1.json is expected in the log as
    // active_wallet_1.
    QTRY_VERIFY(world.logged(QStringLiteral("✅ New wallet created and saved as ") + file.chopped(5)));
  }

  void without_the_mnemonic_facility_nothing_is_written() {
    WalletWorld world;
    SolanaVelkMiner& w = world.open();
    // A copy of the settings is changed in one flag and put in place after the window has opened.
    // The flag must therefore be looked up when the wallet is created, not just at start-up.
    velk::AppConfig cfg = velk::config();
    cfg.has_bip = false;
    velk_test::ScopedConfig no_bip(cfg);

    QString title, text;
    // The only step is a message box: the refusal has to come before the name prompt, so the user
    // is not asked for a name that cannot be used.
    ModalDriver driver;
    driver.then(
        [&](QWidget* m) {
          title = m->windowTitle();
          text = box_text(m);
          press(QStringLiteral("OK"))(m);
        },
        "QMessageBox");
    QVERIFY(!w.wallet_panel()._create_new_wallet());
    QVERIFY(driver.done());
    QCOMPARE(title, QStringLiteral("Dependency required"));
    QVERIFY(text.contains(QStringLiteral("recovery phrase cannot be generated")));
    QVERIFY(world.wallet_files().isEmpty());
    // No pointer may be left behind either, since it would name a wallet that does not exist.
    QVERIFY(!world.pointer());
    QCOMPARE(world.address_line(), QStringLiteral("Wallet Address: -"));
    // Counting the matches, and not just looking for one, also fails if the refusal is logged
    // twice.
    QTRY_VERIFY(world.logs().filter(QStringLiteral("❌ Cannot create wallet")).size() == 1);
  }

  void mask_keeps_length_and_lines() {
    // A space is masked like a letter and only the line break stays. "ab c" gives four bullets and
    // "de" gives two, so the shape of the text is kept.
    QCOMPARE(_mask_multiline(QStringLiteral("ab c\nde")), masked(4) + QStringLiteral("\n") + masked(2));
    // Empty text stays empty, and the next case shows that a lone line break comes back without
    // any bullets around it.
    QCOMPARE(_mask_multiline(QString()), QString());
    QCOMPARE(_mask_multiline(QStringLiteral("\n")), QStringLiteral("\n"));
  }
};

// The macro supplies main() with the application object that widgets need. The .moc file is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestWalletCreate)
#include "test_wallet_create.moc"
