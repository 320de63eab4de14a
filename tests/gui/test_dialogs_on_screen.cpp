// Every dialog as it opens on screens of common sizes: within the screen's
// available area, the guide and the funding dialog at their opening sizes
// with their content scrolling, and dialog buttons without the style's
// standard icons (black on the dark buttons).
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

#include "support/panels.h"
#include "support/fake_screen.h"
#include "support/gui_support.h"
#include "support/wallet_world.h"

using velk_test::find_button;
using velk_test::ModalDriver;
using namespace wallet_test;

namespace {

// Desktop styles on X11 (and others) put standard icons on dialog buttons;
// the offscreen platform's theme does not, so ask for them as those do.
class IconButtonsStyle : public QProxyStyle {
 public:
  IconButtonsStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 1;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

// What one dialog looked like when it had opened.
struct Seen {
  QString title;
  QRect frame;
  QSize size;
  int body_scroll_range = -1;  // of the help dialogs' scrolling body; -1: none
  bool buttons_visible = true;
  QStringList buttons_with_icons;
};

Seen look_at(QWidget* dlg) {
  Seen s;
  s.title = dlg->windowTitle();
  s.frame = dlg->frameGeometry();
  s.size = dlg->size();
  if (auto* body = dlg->findChild<QScrollArea*>(QStringLiteral("dialog_body"), Qt::FindDirectChildrenOnly))
    s.body_scroll_range = body->verticalScrollBar()->maximum();
  for (QDialogButtonBox* box : dlg->findChildren<QDialogButtonBox*>()) {
    for (QAbstractButton* b : box->buttons()) {
      if (!b->icon().isNull()) s.buttons_with_icons << b->text();
      if (!dlg->rect().contains(QRect(b->mapTo(dlg, QPoint(0, 0)), b->size()))) s.buttons_visible = false;
    }
  }
  return s;
}

// A driver step that looks at the dialog, then acts on it from the event loop.
ModalDriver::Action look_then(QList<Seen>& seen, std::function<void(QWidget*)> act) {
  return [&seen, act](QWidget* dlg) {
    seen << look_at(dlg);
    act(dlg);
  };
}
std::function<void(QWidget*)> press(const char* button) {
  return [button](QWidget* dlg) { click_later(find_button(dlg, QString::fromUtf8(button))); };
}

}  // namespace

class TestDialogsOnScreen : public QObject {
  Q_OBJECT

  struct Opening {
    const char* name;
    std::function<void(SolanaVelkMiner&, ModalDriver&, QList<Seen>&)> run;
  };

  // Opens `opening` over the shown window (with an active wallet that has a
  // phrase) on a screen of `screen_size` with a 40 px task bar; false when the
  // window did not show or the dialogs did not go as scripted.
  static bool run_opening(QSize screen_size, const QString& opening, QList<Seen>& seen, QRect& area) {
    velk_test::FakeScreen screen(screen_size);
    area = screen.available();
    WalletWorld world;  // after the screen: the window goes first
    world.put(QStringLiteral("Main.json"), created_record(test_keypair(1), kTestPhrase, "Main"));
    world.set_pointer(QStringLiteral("Main.json"));
    SolanaVelkMiner& w = world.open();
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) return false;
    ModalDriver driver;
    for (const Opening& o : openings())
      if (opening == QLatin1String(o.name)) o.run(w, driver, seen);
    return driver.done();
  }

  static QList<Opening> openings() {
    return {
        {"guide", [](SolanaVelkMiner& w, ModalDriver& d, QList<Seen>& seen) {
           d.then(look_then(seen, press("Close")));
           velk_test::part<QAction>(w, "act_how_to_use")->trigger();
         }},
        {"fund-wallet topic", [](SolanaVelkMiner& w, ModalDriver& d, QList<Seen>& seen) {
           d.then(look_then(seen, [](QWidget* guide) {
              QMetaObject::invokeMethod(guide->findChildren<QToolButton*>().at(3), "click", Qt::QueuedConnection);
            }))
               .then(look_then(seen, press("Close")))
               .then(look_then(seen, press("Close")));
           velk_test::part<QAction>(w, "act_how_to_use")->trigger();
         }},
        {"terms", [](SolanaVelkMiner& w, ModalDriver& d, QList<Seen>& seen) {
           d.then(look_then(seen, press("Close")));
           velk_test::part<QAction>(w, "act_terms")->trigger();
         }},
        {"funding", [](SolanaVelkMiner& w, ModalDriver& d, QList<Seen>& seen) {
           d.then(look_then(seen, press("Close")));
           w.help_panel()._open_unfunded_dialog(QString::fromStdString(test_keypair(1).pubkey().to_base58()));
         }},
        {"import", [](SolanaVelkMiner& w, ModalDriver& d, QList<Seen>& seen) {
           d.then(look_then(seen, press("Cancel")), "QDialog");
           velk_test::part<QPushButton>(w, "btn_import_wallet")->click();
         }},
        {"create", [](SolanaVelkMiner& w, ModalDriver& d, QList<Seen>& seen) {
           d.then(look_then(seen, [](QWidget* prompt) {
              QTest::keyClicks(prompt->findChild<QLineEdit*>(), QStringLiteral("Fresh"));
              click_later(find_button(prompt, QStringLiteral("OK")));
            }))
               .then(look_then(seen, press("Close")));
           velk_test::part<QPushButton>(w, "btn_new_wallet")->click();
         }},
        {"recovery phrase", [](SolanaVelkMiner& w, ModalDriver& d, QList<Seen>& seen) {
           d.then(look_then(seen, press("Yes"))).then(look_then(seen, press("Close")));
           velk_test::part<QAction>(w, "act_show_mnemonic")->trigger();
         }},
        {"private key", [](SolanaVelkMiner& w, ModalDriver& d, QList<Seen>& seen) {
           d.then(look_then(seen, [](QWidget* warning) {
              warning->findChild<QCheckBox*>()->setChecked(true);
              click_later(find_button(warning, QStringLiteral("OK")));
            }))
               .then(look_then(seen, press("Close")));
           velk_test::part<QAction>(w, "act_show_private_key")->trigger();
         }},
        {"delete", [](SolanaVelkMiner& w, ModalDriver& d, QList<Seen>& seen) {
           d.then(look_then(seen, press("No")));
           velk_test::part<QPushButton>(w, "btn_delete_wallet")->click();
         }},
    };
  }

