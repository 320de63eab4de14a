// The funding dialog and its QR codes: the images decode back to the request
// and the address, the dialog with and without the QR encoder, Copy Address,
// the closing log line, and the road from the worker thread.
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest>

#include <thread>

#include "support/panels.h"
#include "core/config/config.h"
#include "core/pay/solana_pay.h"
#include "help/qr_pixmap.h"
#include "support/gui_support.h"
#include "support/window_test.h"

using velk_test::find_button;
using velk_test::left_border;
using velk_test::maybe_shoot;
using velk_test::ModalDriver;
using velk_test::qr_labels;
using velk_test::write_file;
using velk_test::zbar_decode;

namespace {

// This 44-character address is plain ASCII, and its length matters: the native-size test below
// expects it to need a version 4 symbol.
const QString kAddr = QStringLiteral("FundMeDemoAddressXyzAbcDefGhjKmnPqrStuVwxYza");
// The exact payment URI for kAddr and 0.1 SOL. Spaces in the label and the message are written as
// plus signs, so a change in that encoding shows up as a mismatch.
const QString kRequest = QStringLiteral(
    "solana:FundMeDemoAddressXyzAbcDefGhjKmnPqrStuVwxYza?amount=0.1&label=VELK+Miner&message=Fund+wallet");
// The line expected last in the log once the funding dialog has closed, whether or not an address
// or codes were shown.
const QString kClosingLine =
    QString::fromUtf8("ℹ️ Wallet needs a small SOL deposit before it can send transactions or create accounts.");

// Widgets of a layout in display order, nested layouts and scrolling bodies flattened.
QList<QWidget*> widgets_in_order(QLayout* layout) {
  QList<QWidget*> out;
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    // A scroll area without a body layout fails this test and is listed as a plain widget. Other
    // containers are not opened either, so their children do not appear in the result.
    if (auto* area = qobject_cast<QScrollArea*>(item->widget()); area && area->widget() && area->widget()->layout())
      out << widgets_in_order(area->widget()->layout());  // a scrolling body
    else if (item->widget()) out << item->widget();
    else if (item->layout()) out << widgets_in_order(item->layout());
  }
  return out;
}

QStringList label_texts(const QList<QWidget*>& widgets) {
  QStringList out;
  // Widgets that are not labels drop out, and a label holding a pixmap becomes "<qr>". One string
  // list can therefore check both the wording and the place of the codes among the texts.
  for (QWidget* w : widgets)
    if (auto* l = qobject_cast<QLabel*>(w)) out << (!l->pixmap(Qt::ReturnByValue).isNull() ? QStringLiteral("<qr>") : l->text());
  return out;
}

}  // namespace

// Each test queues its ModalDriver steps before it opens a dialog, because the opening call blocks
// in the dialog's own event loop. The steps copy what they see into locals, and the checks run
// after the dialog is gone.
class TestFunding : public velk_test::WindowTest {
  Q_OBJECT

 private:
  QStringList messages() const { return velk_test::log_messages(*w); }

 private slots:
  // Qt Test runs this before each test slot, so every test starts with a window of its own. A
  // failure here keeps the test slot from running.
  void init() {
    open_window(velk_test::startup_config());
    QVERIFY2(velk::config().has_qr, "libqrencode must be installed for these tests");
    w->show();
  }
  // Runs after a failed test too, so the next init() does not find the old window.
  void cleanup() { close_window(); }

  void request_and_address_codes_decode_back_at_their_sizes() {
    QCOMPARE(QString::fromStdString(velk::_solana_pay_uri(kAddr.toStdString(), 0.1)), kRequest);
    // The length decides the symbol version: 99 bytes are what makes the request need version 6 in
    // the next test.
    QCOMPARE(kRequest.size(), 99);

    struct Case {
      QString text;
      int side;
    };
    // The same address at several sides shows that the side changes the scale and not the content.
    // The request at 240 is the tightest case: 41 modules plus 4 of quiet zone leave about 5.3
    // pixels for each module.
    for (const Case& c : {Case{kRequest, 240}, Case{kAddr, 200}, Case{kAddr, 240}, Case{kAddr, velk::QR_DEFAULT_SIDE}}) {
      const auto pixmap = velk::_qr_pixmap_from_text(c.text, c.side);
      QVERIFY(pixmap && !pixmap->isNull());
      // The result has exactly the requested side, even where it is no multiple of the module
      // count, as with 200 pixels for 37 modules.
      QCOMPARE(pixmap->size(), QSize(c.side, c.side));
      QCOMPARE(zbar_decode(*pixmap), c.text);
    }
    QCOMPARE(velk::QR_DEFAULT_SIDE, 220);
    // Without a side argument the default applies.
    QCOMPARE(velk::_qr_pixmap_from_text(kAddr)->size(), QSize(220, 220));
  }

