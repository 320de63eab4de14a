// Revealing the recovery phrase and the private key, as a user does it.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextEdit>
#include <QtTest>

#include <algorithm>
#include <cstdlib>

#include "support/panels.h"
#include "core/solana/keypair.h"
#include "core/util/bytes.h"
#include "support/gui_support.h"
#include "support/wallet_world.h"

using velk_test::find_button;
using velk_test::ModalDriver;
using namespace wallet_test;

namespace {

// Drives the reveal of a wallet's recovery phrase and private key through the window's own
// actions, and checks the dialogs, the clipboard and the log. A test writes its record files into
// a WalletWorld before open(), queues the answers on a ModalDriver, and only then triggers the
// action. That order matters: the dialogs come up while trigger() runs, and the queued steps must
// be there to answer them. The steps copy what they see into locals, which are compared after
// driver.done() has confirmed that the queue was used up.
const std::string& kPhrase = kTestPhrase;

// One bullet per UTF-16 unit, so masked(3) is three bullets and the length of the hidden text
// still shows.
QString masked(int n) { return QString(n, QChar(0x2022)); }

// Decimal bytes joined by a comma and a space: the bytes 1, 2, 255 give "[1, 2, 255]", and an
// empty view gives "[]".
QString array_text(velk::ByteView bytes) {
  QStringList n;
  for (auto b : bytes) n << QString::number(b);
  return QStringLiteral("[") + n.join(QStringLiteral(", ")) + QStringLiteral("]");
}

// What the private key dialog showed.
struct KeyDialogSeen {
  QString title;
  // Labels and texts are gathered in findChildren order and compared as whole lists, so a missing,
  // extra or reordered form fails the test.
  QStringList labels;
  QStringList texts;
  // Read when the key dialog is handled for the second time, after the "Copied" box has been
  // answered.
  QString clip_after_copy;
  QSize size;
};

// The check box's indicator as painted: the largest difference of any of its
// pixels from the colour around the box, and the colour at its middle.
struct Indicator {
  // A difference in a single colour channel, so it ranges from 0 (the box cannot be told from its
  // surroundings) to 255.
  int contrast = 0;
  QColor middle;
};
// Renders the box off screen and measures the pixels of its indicator, so the result depends on
// what the style really paints and not on the properties set.
Indicator painted_indicator(QCheckBox* box) {
  QStyleOptionButton opt;
  opt.initFrom(box);
  // initFrom() fills in the general widget state but not the check state, which has to be added by
  // hand.
  opt.state |= box->isChecked() ? QStyle::State_On : QStyle::State_Off;
  opt.text = box->text();
  // The style is asked where the indicator lies, so the measurement holds for whatever size and
  // margin it uses.
  const QRect r = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box);
  const QImage img = box->grab().toImage();
  // The reference colour is taken two pixels right of the indicator at half its height, outside
  // the rectangle scanned below.
  const QColor around = img.pixelColor(r.right() + 2, r.center().y());
  Indicator out;
  // QRect's right() and bottom() are the last pixels inside the rectangle, hence <= in both loops.
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = img.pixelColor(x, y);
      // The strongest channel counts, not the sum: around black, a pixel of (10, 120, 40) raises
      // the contrast to 120. Keeping the old value in the max makes it the peak over the whole
      // indicator.
      out.contrast = std::max({out.contrast, std::abs(c.red() - around.red()), std::abs(c.green() - around.green()),
                               std::abs(c.blue() - around.blue())});
    }
  out.middle = img.pixelColor(r.center());
  return out;
}

}  // namespace

// Qt Test calls a slot ending in _data first and then runs the slot of the same name once per row.
// Every test makes its own WalletWorld, so no wallet file is carried from one row to the next.
class TestWalletReveal : public QObject {
  Q_OBJECT