 private slots:
  void initTestCase() { QApplication::setStyle(new IconButtonsStyle); }

  void every_dialog_opens_on_the_screen_data() {
    QTest::addColumn<QSize>("screen_size");
    QTest::addColumn<QString>("opening");
    // A laptop and a netbook, each with a 40 px task bar.
    for (const QSize size : {QSize(1366, 768), QSize(1024, 600)})
      for (const Opening& o : openings())
        QTest::addRow("%dx%d %s", size.width(), size.height(), o.name) << size << QString::fromUtf8(o.name);
  }
  void every_dialog_opens_on_the_screen() {
    QFETCH(QSize, screen_size);
    QFETCH(QString, opening);
    QList<Seen> seen;
    QRect area;
    QVERIFY(run_opening(screen_size, opening, seen, area));
    QVERIFY(!seen.isEmpty());
    for (const Seen& s : seen) {
      const QString where = s.title + QStringLiteral(" at %1,%2 %3x%4")
                                          .arg(s.frame.x()).arg(s.frame.y()).arg(s.frame.width()).arg(s.frame.height());
      QVERIFY2(area.contains(s.frame), qPrintable(where));
      QVERIFY2(s.buttons_visible, qPrintable(where));
      QVERIFY2(s.buttons_with_icons.isEmpty(), qPrintable(where + ": " + s.buttons_with_icons.join(", ")));
    }
  }

  // On a 768-high screen the guide keeps its opening size; what does not fit
  // scrolls between the heading and the Close button.
  void guide_and_funding_scroll_at_their_opening_sizes_data() {
    QTest::addColumn<QString>("opening");
    QTest::addColumn<QSize>("size");
    QTest::newRow("guide") << QStringLiteral("guide") << QSize(760, 600);
  }
  void guide_and_funding_scroll_at_their_opening_sizes() {
    QFETCH(QString, opening);
    QFETCH(QSize, size);
    QList<Seen> seen;
    QRect area;
    QVERIFY(run_opening(QSize(1366, 768), opening, seen, area));
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].size, size);
    QVERIFY2(seen[0].body_scroll_range > 0, qPrintable(QString::number(seen[0].body_scroll_range)));
    QVERIFY(seen[0].buttons_visible);
  }

  // The funding dialog grows to its content, both codes in view, up to the
  // available height; only on a lower screen does its content scroll.
  void funding_grows_to_its_content_data() {
    QTest::addColumn<QSize>("screen_size");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("1920x1080") << QSize(1920, 1080) << false;
    QTest::newRow("1024x600") << QSize(1024, 600) << true;
  }
  void funding_grows_to_its_content() {
    QFETCH(QSize, screen_size);
    QFETCH(bool, scrolls);
    QList<Seen> seen;
    QRect area;
    QVERIFY(run_opening(screen_size, QStringLiteral("funding"), seen, area));
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen[0].size.width(), 640);
    QVERIFY2(area.contains(seen[0].frame), qPrintable(QString::number(seen[0].frame.height())));
    if (scrolls) {
      QCOMPARE(seen[0].frame.height(), area.height());
      QVERIFY(seen[0].body_scroll_range > 0);
    } else {
      QVERIFY2(seen[0].size.height() > 520, qPrintable(QString::number(seen[0].size.height())));
      QCOMPARE(seen[0].body_scroll_range, 0);
    }
    QVERIFY(seen[0].buttons_visible);
  }
};

QTEST_MAIN(TestDialogsOnScreen)
#include "test_dialogs_on_screen.moc"
