// The main window as the constructor leaves it: texts, sizes, states, style,
// title bar, menus and centring; and the start-up's refusal of a bad mint.
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRubberBand>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "support/panels.h"
#include "app/startup.h"
#include "core/config/resources.h"
#include "support/gui_support.h"
#include "support/window_test.h"

namespace {

// Colour of a widget's own background as painted, sampled inside its border.
QColor painted_background(QWidget* w) {
  // grab() renders the widget with its style sheet applied. The sample sits at x = 4, half way
  // down: past the 1 px border, clear of the rounded corners and inside the 8 px padding of a
  // button, so neither frame nor text is hit.
  const QImage img = w->grab().toImage();
  return img.pixelColor(4, img.height() / 2);
}

// The texts a menu or menu bar presents for its entries, in order, as Qt
// tells assistive technology what is shown (shortcut markers resolved).
QStringList shown_texts(QWidget* menu) {
  QStringList out;
  // Asking the accessibility interface gives the text after Qt has resolved the '&' markers, which
  // QAction::text() would return raw.
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(menu);
  // A placeholder entry instead of an empty list makes the failed comparison name its cause.
  if (!iface) return {QStringLiteral("<no accessible interface>")};
  for (int i = 0; i < iface->childCount(); ++i) out << iface->child(i)->text(QAccessible::Name);
  return out;
}

// Returns an empty string for a row that has no label or whose label item is not a QLabel, so a
// wrong form fails the comparison instead of crashing.
QString form_label(QFormLayout* form, int row) {
  QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole);
  auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
  return label ? label->text() : QString();
}

}  // namespace

class TestMainWindow : public velk_test::WindowTest {
  Q_OBJECT

 private slots:
  void init() { open_window(); }
  void cleanup() { close_window(); }

  void frameless_top_level() {
    QVERIFY(w->isWindow());
    QCOMPARE(w->parentWidget(), nullptr);
    QCOMPARE(w->windowFlags(), Qt::WindowFlags(Qt::FramelessWindowHint | Qt::Window));
    QCOMPARE(w->default_w(), 750);
    QVERIFY(w->normal_geometry().isNull());
    QVERIFY(!w->windowIcon().isNull());
    QVERIFY(!w->isVisible());
  }

  void title_for_the_window_manager() {
    w->show();
    // windowHandle() is null until the native window has been created, which show() does.
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // What a task bar shows: the title of the window system's window.
    QCOMPARE(w->windowHandle()->title(), QStringLiteral("VELK Miner & Wallet"));
  }