 private slots:
  // The two ways to decline, by button and by key, must end the same; the row's text is handed to
  // answer() as it stands.
  void declining_the_question_shows_nothing_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("No") << QStringLiteral("No");
    QTest::newRow("Escape") << QStringLiteral("Escape");
  }
  void declining_the_question_shows_nothing() {
    QFETCH(QString, button);
    WalletWorld world;
    world.put(QStringLiteral("w.json"), created_record(test_keypair(1), kPhrase, "W"));
    world.set_pointer(QStringLiteral("w.json"));
    SolanaVelkMiner& w = world.open();
    // Opening the window may log lines of its own, so the count is taken after open() and only
    // growth caused by the action would show.
    const int lines_before = world.logs().size();
    BoxSeen seen;
    ModalDriver driver;
    driver.then(answer(seen, button), "QMessageBox");
    velk_test::part<QAction>(w, "act_show_mnemonic")->trigger();
    QVERIFY(driver.done());
    // One handled dialog and no modal widget left over show together that nothing followed the
    // question.
    QCOMPARE(driver.handled(), 1);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(seen.title, QStringLiteral("Show Recovery Phrase"));
    QCOMPARE(seen.text, QStringLiteral("These secrets control your funds. Do NOT share or screenshot.\n\nReveal now?"));
    // With No as the default, pressing Enter on the question does not reveal anything.
    QCOMPARE(seen.default_button, QStringLiteral("No"));
    QCOMPARE(world.logs().size(), lines_before);
  }

  // The active wallet's phrase, else the legacy file's.
  void phrase_is_shown_masked_until_asked_data() {
    QTest::addColumn<bool>("legacy");
    QTest::newRow("active wallet") << false;
    QTest::newRow("legacy wallet.json") << true;
  }
  // The steps are the question (Yes), the phrase dialog (Copy), the "Copied" box (OK) and the
  // phrase dialog again (Show, then Close). The phrase dialog takes two steps because the "Copied"
  // box opens on top of it and has to be answered in between.
  void phrase_is_shown_masked_until_asked() {
    QFETCH(bool, legacy);
    WalletWorld world;
    if (legacy) {
      // No record and no pointer are written in this case, which leaves the legacy file as the one
      // source of a phrase.
      world.put_legacy(created_record(test_keypair(1), kPhrase, "Old"));
    } else {
      world.put(QStringLiteral("w.json"), created_record(test_keypair(1), kPhrase, "W"));
      world.set_pointer(QStringLiteral("w.json"));
    }
    SolanaVelkMiner& w = world.open();
    // A known starting value: had Copy done nothing, the clipboard would still say "before" and
    // the comparison with the phrase would fail.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    const QString phrase = QString::fromStdString(kPhrase);

    BoxSeen ask, copied;
    QString title, label, masked_text, plain_text, toggle_before, toggle_after, clip;
    QSize size;
    ModalDriver driver;
    driver.then(answer(ask, QStringLiteral("Yes")), "QMessageBox")
        .then(
            [&](QWidget* d) {
              title = d->windowTitle();
              size = d->size();
              label = d->findChild<QLabel*>()->text();
              masked_text = d->findChild<QTextEdit*>(QStringLiteral("secret_box"))->toPlainText();
              toggle_before = d->findChild<QPushButton*>(QStringLiteral("secret_toggle"))->text();
              // Copy brings up a message box that the next queued step answers, so the click is
              // left for later and this step can finish first.
              click_later(find_button(d, QStringLiteral("Copy")));  // while masked
            },
            "QDialog")
        .then(answer(copied, QStringLiteral("OK")), "QMessageBox")
        .then(
            [&](QWidget* d) {
              clip = QApplication::clipboard()->text();
              auto* toggle = d->findChild<QPushButton*>(QStringLiteral("secret_toggle"));
              // Toggling opens no dialog, so it can be clicked directly and its effect read in the
              // lines that follow.
              toggle->click();
              plain_text = d->findChild<QTextEdit*>(QStringLiteral("secret_box"))->toPlainText();
              toggle_after = toggle->text();
              click_later(find_button(d, QStringLiteral("Close")));
            },
            "QDialog");
    velk_test::part<QAction>(w, "act_show_mnemonic")->trigger();
    QVERIFY(driver.done());
    QCOMPARE(ask.default_button, QStringLiteral("No"));
    QCOMPARE(title, QStringLiteral("Recovery Phrase"));
    QCOMPARE(size, QSize(720, 360));
    QCOMPARE(label, QStringLiteral("Recovery Phrase (24 words):"));
    // The mask covers spaces as well as letters: a phrase of 150 characters must show 150 bullets.
    QCOMPARE(masked_text, masked(phrase.size()));
    QCOMPARE(toggle_before, QStringLiteral("👁 Show"));
    // Copy was pressed while the box showed bullets, so this proves that the phrase itself is
    // copied and not the visible text.
    QCOMPARE(clip, phrase);
    QCOMPARE(copied.title, QStringLiteral("Copied"));
    QCOMPARE(copied.text, QStringLiteral("Recovery Phrase (24 words) copied to clipboard."));
    QCOMPARE(plain_text, phrase);
    QCOMPARE(toggle_after, QStringLiteral("🙈 Hide"));
    // The lines are joined so that a hit in any one of them fails the check.
    QVERIFY(!world.logs().join('\n').contains(QStringLiteral("legal winner")));

    if (legacy) {
      // The private key never falls back to the legacy file.
      BoxSeen none;
      ModalDriver d2;
      // The first driver has used up its steps, so the second action gets a driver of its own. It
      // expects a single message box and no warning dialog.
      d2.then(answer(none, QStringLiteral("OK")), "QMessageBox");
      velk_test::part<QAction>(w, "act_show_private_key")->trigger();
      QVERIFY(d2.done());
      QCOMPARE(none.title, QStringLiteral("No Wallet"));
      QCOMPARE(none.text, QStringLiteral("No active wallet found."));
    }
  }

  void without_a_phrase_nothing_is_asked_data() {
    QTest::addColumn<int>("setup");
    // The number selects the branch that prepares the files. Setup 1 has no branch there, because
    // an empty world is just what it needs.
    QTest::newRow("imported wallet") << 0;
    QTest::newRow("no wallet at all") << 1;
    QTest::newRow("pointer without active") << 2;
  }
  // In all three setups the only dialog is the "No Recovery Phrase" box; the "Reveal now?"
  // question must not come first.
  void without_a_phrase_nothing_is_asked() {
    QFETCH(int, setup);
    WalletWorld world;
    if (setup == 0) {
      world.put(QStringLiteral("imp.json"), imported_record(test_keypair(1).pubkey().to_base58(), velk::Bytes(32, 1), "Imp"));
      world.set_pointer(QStringLiteral("imp.json"));
    } else if (setup == 2) {
      // The file is valid JSON but names no wallet, which is a read failure and not the same as
      // having no pointer file.
      world.put(QStringLiteral("active_wallet.json"), "{}");
      world.put_legacy(created_record(test_keypair(1), kPhrase, "Old"));  // not tried after the failure
    }
    SolanaVelkMiner& w = world.open();
    BoxSeen seen;
    ModalDriver driver;
    driver.then(answer(seen, QStringLiteral("OK")), "QMessageBox");
    velk_test::part<QAction>(w, "act_show_mnemonic")->trigger();
    QVERIFY(driver.done());
    QCOMPARE(driver.handled(), 1);
    QCOMPARE(seen.title, QStringLiteral("No Recovery Phrase"));
    QCOMPARE(seen.text,
             QStringLiteral("No recovery phrase found in wallet.json. Create a new wallet in this app to generate one."));
    // The log line may arrive after the dialog has closed, so the check is retried. Only setup 2
    // expects a line; for the other two the count of 0 matches at the first look.
    QTRY_COMPARE(world.logs().filter(QStringLiteral("❌ Failed to read wallet JSON: ")).size(), setup == 2 ? 1 : 0);
  }

  // OK is sampled after every change of the check box, by mouse and by code, and the samples are
  // compared as one list at the end.
  void ok_follows_the_acknowledgement_and_cancel_shows_nothing() {
    WalletWorld world;
    world.put(QStringLiteral("w.json"), created_record(test_keypair(1), kPhrase, "W"));
    world.set_pointer(QStringLiteral("w.json"));
    SolanaVelkMiner& w = world.open();
    const int lines_before = world.logs().size();
    QString title, text;
    QList<bool> ok_states;
    ModalDriver driver;
    driver.then(
        [&](QWidget* d) {
          title = d->windowTitle();
          text = d->findChild<QLabel*>()->text();
          auto* ack = d->findChild<QCheckBox*>();
          QAbstractButton* ok = qobject_cast<QDialogButtonBox*>(d->findChild<QDialogButtonBox*>())->button(QDialogButtonBox::Ok);
          ok_states << ok->isEnabled();
          // The click goes near the left edge, where the indicator is. The default position is the
          // widget's centre, which can miss the clickable part when the box is wider than its
          // text.
          QTest::mouseClick(ack, Qt::LeftButton, {}, QPoint(5, ack->height() / 2));
          ok_states << ok->isEnabled();
          QTest::mouseClick(ack, Qt::LeftButton, {}, QPoint(5, ack->height() / 2));
          ok_states << ok->isEnabled();
          // Setting the state from code must move OK too, so the button follows the box's state
          // and not the mouse click.
          ack->setChecked(true);
          ok_states << ok->isEnabled();
          ack->setChecked(false);
          ok_states << ok->isEnabled();
          ok->click();  // disabled: does nothing
          // The sixth entry is not a state of OK: it records that the dialog stayed open after the
          // click on the disabled button.
          ok_states << d->isVisible();
          click_later(find_button(d, QStringLiteral("Cancel")));
        },
        "QDialog");
    velk_test::part<QAction>(w, "act_show_private_key")->trigger();
    QVERIFY(driver.done());
    QCOMPARE(driver.handled(), 1);
    QCOMPARE(title, QStringLiteral("Show Private Key – Security Warning"));
    QCOMPARE(text, QStringLiteral("<b>Danger:</b> Your private key gives full control of your funds.<br>Reveal it only "
                                  "in a secure, private environment. Do not share or screenshot."));
    // Read in order: unticked at first, clicked on, clicked off, set on, set off, and then true
    // for the dialog still being visible.
    QCOMPARE(ok_states, (QList<bool>{false, true, false, true, false, true}));
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(world.logs().size(), lines_before);
  }

  // The box that keeps OK disabled can be seen on the black dialog, and ticked
  // looks different from unticked.
  void acknowledgement_box_is_visible_ticked_and_unticked() {
    WalletWorld world;
    world.put(QStringLiteral("w.json"), created_record(test_keypair(1), kPhrase, "W"));
    world.set_pointer(QStringLiteral("w.json"));
    SolanaVelkMiner& w = world.open();
    Indicator unticked, ticked;
    ModalDriver driver;
    driver.then(
        [&](QWidget* d) {
          auto* ack = d->findChild<QCheckBox*>();
          // Both measurements use the same box in the same dialog, so the tick is the only thing
          // changed between them.
          unticked = painted_indicator(ack);
          ack->setChecked(true);
          ticked = painted_indicator(ack);
          velk_test::maybe_shoot("reveal_warning.png");
          click_later(find_button(d, QStringLiteral("Cancel")));
        },
        "QDialog");
    velk_test::part<QAction>(w, "act_show_private_key")->trigger();
    QVERIFY(driver.done());
    // The measured value is the failure message, so a failing run tells how far it was from the
    // threshold.
    QVERIFY2(unticked.contrast >= 96, qPrintable(QString::number(unticked.contrast)));
    QVERIFY2(ticked.contrast >= 96, qPrintable(QString::number(ticked.contrast)));
    // This sums the three channels, unlike contrast, and can reach 765. Black against (40, 30, 26)
    // gives 96 and just passes.
    const int change = std::abs(ticked.middle.red() - unticked.middle.red()) +
                       std::abs(ticked.middle.green() - unticked.middle.green()) +
                       std::abs(ticked.middle.blue() - unticked.middle.blue());
    QVERIFY2(change >= 96, qPrintable(ticked.middle.name() + " vs " + unticked.middle.name()));
  }

  // "solana" of 64 bytes, and a record holding only "secret_key": the same three forms.
  void the_key_is_shown_in_three_forms_data() {
    // False writes a full created record; true writes a hand-made one whose "secret_key" is the
    // same 64 bytes in Base58. Both rows then share one set of expected values.
    QTest::addColumn<bool>("only_secret_key");
    QTest::newRow("solana array") << false;
    QTest::newRow("secret_key only") << true;
  }
  void the_key_is_shown_in_three_forms() {
    QFETCH(bool, only_secret_key);
    WalletWorld world;
    const velk::Keypair kp = test_keypair(9);
    const velk::ByteView secret(kp.secret().data(), kp.secret().size());
    if (only_secret_key)
      world.put(QStringLiteral("k.json"), QByteArray("{\"public_key\": \"x\", \"secret_key\": \"") +
                                              b58(secret).toUtf8() + QByteArray("\"}"));
    else
      world.put(QStringLiteral("k.json"), created_record(kp, kPhrase, "K"));
    world.set_pointer(QStringLiteral("k.json"));
    SolanaVelkMiner& w = world.open();
    QApplication::clipboard()->setText(QStringLiteral("before"));

    KeyDialogSeen seen;
    BoxSeen copied;
    ModalDriver driver;
    driver
        .then(
            [&](QWidget* d) {
              // OK is disabled until the box is ticked, so the tick has to come before the click.
              d->findChild<QCheckBox*>()->setChecked(true);
              click_later(d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
            },
            "QDialog")
        .then(
            [&](QWidget* d) {
              seen.title = d->windowTitle();
              seen.size = d->size();
              for (auto* l : d->findChildren<QLabel*>()) seen.labels << l->text();
              for (auto* t : d->findChildren<QTextEdit*>()) seen.texts << t->toPlainText();
              // The second "Copy" belongs to the hex form.
              QList<QAbstractButton*> copies;
              for (auto* b : d->findChildren<QPushButton*>())
                if (b->text() == QLatin1String("Copy")) copies << b;
              // The count guards copies[1]; with any other number of buttons no copy is started. A
              // failing QCOMPARE in here leaves only the lambda, and then skips the click below
              // it.
              if (copies.size() == 3) {
                QCOMPARE(copies[1]->width(), 80);
                click_later(copies[1]);
              }
            },
            "QDialog")
        .then(answer(copied, QStringLiteral("OK")), "QMessageBox")
        .then(
            [&](QWidget* d) {
              // By now the "Copied" box is closed and the key dialog is in front again, so the
              // clipboard holds the result of the copy.
              seen.clip_after_copy = QApplication::clipboard()->text();
              click_later(find_button(d, QStringLiteral("Close")));
            },
            "QDialog");
    velk_test::part<QAction>(w, "act_show_private_key")->trigger();
    QVERIFY(driver.done());
    QCOMPARE(seen.title, QStringLiteral("Private Key"));
    QCOMPARE(seen.size, QSize(700, 500));
    QCOMPARE(seen.labels, (QStringList{QStringLiteral("Private Key (Array of bytes):"), QStringLiteral("Private Key (Hex):"),
                                       QStringLiteral("Private Key (Base58 - Solana standard):")}));
    const QString hex = QString::fromStdString(velk::to_hex(secret));
    // Two hex digits per byte, so 64 bytes give 128 digits; a shorter secret would be noticed
    // here.
    QCOMPARE(hex.size(), 128);
    // The order matches the labels above: array, hex, Base58.
    QCOMPARE(seen.texts, (QStringList{array_text(secret), hex, b58(secret)}));
    QCOMPARE(seen.clip_after_copy, hex);
    QCOMPARE(copied.title, QStringLiteral("Copied"));
    QCOMPARE(copied.text, QStringLiteral("Private Key (Hex): copied to clipboard."));
    // Searching for the first 16 digits, which are 8 bytes, also catches a log line that holds
    // only the start of the hex key.
    QVERIFY(!world.logs().join('\n').contains(hex.left(16)));
  }

  void unusable_keys_say_so_data() {
    QTest::addColumn<QByteArray>("record");
    // Half of the 64 bytes that the reveal shows; a seed alone is not expanded into a full key.
    QTest::newRow("32-byte imported seed") << imported_record("x", velk::Bytes(32, 4), "Seed");
    // None of these four characters belongs to the Base58 alphabet, so the text cannot be decoded.
    QTest::newRow("bad secret_key text") << QByteArray("{\"secret_key\": \"0OIl\"}");
    // 62 repeats of "1, " and a last "1" make 63 elements, one short of a full key.
    QTest::newRow("63 bytes") << QByteArray("{\"solana\": [") + QByteArray("1, ").repeated(62) + QByteArray("1]}");
    QTest::newRow("no key at all") << QByteArray("{\"public_key\": \"x\"}");
  }
  // The message box is the first and only dialog, so an unusable record is refused before the
  // security warning asks for anything.
  void unusable_keys_say_so() {
    QFETCH(QByteArray, record);
    WalletWorld world;
    world.put(QStringLiteral("k.json"), record);
    world.set_pointer(QStringLiteral("k.json"));
    SolanaVelkMiner& w = world.open();
    BoxSeen seen;
    ModalDriver driver;
    driver.then(answer(seen, QStringLiteral("OK")), "QMessageBox");
    velk_test::part<QAction>(w, "act_show_private_key")->trigger();
    QVERIFY(driver.done());
    QCOMPARE(driver.handled(), 1);
    QCOMPARE(seen.title, QStringLiteral("Error"));
    QCOMPARE(seen.text, QStringLiteral("No private key found in wallet file."));
  }

  // A broken pointer is told apart from a wallet without a key: the same title, but a text that
  // carries the cause of the failure.
  void a_pointer_without_active_is_a_failure_of_the_reveal() {
    WalletWorld world;
    world.put(QStringLiteral("active_wallet.json"), "{}");
    SolanaVelkMiner& w = world.open();
    BoxSeen seen;
    ModalDriver driver;
    driver.then(answer(seen, QStringLiteral("OK")), "QMessageBox");
    velk_test::part<QAction>(w, "act_show_private_key")->trigger();
    QVERIFY(driver.done());
    QCOMPARE(seen.title, QStringLiteral("Error"));
    QVERIFY2(seen.text.startsWith(QStringLiteral("Failed to reveal private key:\n")), qPrintable(seen.text));
    // Some detail must follow the prefix, but its wording is left open.
    QVERIFY(seen.text.size() > QStringLiteral("Failed to reveal private key:\n").size());
    QTRY_COMPARE(world.logs().filter(QStringLiteral("❌ Failed to reveal private key: ")).size(), 1);
  }
};

// Supplies main() with a QApplication and runs the slots. The .moc include below is needed because
// a Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestWalletReveal)
#include "test_wallet_reveal.moc"