  void native_image_has_ten_pixel_modules_and_two_module_quiet_zone() {
    // Asked for its native side, the pixmap is the rendered image itself:
    // (modules + 2 * 2) * 10 pixels, so the side tells the version.
    struct Case {
      QString text;
      int version;
    };
    // These versions match byte mode at error correction level M: version 3 holds 42 bytes and
    // version 4 holds 62, so 44 need version 4; version 5 holds 84 and version 6 holds 106, so 99
    // need version 6.
    for (const Case& c : {Case{kAddr, 4}, Case{kRequest, 6}}) {
      // Each version adds four modules per side: version 4 has 17 + 16 = 33 and version 6 has 41.
      const int modules = 17 + 4 * c.version;
      // Gives 370 pixels for version 4 and 450 for version 6. Any other side would have the image
      // scaled, and the pixel positions below would no longer fall on module edges.
      const int side = (modules + 4) * 10;
      const QImage img = velk::_qr_pixmap_from_text(c.text, side)->toImage();
      QVERIFY(!img.hasAlphaChannel());
      // Walks the diagonal of the top-left quiet zone, two modules of ten pixels.
      for (int i = 0; i < 20; ++i) QCOMPARE(img.pixelColor(i, i), QColor(Qt::white));
      // Top-left finder pattern: a dark 7-module ring around a light ring.
      QCOMPARE(img.pixelColor(20, 20), QColor(Qt::black));
      // The finder covers pixels 20 to 89, so 89 is its last dark column and 90 the first of the
      // light separator.
      QCOMPARE(img.pixelColor(20 + 7 * 10 - 1, 20), QColor(Qt::black));
      QCOMPARE(img.pixelColor(20 + 7 * 10, 20), QColor(Qt::white));  // separator
      QCOMPARE(img.pixelColor(30, 30), QColor(Qt::white));
      // The bottom-right corner of a symbol sits inside the quiet zone only
      // when the module count is right.
      QCOMPARE(img.pixelColor(side - 21, 20), QColor(Qt::black));  // top-right finder's corner
      QCOMPARE(img.pixelColor(side - 20, 20), QColor(Qt::white));
      // Only pure black and white.
      for (int y = 0; y < side; y += 7)
        for (int x = 0; x < side; x += 7) {
          // The mask drops the alpha byte, leaving the colour alone. Stepping by 7 over 10-pixel
          // modules touches each module and reaches differing offsets inside them, so smoothed
          // edges would be noticed.
          const QRgb p = img.pixel(x, y) & 0xFFFFFF;
          QVERIFY(p == 0x000000 || p == 0xFFFFFF);
        }
    }
  }

  void no_code_for_empty_text_or_without_encoder() {
    // Checked while the encoder is still on, so the empty text is the sole reason for the missing
    // code.
    QVERIFY(!velk::_qr_pixmap_from_text(QString()).has_value());
    use_qr(false);
    QVERIFY(!velk::_qr_pixmap_from_text(kAddr).has_value());
  }