  // Shown on screens of common sizes (a 40 px task bar at the bottom, or none):
  // 750 wide, as tall as it wants but no taller than the available area,
  // centred by its real size, its title bar on top and the log panel reachable.
  void opens_within_the_screen_centred_by_its_real_size_data() {
    QTest::addColumn<QSize>("screen_size");
    QTest::addColumn<int>("taskbar");
    QTest::newRow("1366x768, task bar") << QSize(1366, 768) << 40;
    QTest::newRow("1366x768, no task bar") << QSize(1366, 768) << 0;
    QTest::newRow("1920x1080, task bar") << QSize(1920, 1080) << 40;
  }
  void opens_within_the_screen_centred_by_its_real_size() {
    QFETCH(QSize, screen_size);
    QFETCH(int, taskbar);
    close_window();
    use_screen(screen_size, taskbar);
    open_window();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    const QRect avail = screen->available();

    QCOMPARE(w->width(), 750);
    QCOMPARE(w->height(), std::min(w->default_h(), avail.height()));
    QCOMPARE(w->geometry(), SolanaVelkMiner::centered_geometry(avail, w->size()));
    QVERIFY2(avail.contains(w->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                .arg(w->x()).arg(w->y()).arg(w->width()).arg(w->height())));
    QCOMPARE(velk_test::part<QFrame>(*w, "title_bar")->mapTo(w.get(), QPoint(0, 0)), QPoint(0, 0));

    // Every control, the log panel last, can be brought into view on the screen.
    QWidget* viewport = velk_test::part<QScrollArea>(*w, "content_scroll")->viewport();
    const QRect view(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
    QVERIFY(avail.contains(view));
    for (QWidget* control : {static_cast<QWidget*>(velk_test::part<QComboBox>(*w, "walletDropdown")), static_cast<QWidget*>(velk_test::part<QPushButton>(*w, "btn_set_fee")),
                             static_cast<QWidget*>(velk_test::part<QPushButton>(*w, "startBtn")), static_cast<QWidget*>(velk_test::part<QLabel>(*w, "shareStats")),
                             static_cast<QWidget*>(velk_test::part<QTextEdit>(*w, "logBox"))}) {
      // The whole widget (ensureWidgetVisible would stop at a text edit's cursor).
      const QRect r(control->mapTo(velk_test::part<QWidget>(*w, "content"), QPoint(0, 0)), control->size());
      velk_test::part<QScrollArea>(*w, "content_scroll")->ensureVisible(r.center().x(), r.center().y(), r.width() / 2 + 1, r.height() / 2 + 1);
      const QRect at(control->mapToGlobal(QPoint(0, 0)), control->size());
      QVERIFY2(view.contains(at), control->metaObject()->className());
    }
    // Centring again keeps the size.
    w->move(0, 0);
    w->center_on_screen();
    QCOMPARE(w->geometry(), SolanaVelkMiner::centered_geometry(avail, w->size()));
  }

  void opening_size_shows_every_control_and_eight_log_lines() {
    close_window();
    use_screen(QSize(1920, 1080));
    open_window();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QCOMPARE(w->height(), w->default_h());
    QCOMPARE(velk_test::part<QScrollArea>(*w, "content_scroll")->verticalScrollBar()->maximum(), 0);  // nothing to scroll
    QCOMPARE(velk_test::part<QScrollArea>(*w, "content_scroll")->horizontalScrollBar()->maximum(), 0);
    velk_test::part<QTextEdit>(*w, "logBox")->clear();
    for (int i = 0; i < SolanaVelkMiner::LOG_OPENING_LINES; ++i)
      w->log(QString::fromUtf8("✅ Line %1 of the log ⛏️ 🎉").arg(i + 1));
    QTRY_COMPARE(velk_test::part<QTextEdit>(*w, "logBox")->document()->blockCount(), SolanaVelkMiner::LOG_OPENING_LINES);
    QCOMPARE(velk_test::part<QTextEdit>(*w, "logBox")->verticalScrollBar()->maximum(), 0);  // all eight in view
  }

  void centring_rounds_toward_negative_infinity_data() {
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("larger area") << QRect(0, 0, 1280, 900) << QSize(750, 600) << QRect(265, 150, 750, 600);
    // The differences are 531 and 301; their halves 265.5 and 150.5 round down to 265 and 150.
    QTest::newRow("odd difference") << QRect(0, 0, 1281, 901) << QSize(750, 600) << QRect(265, 150, 750, 600);
    QTest::newRow("offset area") << QRect(100, 40, 1000, 700) << QSize(750, 600) << QRect(225, 90, 750, 600);
    // A window larger than the area hangs over equally on both sides: (700 - 750) / 2 = -25 and
    // (500 - 600) / 2 = -50.
    QTest::newRow("narrower and lower") << QRect(0, 0, 700, 500) << QSize(750, 600) << QRect(-25, -50, 750, 600);
    // This row separates the two ways of rounding: the difference is -1, which plain C++ integer
    // division would halve to 0, while rounding down gives -1.
    QTest::newRow("odd negative") << QRect(0, 0, 749, 599) << QSize(750, 600) << QRect(-1, -1, 750, 600);
    // The difference is -3 on both axes and its half rounds down to -2, so the corner lands at 10
    // - 2 = 8 and 20 - 2 = 18.
    QTest::newRow("odd negative offset") << QRect(10, 20, 747, 597) << QSize(750, 600) << QRect(8, 18, 750, 600);
  }
  void centring_rounds_toward_negative_infinity() {
    QFETCH(QRect, area);
    QFETCH(QSize, size);
    QFETCH(QRect, expected);
    QCOMPARE(SolanaVelkMiner::centered_geometry(area, size), expected);
  }

  void title_bar() {
    QCOMPARE(velk_test::part<QFrame>(*w, "title_bar")->height(), 40);
    QCOMPARE(velk_test::part<QFrame>(*w, "title_bar")->minimumHeight(), 40);
    QCOMPARE(velk_test::part<QFrame>(*w, "title_bar")->maximumHeight(), 40);
    QCOMPARE(velk_test::part<QFrame>(*w, "title_bar")->styleSheet(), QStringLiteral("background-color: #111111;"));
    auto* bar = qobject_cast<QHBoxLayout*>(velk_test::part<QFrame>(*w, "title_bar")->layout());
    QVERIFY(bar);
    QCOMPARE(bar->contentsMargins(), QMargins(8, 0, 8, 0));
    QCOMPARE(bar->spacing(), 10);
    // logo, stretch, title, stretch, three buttons
    QCOMPARE(bar->count(), 7);
    QCOMPARE(bar->itemAt(0)->widget(), velk_test::part<QLabel>(*w, "logo_label"));
    QCOMPARE(bar->stretch(1), 1);
    QCOMPARE(bar->itemAt(2)->widget(), velk_test::part<QLabel>(*w, "headerLabel"));
    QCOMPARE(bar->stretch(3), 1);
    QCOMPARE(bar->itemAt(4)->widget(), velk_test::part<QPushButton>(*w, "minBtn"));
    QCOMPARE(bar->itemAt(5)->widget(), velk_test::part<QPushButton>(*w, "maxBtn"));
    QCOMPARE(bar->itemAt(6)->widget(), velk_test::part<QPushButton>(*w, "closeBtn"));

    const QPixmap logo = velk_test::part<QLabel>(*w, "logo_label")->pixmap(Qt::ReturnByValue);
    QVERIFY(!logo.isNull());
    QCOMPARE(logo.size(), QSize(45, 45));  // the shipped logo is square
    QCOMPARE(velk_test::part<QLabel>(*w, "headerLabel")->text(), QStringLiteral("VELK Miner & Wallet"));
    QCOMPARE(velk_test::part<QLabel>(*w, "headerLabel")->objectName(), QStringLiteral("headerLabel"));
    QCOMPARE(velk_test::part<QLabel>(*w, "headerLabel")->alignment(), Qt::AlignCenter);

    QCOMPARE(velk_test::part<QPushButton>(*w, "minBtn")->text(), QString(QChar(0x2013)));
    QCOMPARE(velk_test::part<QPushButton>(*w, "maxBtn")->text(), QString(QChar(0x2B1C)));
    QCOMPARE(velk_test::part<QPushButton>(*w, "closeBtn")->text(), QString(QChar(0x2715)));
    for (QPushButton* b : {velk_test::part<QPushButton>(*w, "minBtn"), velk_test::part<QPushButton>(*w, "maxBtn"), velk_test::part<QPushButton>(*w, "closeBtn")}) {
      QCOMPARE(b->minimumSize(), QSize(28, 28));
      QCOMPARE(b->maximumSize(), QSize(28, 28));
    }
  }

  void window_frame_layouts() {
    QCOMPARE(w->layout(), w->layout());
    QCOMPARE(w->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(w->layout()->spacing(), 0);
    QCOMPARE(w->layout()->count(), 2);
    QCOMPARE(w->layout()->itemAt(0)->widget(), velk_test::part<QFrame>(*w, "title_bar"));
    QCOMPARE(w->layout()->itemAt(1)->widget(), velk_test::part<QScrollArea>(*w, "content_scroll"));
    QCOMPARE(velk_test::part<QScrollArea>(*w, "content_scroll")->widget(), velk_test::part<QWidget>(*w, "content"));
    QVERIFY(velk_test::part<QScrollArea>(*w, "content_scroll")->widgetResizable());
    QCOMPARE(velk_test::part<QScrollArea>(*w, "content_scroll")->frameShape(), QFrame::NoFrame);
        QVBoxLayout* content_layout = qobject_cast<QVBoxLayout*>(velk_test::part<QWidget>(*w, "content")->layout());
    QVERIFY(content_layout);
    QCOMPARE(content_layout->contentsMargins(), QMargins(10, 10, 10, 10));
    QCOMPARE(content_layout->menuBar(), velk_test::part<QMenuBar>(*w, "menu_bar"));
    QCOMPARE(velk_test::part<QMenuBar>(*w, "menu_bar")->parentWidget(), velk_test::part<QWidget>(*w, "content"));  // the layout adopts it
  }

  void title_bar_buttons_act() {
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    velk_test::part<QPushButton>(*w, "minBtn")->click();
    QTRY_VERIFY(w->isMinimized());
    w->showNormal();
    QTRY_VERIFY(!w->isMinimized());
    velk_test::part<QPushButton>(*w, "closeBtn")->click();
    QTRY_VERIFY(!w->isVisible());
  }

  void menus() {
    auto* bar = velk_test::part<QMenuBar>(*w, "menu_bar");
    auto* settings = velk_test::part<QMenu>(*w, "settings_menu");
    auto* wallet = velk_test::part<QMenu>(*w, "walletMenu");
    auto* help = velk_test::part<QMenu>(*w, "help_menu");
    const QList<QAction*> top = bar->actions();
    QCOMPARE(top.size(), 3);
    QCOMPARE(top[0]->text(), QStringLiteral("Settings"));
    QCOMPARE(top[1]->text(), QStringLiteral("Wallet"));
    QCOMPARE(top[2]->text(), QStringLiteral("Help"));
    QCOMPARE(top[0]->menu(), settings);
    QCOMPARE(top[1]->menu(), wallet);
    QCOMPARE(top[2]->menu(), help);
    // The texts as the menus show them ('&' marks a shortcut letter in a stored text).
    QVERIFY(top[0]->isVisible() && top[1]->isVisible() && top[2]->isVisible());
    QCOMPARE(shown_texts(wallet), QStringList({QString::fromUtf8("Export Key File\u2026"), QString::fromUtf8("Set Password\u2026"),
                                               QString::fromUtf8("Change Password\u2026"),
                                               QString::fromUtf8("Remove Password\u2026"),
                                               QString::fromUtf8("Receive / Fund\u2026"),
                                               QString::fromUtf8("Transaction History\u2026")}));
    QCOMPARE(wallet->actions().value(4), velk_test::part<QAction>(*w, "act_receive_fund"));
    QCOMPARE(wallet->actions().value(5), velk_test::part<QAction>(*w, "historyAction"));
    QCOMPARE(shown_texts(settings),
             QStringList({"Show Recovery Phrase", "Show Private Key", QString::fromUtf8("Mining Threads\u2026"),
                          "Explorer: Solana Explorer", "Explorer: Solscan"}));
    QCOMPARE(shown_texts(help), QStringList({"How to Use", "Terms & Conditions"}));
    QCOMPARE(settings->actions().value(0), velk_test::part<QAction>(*w, "act_show_mnemonic"));
    QCOMPARE(settings->actions().value(1), velk_test::part<QAction>(*w, "act_show_private_key"));
    QCOMPARE(help->actions().value(0), velk_test::part<QAction>(*w, "act_how_to_use"));
    QCOMPARE(help->actions().value(1), velk_test::part<QAction>(*w, "act_terms"));
  }

  // A panel's entry goes into its menu through the window, after the entries
  // already there, and the menu shows between Settings and Help; the entry
  // runs its handler behind the failure guard.
  void a_panel_adds_a_menu_entry() {
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    int runs = 0;
    QAction* entry = w->add_menu_entry(velk_app::WindowMenu::Wallet, QStringLiteral("Entry"), QStringLiteral("act_entry"),
                                       [&runs] {
                                         ++runs;
                                         throw std::runtime_error("entry failed");
                                       });
    auto* wallet = velk_test::part<QMenu>(*w, "walletMenu");
    QCOMPARE(velk_test::part<QAction>(*w, "act_entry"), entry);
    QCOMPARE(wallet->actions().value(wallet->actions().size() - 1), entry);
    QVERIFY(wallet->menuAction()->isVisible());
    QCOMPARE(shown_texts(velk_test::part<QMenuBar>(*w, "menu_bar")), QStringList({"Settings", "Wallet", "Help"}));
    entry->trigger();
    QCOMPARE(runs, 1);
    QTRY_VERIFY(velk_test::log_messages(*w).contains(QStringLiteral("UI error: entry failed")));
  }

  void content_widgets_initial_state() {
    struct Row {
      QWidget* widget;
      QString text;  // label/button text, or a line edit's placeholder
      bool enabled;
    };
    const Row rows[] = {
        {velk_test::part<QLabel>(*w, "address_label"), "Wallet Address: -", true},
        {velk_test::part<QPushButton>(*w, "copy_address_btn"), "", false},
        {velk_test::part<QPushButton>(*w, "btn_new_wallet"), "Create New Wallet", true},
        {velk_test::part<QPushButton>(*w, "btn_import_wallet"), "Import Wallet", true},
        {velk_test::part<QPushButton>(*w, "btn_delete_wallet"), "Delete", true},
        {velk_test::part<QLabel>(*w, "refLabel"), "Referrer (optional)", true},
        {velk_test::part<QLineEdit>(*w, "refInput"), "Enter referrer address (Solana pubkey)", true},
        {velk_test::part<QPushButton>(*w, "refLockBtn"), "Lock Referrer On-Chain", true},
        {velk_test::part<QLabel>(*w, "refStatus"), "Referrer: No referrer set", true},
        {velk_test::part<QLineEdit>(*w, "send_to_address"), "Recipient Address", false},
        {velk_test::part<QLineEdit>(*w, "send_amount"), "Amount", false},
        {velk_test::part<QPushButton>(*w, "btn_max_amount"), "Max", false},
        {velk_test::part<QPushButton>(*w, "btn_send"), "Send", false},
        // What a claim pays while nothing is set.
        {velk_test::part<QLineEdit>(*w, "input_cu_price"), "50", true},
        {velk_test::part<QLineEdit>(*w, "input_cu_limit"), "200000", true},
        {velk_test::part<QPushButton>(*w, "btn_set_fee"), "Apply Fee Settings", true},
        {velk_test::part<QPushButton>(*w, "connectBtn"), "Connect Wallet", true},
        {velk_test::part<QPushButton>(*w, "startBtn"), "Start Mining", false},
        {velk_test::part<QLabel>(*w, "balanceLabel"), "SOL: 0.000000 | VELK: 0.000000", true},
        {velk_test::part<QLabel>(*w, "statusLabel"), "Block: - | Era: - | Reward: - | Difficulty: -", true},
        {velk_test::part<QLabel>(*w, "minersLabel"), "Miners (registered): - | Your referrals: -", true},
        {velk_test::part<QLabel>(*w, "shareStats"),
         QString::fromUtf8("\u26CF\uFE0F Elapsed: 0s | Hashrate: 0 H/s | Found: 0 | Submitted: 0 | Accepted: 0 | "
                           "Stale: 0 | Failed: 0"),
         true},
        {velk_test::part<QLabel>(*w, "log_caption"), "Miner Log:", true},
    };
    for (const Row& r : rows) {
      QVERIFY(r.widget);
      const QString name = r.widget->metaObject()->className() + QStringLiteral(" ") + r.text;
      QString actual;
      if (auto* l = qobject_cast<QLabel*>(r.widget)) actual = l->text();
      else if (auto* b = qobject_cast<QPushButton*>(r.widget)) actual = b->text();
      else if (auto* e = qobject_cast<QLineEdit*>(r.widget)) {
        actual = e->placeholderText();
        QVERIFY2(e->text().isEmpty(), qPrintable(name));
      }
      QCOMPARE(actual, r.text);
      QVERIFY2(r.widget->isEnabled() == r.enabled, qPrintable(name));
    }

    QCOMPARE(velk_test::part<QComboBox>(*w, "walletDropdown")->count(), 0);  // no wallet in a fresh APPDATA
    QVERIFY(velk_test::part<QComboBox>(*w, "walletDropdown")->isEnabled());
    QCOMPARE(velk_test::part<QComboBox>(*w, "assetDropdown")->count(), 2);
    QCOMPARE(velk_test::part<QComboBox>(*w, "assetDropdown")->itemText(0), QStringLiteral("SOL"));
    QCOMPARE(velk_test::part<QComboBox>(*w, "assetDropdown")->itemText(1), QStringLiteral("VELK"));
    QVERIFY(!velk_test::part<QComboBox>(*w, "assetDropdown")->isEnabled());

    QVERIFY(velk_test::part<QPushButton>(*w, "connectBtn")->isCheckable());
    QVERIFY(!velk_test::part<QPushButton>(*w, "connectBtn")->isChecked());
    QVERIFY(velk_test::part<QPushButton>(*w, "startBtn")->isCheckable());
    QVERIFY(!velk_test::part<QPushButton>(*w, "startBtn")->isChecked());

    QCOMPARE(velk_test::part<QPushButton>(*w, "copy_address_btn")->toolTip(), QStringLiteral("Copy wallet address"));
    QCOMPARE(velk_test::part<QPushButton>(*w, "copy_address_btn")->minimumSize(), QSize(50, 40));
    QCOMPARE(velk_test::part<QPushButton>(*w, "copy_address_btn")->maximumSize(), QSize(50, 40));
    QCOMPARE(velk_test::part<QPushButton>(*w, "copy_address_btn")->iconSize(), QSize(45, 45));
    QVERIFY(!velk_test::part<QPushButton>(*w, "copy_address_btn")->icon().isNull());

    QVERIFY(velk_test::part<QTextEdit>(*w, "logBox")->isReadOnly());
    // No wallet: nothing loaded (the start may say so in the log).
    QVERIFY(!velk_test::log_messages(*w).join('\n').contains(QStringLiteral("Loaded")));
  }

  void content_rows_in_order() {
    auto* cl = qobject_cast<QVBoxLayout*>(velk_test::part<QWidget>(*w, "content")->layout());
    auto row_widgets = [](QLayoutItem* item) {
      QList<QWidget*> out;
      if (!item || !item->layout()) return out;
      for (int i = 0; i < item->layout()->count(); ++i)
        if (QWidget* x = item->layout()->itemAt(i)->widget()) out << x;
      return out;
    };
    QCOMPARE(cl->count(), 13);
    QCOMPARE(row_widgets(cl->itemAt(0)), (QList<QWidget*>{velk_test::part<QLabel>(*w, "address_label"), velk_test::part<QPushButton>(*w, "copy_address_btn")}));
    QCOMPARE(row_widgets(cl->itemAt(1)), (QList<QWidget*>{velk_test::part<QComboBox>(*w, "walletDropdown"), velk_test::part<QPushButton>(*w, "btn_new_wallet"),
                                                           velk_test::part<QPushButton>(*w, "btn_import_wallet"), velk_test::part<QPushButton>(*w, "btn_delete_wallet")}));
    QCOMPARE(row_widgets(cl->itemAt(2)), (QList<QWidget*>{velk_test::part<QLabel>(*w, "refLabel"), velk_test::part<QLineEdit>(*w, "refInput"), velk_test::part<QPushButton>(*w, "refLockBtn")}));
    QCOMPARE(cl->itemAt(3)->widget(), velk_test::part<QLabel>(*w, "refStatus"));

    auto* send = qobject_cast<QFormLayout*>(cl->itemAt(4)->layout());
    QVERIFY(send);
    QCOMPARE(send->rowCount(), 4);
    QCOMPARE(form_label(send, 0), QStringLiteral("Asset"));
    QCOMPARE(send->itemAt(0, QFormLayout::FieldRole)->widget(), velk_test::part<QComboBox>(*w, "assetDropdown"));
    QCOMPARE(form_label(send, 1), QStringLiteral("Recipient"));
    QCOMPARE(send->itemAt(1, QFormLayout::FieldRole)->widget(), velk_test::part<QLineEdit>(*w, "send_to_address"));
    QCOMPARE(form_label(send, 2), QStringLiteral("Amount"));
    QCOMPARE(row_widgets(send->itemAt(2, QFormLayout::FieldRole)),
             (QList<QWidget*>{velk_test::part<QLineEdit>(*w, "send_amount"), velk_test::part<QPushButton>(*w, "btn_max_amount")}));
    QCOMPARE(send->itemAt(3, QFormLayout::SpanningRole)->widget(), velk_test::part<QPushButton>(*w, "btn_send"));

    auto* fee = qobject_cast<QFormLayout*>(cl->itemAt(5)->layout());
    QVERIFY(fee);
    QCOMPARE(fee->rowCount(), 3);
    // The mode list and its cap sit beside the price and the limit.
    QCOMPARE(form_label(fee, 0), QString::fromUtf8("Priority Fee (\u03BC-lamports/CU)"));
    QCOMPARE(row_widgets(fee->itemAt(0, QFormLayout::FieldRole)),
             (QList<QWidget*>{velk_test::part<QLineEdit>(*w, "input_cu_price"), velk_test::part<QComboBox>(*w, "fee_mode")}));
    QCOMPARE(form_label(fee, 1), QStringLiteral("Compute Unit Limit"));
    QCOMPARE(row_widgets(fee->itemAt(1, QFormLayout::FieldRole)),
             (QList<QWidget*>{velk_test::part<QLineEdit>(*w, "input_cu_limit"), velk_test::part<QLabel>(*w, "cap_label"),
                              velk_test::part<QLineEdit>(*w, "input_cu_price_cap")}));
    QCOMPARE(velk_test::part<QLabel>(*w, "cap_label")->text(), QString::fromUtf8("Max price (\u03BC-lamports/CU)"));
    QCOMPARE(fee->itemAt(2, QFormLayout::SpanningRole)->widget(), velk_test::part<QPushButton>(*w, "btn_set_fee"));

    QCOMPARE(row_widgets(cl->itemAt(6)), (QList<QWidget*>{velk_test::part<QPushButton>(*w, "connectBtn"), velk_test::part<QPushButton>(*w, "startBtn")}));
    const QList<QWidget*> tail{velk_test::part<QLabel>(*w, "balanceLabel"), velk_test::part<QLabel>(*w, "statusLabel"), velk_test::part<QLabel>(*w, "minersLabel"),
                               velk_test::part<QLabel>(*w, "shareStats"), velk_test::part<QLabel>(*w, "log_caption"), velk_test::part<QTextEdit>(*w, "logBox")};
    for (int i = 0; i < tail.size(); ++i) QCOMPARE(cl->itemAt(7 + i)->widget(), tail[i]);
  }

  void state_fields_start_empty() {
    QVERIFY(!w->state().wallet_connected);
    QVERIFY(!w->state().chain.pubkey() && !w->state().chain.program_id() && !w->state().referrer.get().onchain_referrer);
    QVERIFY(!w->state().referrer.get().ref_locked);
    QVERIFY(!w->state()._last_referral_count && !w->state()._miners_registered);
    QCOMPARE(w->state().counters.attempts.load() + w->state().counters.found + w->state().counters.submitted + w->state().counters.accepted + w->state().counters.stale + w->state().counters.failed, std::uint64_t{0});
    QCOMPARE(w->state().hashrate.load(), 0.0);
    QVERIFY(!w->state().in_flight && !w->state().state_ready && !w->state().cur_state_finished && !w->state().force_stop_active);
    QVERIFY(!w->state().mining.cur_challenge && !w->state().last_submitted_challenge() && !w->mining_panel().started_at());
    QCOMPARE(w->state().user_cu_price_micro.load(), std::uint64_t{0});
    QCOMPARE(w->state().user_cu_limit.load(), std::uint64_t{0});
    QVERIFY(w->mining_panel().hashrate_sampled_at() > 0);
    QCOMPARE(w->state()._last_prog_log, 0.0);
    QVERIFY(!w->worker() && !w->mining_panel().run() && !w->mining_panel().counts_task());

    QVERIFY(velk_test::part<QTimer>(*w, "hashrateTimer"));
    QVERIFY(!velk_test::part<QTimer>(*w, "hashrateTimer")->isActive());
    QCOMPARE(velk_test::part<QTimer>(*w, "hashrateTimer")->interval(), 0);
  }

  void snap_preview_is_a_hidden_window_of_its_own() {
    QVERIFY(w->snap_preview());
    QCOMPARE(w->snap_preview()->parentWidget(), nullptr);
    QCOMPARE(w->snap_preview()->shape(), QRubberBand::Rectangle);
    QVERIFY(w->snap_preview()->windowFlags().testFlag(Qt::Tool));
    QVERIFY(!w->snap_preview()->isVisible());
    QCOMPARE(w->snap_preview()->findChild<QWidget*>(QStringLiteral("snapOverlay"))->parentWidget(), w->snap_preview());
    QVERIFY(w->snap_preview()->findChild<QWidget*>(QStringLiteral("snapOverlay"))->testAttribute(Qt::WA_TransparentForMouseEvents));
    QCOMPARE(w->snap_preview()->findChild<QWidget*>(QStringLiteral("snapOverlay"))->styleSheet(), QStringLiteral("background: rgba(255,0,0,60); border: 2px solid #FF0000;"));
    QVERIFY(w->snap_preview()->findChild<QWidget*>(QStringLiteral("snapOverlay"))->isHidden());
  }

  void mouse_tracking_everywhere() {
    // Without tracking, Qt sends a widget move events only while a button is held. The setting is
    // not inherited by children, so one that lacks it would leave a gap in which plain pointer
    // moves go unreported.
    QVERIFY(w->hasMouseTracking());
    // Pop-ups made later (a combo box's list) are windows of their own and not included.
    int checked = 0;
    for (QWidget* c : w->findChildren<QWidget*>()) {
      if (c->window() != w.get()) continue;
      QVERIFY2(c->hasMouseTracking(), c->metaObject()->className());
      ++checked;
    }
    // Guards the loop itself: if the search found no or few children, the checks above would pass
    // without having tested much.
    QVERIFY(checked > 40);
  }

  void style_sheet_rules_in_order() {
    const QString css = w->styleSheet();
    QString arrow = QString::fromStdString(velk::resource_path("images/arrow-down.png"));
    // A backslash starts an escape in a style sheet, so a Windows path must be written with
    // forward slashes inside url().
    arrow.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The order is part of the behaviour: between rules of equal weight the later one wins. So
    // :checked comes after :hover, and a checked button stays red under the pointer.
    // :disabled:hover repeats the plain grey, so that a disabled button does not light up.
    const QStringList rules = {
        "QWidget { background-color: #000000; color: #FFFFFF; font-size: 14px; }",
        "QPushButton { background-color: #333333; color: #FFFFFF; font-weight: bold; padding: 8px; border: 1px "
        "solid #555555; border-radius: 6px; }",
        "QPushButton:hover { background-color: #FF3333; border: 1px solid #FF5555; }",
        "QPushButton:pressed { background-color: #800000; border: 1px solid #FF0000; }",
        "QPushButton:checked { background-color: #FF0000; color: #FFFFFF; border: 1px solid #FF5555; }",
        "QPushButton:disabled { background-color: #333333; color: #777777; border: 1px solid #444444; }",
        "QPushButton:disabled:hover { background-color: #333333; border: 1px solid #444444; }",
        "QLineEdit, QTextEdit { background-color: #1A1A1A; color: #FFFFFF; border: 1px solid #444444; padding: "
        "6px; border-radius: 4px; }",
        "QComboBox { background-color: #1A1A1A; color: #FFFFFF; border: 1px solid #444444; padding: 6px; "
        "border-radius: 4px; }",
        "QComboBox:hover, QComboBox:focus { border: 1px solid #FF3333; }",
        "QComboBox::drop-down { border-left: 1px solid #444444; background-color: #333333; width: 20px; }",
        "QComboBox::down-arrow { image: url(\"" + arrow + "\"); width: 25px; height: 25px; }",
        "QComboBox QAbstractItemView { background-color: #1A1A1A; border: 1px solid #444444; "
        "selection-background-color: #FF3333; selection-color: #FFFFFF; }",
        "QLabel#headerLabel { font-size: 24px; font-weight: bold; color: #FF3333; }",
        "QMenuBar { background-color: #000000; color: #FFFFFF; }",
        "QMenuBar::item { background: transparent; padding: 6px 12px; }",
        "QMenuBar::item:selected { background: #FF0000; color: #FFFFFF; }",
        "QMenu { background-color: #1A1A1A; color: #FFFFFF; border: 1px solid #FF0000; }",
        "QMenu::item { padding: 6px 20px; }",
        "QMenu::item:selected { background-color: #FF0000; color: #FFFFFF; }",
    };
    int from = 0;
    for (const QString& rule : rules) {
      // Each search starts where the previous match ended, so a rule that exists but stands too
      // early is reported as well. Text between the rules is not checked.
      const int at = css.indexOf(rule, from);
      QVERIFY2(at >= 0, qPrintable("missing or out of order: " + rule));
      from = at + rule.size();
    }
    // The text comparison alone would also pass with a path that has no image behind it.
    QVERIFY(QFile::exists(arrow));
  }

  void arrow_path_uses_forward_slashes() {
    // Calls the style sheet function directly with a drive-letter path, so this form is covered on
    // systems whose own paths have no drive letter.
    const QString css = SolanaVelkMiner::window_style_sheet(QStringLiteral("C:/app/images/arrow-down.png"));
    QVERIFY(css.contains(QStringLiteral("image: url(\"C:/app/images/arrow-down.png\");")));
  }

  void painted_button_colours() {
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // Content button: plain, hovered, disabled (also hovered), checked.
    QCOMPARE(painted_background(velk_test::part<QPushButton>(*w, "btn_new_wallet")), QColor("#333333"));
    QTest::mouseMove(velk_test::part<QPushButton>(*w, "btn_new_wallet"));
    QTRY_VERIFY(velk_test::part<QPushButton>(*w, "btn_new_wallet")->underMouse());
    QCOMPARE(painted_background(velk_test::part<QPushButton>(*w, "btn_new_wallet")), QColor("#FF3333"));
    QTest::mouseMove(velk_test::part<QPushButton>(*w, "startBtn"));
    QTRY_VERIFY(velk_test::part<QPushButton>(*w, "startBtn")->underMouse());
    QCOMPARE(painted_background(velk_test::part<QPushButton>(*w, "startBtn")), QColor("#333333"));
    const QImage disabled = velk_test::part<QPushButton>(*w, "startBtn")->grab().toImage();
    bool grey_text = false;
    for (int y = 0; y < disabled.height() && !grey_text; ++y)
      for (int x = 0; x < disabled.width() && !grey_text; ++x)
        grey_text = disabled.pixelColor(x, y) == QColor("#777777");
    QVERIFY(grey_text);
    velk_test::part<QPushButton>(*w, "connectBtn")->setChecked(true);
    QCOMPARE(painted_background(velk_test::part<QPushButton>(*w, "connectBtn")), QColor("#FF0000"));
    // Title-bar buttons keep the bar's colour, hovered or not.
    for (QPushButton* b : {velk_test::part<QPushButton>(*w, "minBtn"), velk_test::part<QPushButton>(*w, "maxBtn"), velk_test::part<QPushButton>(*w, "closeBtn")}) {
      QCOMPARE(painted_background(b), QColor("#111111"));
      QTest::mouseMove(b);
      QTRY_VERIFY(b->underMouse());
      QCOMPARE(painted_background(b), QColor("#111111"));
    }
  }

  void checking_from_code_runs_no_handler() {
    // The buttons' handlers hang on clicked(); a toggle from code does not emit it.
    QSignalSpy clicks(velk_test::part<QPushButton>(*w, "connectBtn"), &QPushButton::clicked);
    velk_test::part<QPushButton>(*w, "connectBtn")->setChecked(true);
    velk_test::part<QPushButton>(*w, "startBtn")->setChecked(true);
    QCOMPARE(clicks.count(), 0);
    QVERIFY(velk_test::part<QPushButton>(*w, "connectBtn")->isChecked());
  }

  void prepare_configuration_refuses_a_bad_mint() {
    const velk::AppConfig saved = velk::config();
    std::ostringstream err;
    // The lookup function stands in for the environment: it returns a bad mint for one name and
    // "not set" for the others. The process's real variables stay unchanged and cannot affect the
    // result.
    const auto cfg = velk_app::prepare_configuration(err, [](const char* name) -> std::optional<std::string> {
      if (std::string(name) == "VELK_MINT") return std::string("not a mint");
      return std::nullopt;
    });
    QVERIFY(!cfg);
    QVERIFY2(QString::fromStdString(err.str()).contains("Invalid VELK_MINT"), err.str().c_str());
    // Checks that a refused configuration leaves the global one alone, by comparing with the mint
    // saved before the call.
    QCOMPARE(velk::config().velk_mint, saved.velk_mint);  // nothing installed
  }

  void program_exits_on_a_bad_mint_before_any_window() {
    const QString exe = QStringLiteral(VELK_BINARY_DIR "/velk-miner");
    // The program is a separate build target, so its absence skips the test instead of failing it.
    if (!QFile::exists(exe)) QSKIP("velk-miner not built");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELK_MINT", "0OIl-not-base58");
    // Points the program at the test's own data folder, so that it does not use the real one of
    // whoever runs the test.
    env.insert("APPDATA", appdata->path());
    // A platform that does not exist: if the program created its application
    // object it would die with Qt's platform error instead of ours.
    env.insert("QT_QPA_PLATFORM", "no-such-platform");
    p.setProcessEnvironment(env);
    p.start(exe, QStringList());
    // Also returns false if the program could not be started at all or is still running after 20
    // seconds.
    QVERIFY(p.waitForFinished(20000));
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QVERIFY2(err.contains("Invalid VELK_MINT '0OIl-not-base58'"), qPrintable(err));
    QVERIFY2(err.contains("Invalid base58 character"), qPrintable(err));
    // Qt's own start-up error mentions the platform plugin. Its absence shows that the mint was
    // refused before an application object was made.
    QVERIFY2(!err.contains("platform plugin"), qPrintable(err));
  }
};

// Creates the application object, which must exist before any widget does, and then runs the
// tests. The .moc include that follows supplies the meta-object code for the class defined above.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