  void dialog_shows_address_both_codes_and_copies() {
    QApplication::clipboard()->clear();
    ModalDriver driver;
    QStringList labels;
    QSize size, qr1, qr2;
    QString decoded1, decoded2, edit_text, dialog_sheet, box_sheet;
    // The starting values here and below differ from the expected ones, so a step that never ran
    // cannot pass the checks.
    int cursor = -1;
    bool read_only = false, context_help = true, centred = false;
    QString box_title, box_text, clip;
    QColor close_border, dialog_bg;
    QMessageBox::Icon box_icon = QMessageBox::NoIcon;
    QWidget* box_parent = nullptr;
    QWidget* funding = nullptr;
    driver
        .then([&](QWidget* dlg) {
          size = dlg->size();
          dialog_sheet = dlg->styleSheet();
          context_help = dlg->windowFlags().testFlag(Qt::WindowContextHelpButtonHint);
          const QList<QWidget*> order = widgets_in_order(dlg->layout());
          labels = label_texts(order);
          auto* edit = dlg->findChild<QLineEdit*>();
          edit_text = edit->text();
          cursor = edit->cursorPosition();
          read_only = edit->isReadOnly();
          const QList<QLabel*> codes = qr_labels(dlg);
          // Guards the indexing. With any other number of codes the sizes and decoded texts stay
          // unset, and the comparisons after the dialog report it.
          if (codes.size() == 2) {
            qr1 = codes[0]->pixmap(Qt::ReturnByValue).size();
            qr2 = codes[1]->pixmap(Qt::ReturnByValue).size();
            decoded1 = zbar_decode(codes[0]->pixmap(Qt::ReturnByValue));
            decoded2 = zbar_decode(codes[1]->pixmap(Qt::ReturnByValue));
            centred = codes[0]->alignment() == Qt::AlignCenter && codes[1]->alignment() == Qt::AlignCenter;
          }
          box_sheet = dlg->findChild<QDialogButtonBox*>()->styleSheet();
          close_border = left_border(find_button(dlg, QStringLiteral("Close")));
          const QImage bg = dlg->grab().toImage();
          // A point two pixels in from the bottom-left corner, where the dialog's own background
          // is painted.
          dialog_bg = bg.pixelColor(2, bg.height() - 2);
          funding = dlg;
          maybe_shoot("funding.png");
          // Queued, so that the step returns first and the message box does not run its event loop
          // inside the driver.
          QMetaObject::invokeMethod(find_button(dlg, QStringLiteral("Copy Address")), "click", Qt::QueuedConnection);
        })
        .then(
            [&](QWidget* box) {
              auto* mb = qobject_cast<QMessageBox*>(box);
              box_title = mb->windowTitle();
              box_text = mb->text();
              box_icon = mb->icon();
              box_parent = mb->parentWidget();
              // Read while the box is still open: the copy has to happen before the box announces
              // it.
              clip = QApplication::clipboard()->text();
              mb->accept();
            },
            "QMessageBox")
        .then([&](QWidget* dlg) { find_button(dlg, QStringLiteral("Close"))->click(); }, "QDialog");
    emit w->show_unfunded_signal(kAddr);  // on the GUI thread: runs the dialog inside the emission
    // No waiting is needed, since the emission returns after the dialog has closed.
    QVERIFY(driver.done());

    QCOMPARE(driver.titles().at(0), QStringLiteral("Fund Your Wallet First"));
    // Grown to its content (both codes), cut to this screen's available height.
    QCOMPARE(size.width(), 640);
    // A lower bound rather than an exact height, because the available screen height limits the
    // result.
    QVERIFY(size.height() > 520);
    QVERIFY(!context_help);
    QCOMPARE(labels, (QStringList{QString::fromUtf8("Your wallet hasn’t been funded yet."),
                                  QStringLiteral("Please send a small amount of SOL (e.g., 0.1 SOL) to your wallet "
                                                 "address to activate it, then try connecting again."),
                                  QStringLiteral("Wallet Address:"), QStringLiteral("Scan to fund (Solana Pay):"),
                                  QStringLiteral("<qr>"), QStringLiteral("Or scan raw address:"),
                                  QStringLiteral("<qr>")}));
    QCOMPARE(edit_text, kAddr);
    // With the cursor at the start, a field too narrow for the address shows its beginning.
    QCOMPARE(cursor, 0);
    QVERIFY(read_only);
    QVERIFY(centred);
    QCOMPARE(box_title, QStringLiteral("Copied"));
    QCOMPARE(box_text, QStringLiteral("Wallet address copied to clipboard."));
    QCOMPARE(box_icon, QMessageBox::Information);
    // Just the pointer values are compared; neither widget is touched after the dialog has closed.
    QVERIFY(funding && box_parent == funding);
    QCOMPARE(clip, kAddr);
    QCOMPARE(qr1, QSize(240, 240));
    QCOMPARE(qr2, QSize(200, 200));
    QCOMPARE(decoded1, kRequest);
    QCOMPARE(decoded2, kAddr);
    QVERIFY(dialog_sheet.contains(QStringLiteral("#000000")));
    QVERIFY(dialog_sheet != w->styleSheet());
    QVERIFY(box_sheet.contains(QStringLiteral("QDialogButtonBox QPushButton")));
    QVERIFY(box_sheet.contains(QStringLiteral("#FF3333")));
    QCOMPARE(close_border, QColor(QStringLiteral("#FF3333")));
    QCOMPARE(dialog_bg, QColor(Qt::black));
    QCOMPARE(messages().last(), kClosingLine);
  }

  void dialog_without_encoder_shows_hint_and_no_codes() {
    use_qr(false);
    ModalDriver driver;
    // After the dialog closes this list is asked only whether it is empty; the labels in it are
    // not used again.
    QList<QLabel*> codes;
    QString hint_sheet, hint_text;
    bool hint_visible = false;
    QString edit_text;
    QStringList labels;
    QSize size;
    driver.then([&](QWidget* dlg) {
      size = dlg->size();
      codes = qr_labels(dlg);
      labels = label_texts(widgets_in_order(dlg->layout()));
      // The hint has no name to look up, so it is found by its grey text colour.
      for (QLabel* l : dlg->findChildren<QLabel*>())
        if (l->styleSheet().contains(QStringLiteral("#AAAAAA"))) {
          hint_sheet = l->styleSheet();
          hint_text = l->text();
          hint_visible = l->isVisible();
        }
      edit_text = dlg->findChild<QLineEdit*>()->text();
      maybe_shoot("funding_without_qr.png");
      find_button(dlg, QStringLiteral("Close"))->click();
    });
    // Passes the address directly, without a wallet file or the signal.
    w->help_panel()._open_unfunded_dialog(kAddr);
    QVERIFY(driver.done());
    QCOMPARE(size.width(), 640);
    QVERIFY(codes.isEmpty());
    QVERIFY(hint_visible);
    QVERIFY(hint_sheet.contains(QStringLiteral("12px")));
    QVERIFY(hint_text.contains(QStringLiteral("QR")));
    QCOMPARE(edit_text, kAddr);
    // The captions have to go together with the codes they introduce.
    QVERIFY(!labels.contains(QStringLiteral("Scan to fund (Solana Pay):")));
    QVERIFY(!labels.contains(QStringLiteral("Or scan raw address:")));
    QCOMPARE(messages().last(), kClosingLine);
  }

  void no_active_wallet_gives_empty_box_without_codes_or_hint() {
    ModalDriver driver;
    // "unset" tells an empty field apart from a step that never ran, as -1 does for the code
    // count.
    QString edit_text = QStringLiteral("unset");
    int code_count = -1;
    QStringList labels;
    driver.then([&](QWidget* dlg) {
      edit_text = dlg->findChild<QLineEdit*>()->text();
      code_count = qr_labels(dlg).size();
      labels = label_texts(widgets_in_order(dlg->layout()));
      find_button(dlg, QStringLiteral("Close"))->click();
    });
    w->help_panel()._show_unfunded_wallet_message();
    QVERIFY(driver.done());
    QCOMPARE(edit_text, QString());
    QCOMPARE(code_count, 0);
    // Three labels also rule out the encoder hint: the encoder is present, and it is the address
    // that is missing.
    QCOMPARE(labels.size(), 3);  // heading, text, "Wallet Address:"
    QCOMPARE(messages().last(), kClosingLine);
  }

  void unreadable_pointer_is_logged_and_gives_empty_address() {
    write_file(wallets_dir() + QStringLiteral("/active_wallet.json"), "{not json");
    ModalDriver driver;
    QString edit_text = QStringLiteral("unset");
    driver.then([&](QWidget* dlg) {
      edit_text = dlg->findChild<QLineEdit*>()->text();
      find_button(dlg, QStringLiteral("Close"))->click();
    });
    w->help_panel()._show_unfunded_wallet_message();
    QVERIFY(driver.done());
    QCOMPARE(edit_text, QString());
    const QStringList m = messages();
    // Makes the index size() - 2 below valid.
    QCOMPARE(m.size() >= 2, true);
    // The address is resolved before the dialog opens and the closing line follows it, so the
    // warning is the last but one.
    QVERIFY2(m[m.size() - 2].startsWith(QString::fromUtf8("⚠️ Could not resolve wallet address for funding popup: ")),
             qPrintable(m[m.size() - 2]));
    QCOMPARE(m.last(), kClosingLine);
  }

  void worker_thread_request_opens_dialog_later_on_gui_thread() {
    write_active_wallet(kAddr);
    ModalDriver driver;
    QString edit_text;
    bool on_gui_thread = false;
    driver.then([&](QWidget* dlg) {
      on_gui_thread = QThread::currentThread() == qApp->thread();
      edit_text = dlg->findChild<QLineEdit*>()->text();
      find_button(dlg, QStringLiteral("Close"))->click();
    });
    // The worker only reads the files and emits; it returns before any dialog exists.
    std::thread worker([this] { w->help_panel()._show_unfunded_wallet_message(); });
    // Joining blocks the GUI thread without processing events, so the queued request cannot open
    // the dialog yet. That makes the check on the next line dependable.
    worker.join();
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    // The wait runs the event loop, which delivers the request and runs the whole dialog inside
    // it.
    QTRY_VERIFY(driver.done());
    QVERIFY(on_gui_thread);
    QCOMPARE(edit_text, kAddr);
    // The driver is done once its step has run, which does not prove that the closing line is
    // already logged, so this is waited for.
    QTRY_COMPARE(messages().last(), kClosingLine);
  }
};

// Creates the application object and runs the private slots as tests. The .moc include after it is
// needed because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestFunding)
#include "test_funding.moc"
