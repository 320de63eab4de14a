// The how-to guide and its help topics: the eleven rows and their info
// buttons, topic titles and contents, and the live fund-wallet topic.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextList>
#include <QToolButton>
#include <QtTest>

#include <deque>
#include <functional>

#include "support/panels.h"
#include "core/config/config.h"
#include "help/dialog_body.h"
#include "help/help_topics.h"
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

// Stands in the active wallet file for the fund-wallet tests and must come back unchanged from the
// topic text, the QR code, the clipboard and the funding dialog.
const QString kAddr = QStringLiteral("FundMeDemoAddressXyzAbcDefGhjKmnPqrStuVwxYza");

// Shortens the expected texts, which are full of dashes, curly quotes and emoji that have to be
// read as UTF-8.
QString u(const char* s) { return QString::fromUtf8(s); }

// A block's text with its emphasis marked: **bold**, *italic*, _underlined_, `code`.
QString marked_text(const QTextBlock& block) {
  QString out;
  // A fragment is a run of characters sharing one format, so a sentence with one bold word yields
  // three fragments, and the markers go around each run.
  for (auto it = block.begin(); !it.atEnd(); ++it) {
    const QTextFragment frag = it.fragment();
    const QTextCharFormat f = frag.charFormat();
    QString t = frag.text();
    // <code> takes the system's fixed font.
    const bool code = f.fontFixedPitch() || (!f.fontFamily().isEmpty() &&
                                             f.fontFamily() == QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    // The order of these tests fixes the nesting when formats combine: code marks end up
    // innermost, then underline, then italic, with bold outermost. Expected texts have to follow
    // it.
    if (code) t = QLatin1Char('`') + t + QLatin1Char('`');
    if (f.fontUnderline()) t = QLatin1Char('_') + t + QLatin1Char('_');
    if (f.fontItalic()) t = QLatin1Char('*') + t + QLatin1Char('*');
    if (f.fontWeight() > QFont::Normal) t = QStringLiteral("**") + t + QStringLiteral("**");
    out += t;
  }
  // Neighbouring fragments that differ only in a format the markers do not
  // show come out split; join them.
  out.replace(QStringLiteral("****"), QString());
  return out;
}

// A document's blocks as "h3:", "p:", "ul:" or "ol:" plus their marked text
// (headings unmarked: they are bold by nature).
QStringList block_outline(const QTextDocument* doc) {
  QStringList out;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
    // Empty blocks carry no content to compare, so spacing in the document does not affect the
    // outline.
    if (b.text().isEmpty()) continue;
    // Just level 3 counts as a heading here. A heading of another level would come out as "p:"
    // with bold marks and fail the comparison.
    if (b.blockFormat().headingLevel() == 3) {
      out << QStringLiteral("h3:") + b.text();
      continue;
    }
    QString kind = QStringLiteral("p:");
    // A block outside any list has no QTextList and stays a paragraph. Inside one, decimal
    // numbering means "ol:" and every other style "ul:".
    if (QTextList* list = b.textList())
      kind = list->format().style() == QTextListFormat::ListDecimal ? QStringLiteral("ol:") : QStringLiteral("ul:");
    out << kind + marked_text(b);
  }
  return out;
}

// Answers modal windows by title, in order, ignoring windows that show up
// in between; closes whatever is left open after a while so that a broken
// sequence fails instead of hanging.
class ScriptedModals {
 public:
  using Action = std::function<void(QWidget*)>;
  // Both timers fire from whatever event loop is running, including the nested loops of modal
  // dialogs, so the script goes on while the call that opened the first dialog is still blocked.
  ScriptedModals() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
    QObject::connect(&watchdog_, &QTimer::timeout, [] {
      // Works from the topmost modal window down. Events are processed after each one so that its
      // closing takes effect before the next is looked up; rejecting the dialogs ends their loops
      // and returns control to the test.
      while (QWidget* m = QApplication::activeModalWidget()) {
        if (auto* d = qobject_cast<QDialog*>(m)) d->reject();
        else m->close();
        QCoreApplication::processEvents();
      }
    });
    watchdog_.setSingleShot(true);
    // Thirty seconds for the whole script, counted from construction and not from each step. A
    // script that finishes earlier destroys the timer along with the object.
    watchdog_.start(30000);
  }
  // Steps run in the order they were added, and the title has to match exactly. Returning the
  // object allows the calls to be chained.
  ScriptedModals& on(const char* title, Action action) {
    steps_.push_back({QString::fromUtf8(title), std::move(action)});
    return *this;
  }
  // A step leaves the queue just before its action runs, so this turns true when the last action
  // starts and does not wait for that window to close.
  bool done() const { return steps_.empty(); }
  // Titles of the windows that were answered, in order; after a failure they show how far the
  // script got.
  const QStringList& seen() const { return seen_; }

 private:
  void poll() {
    QWidget* m = QApplication::activeModalWidget();
    // Waits until the topmost modal window is visible and bears the next title. The window
    // answered last is skipped, since after a queued click it can stay on top for another tick. It
    // may be answered again once a different window has had a step, as the "Fund Your Wallet"
    // topic is.
    if (steps_.empty() || !m || !m->isVisible() || m == last_ || m->windowTitle() != steps_.front().first) return;
    last_ = m;
    seen_ << m->windowTitle();
    // The action is moved out and its step removed before the call, so the queue is already in its
    // next state should the action process events. The local copy keeps the function alive after
    // pop_front() destroys the entry.
    Action action = std::move(steps_.front().second);
    steps_.pop_front();
    action(m);
  }
  QTimer timer_;
  QTimer watchdog_;
  std::deque<std::pair<QString, Action>> steps_;
  // A QPointer turns null when its window is destroyed, so a new window that happens to get the
  // same address is not mistaken for the one already answered.
  QPointer<QWidget> last_;
  QStringList seen_;
};

// A copy of everything the tests check about a topic dialog, so that it can be compared after the
// dialog has closed.
struct TopicView {
  QString title;
  QStringList outline;
  QString heading_html;
  QStringList buttons;  // push buttons other than Close, left to right
  // Stays at the invalid default size, which counts as empty, when the topic shows no code.
  QSize qr_size;
  QString qr_text;
  bool open_external = false;
  QString browser_sheet;
  QString dialog_sheet;
  QSize size;
  // Starts as true while the tests expect false, so a view that was never filled in does not pass.
  bool context_help = true;
  QColor close_border;
  QList<QColor> button_borders;
};

// Has to run while the dialog is open, because it reads positions, rendered borders and pixmaps
// from the live widgets.
TopicView inspect_topic(QWidget* dlg) {
  TopicView v;
  v.title = dlg->windowTitle();
  v.size = dlg->size();
  v.dialog_sheet = dlg->styleSheet();
  v.context_help = dlg->windowFlags().testFlag(Qt::WindowContextHelpButtonHint);
  auto* browser = dlg->findChild<QTextBrowser*>();
  v.outline = block_outline(browser->document());
  v.heading_html = browser->toHtml();
  v.open_external = browser->openExternalLinks();
  v.browser_sheet = browser->styleSheet();
  QList<QPushButton*> buttons;
  // Close sits in a QDialogButtonBox, and this is how it is told apart from the topic's own
  // buttons.
  for (QPushButton* b : dlg->findChildren<QPushButton*>())
    if (!qobject_cast<QDialogButtonBox*>(b->parentWidget())) buttons << b;
  // findChildren() follows the object tree and not the screen, hence the sort by position. x() is
  // relative to the parent, which suits buttons that share one row.
  std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
  for (QPushButton* b : buttons) {
    v.buttons << b->text();
    v.button_borders << left_border(b);
  }
  v.close_border = left_border(find_button(dlg, QStringLiteral("Close")));
  // With several codes the last one would win; the tests expect one at most.
  for (QLabel* l : qr_labels(dlg)) {
    v.qr_size = l->pixmap(Qt::ReturnByValue).size();
    v.qr_text = zbar_decode(l->pixmap(Qt::ReturnByValue));
  }
  return v;
}

}  // namespace

class TestHelp : public velk_test::WindowTest {
  Q_OBJECT

 private:
  // Opens a topic, inspects it and closes it.
  TopicView open_topic(const QString& id) {
    // Filled by the driver's step while the call below blocks. Should the step not run, the view
    // keeps its empty title and outline, and the caller's comparisons fail.
    TopicView v;
    ModalDriver driver;
    driver.then([&](QWidget* dlg) {
      v = inspect_topic(dlg);
      find_button(dlg, QStringLiteral("Close"))->click();
    });
    w->help_panel()._show_help_topic(id);
    return v;
  }

 private slots:
  void init() {
    // A full-HD screen: the offscreen platform's own 800 x 600 cannot hold a
    // 600-pixel dialog with its frame.
    use_screen(QSize(1920, 1080));
    // Comes after the screen change, so the window and its dialogs are laid out for the larger
    // screen from the start.
    open_window(velk_test::startup_config());
    QVERIFY2(velk::config().has_qr, "libqrencode must be installed for these tests");
    w->show();
  }
  // Closes the window after each test, including one that failed halfway.
  void cleanup() { close_window(); }

  void guide_lists_eleven_steps_with_info_buttons() {
    ModalDriver driver;
    QString title_text, title_sheet, sheet, box_sheet;
    QColor close_border;
    QSize size;
    bool context_help = true;
    QStringList rows;
    QList<QSize> icon_sizes;
    QStringList tooltips;
    int null_icons = 0;
    // -1 stands for "no scrolling body", 0 would mean that everything fits; the test wants a value
    // above both.
    int body_range = -1;
    QList<int> label_stretch, button_stretch;
    QList<Qt::Alignment> button_align;
    driver.then([&](QWidget* dlg) {
      size = dlg->size();
      sheet = dlg->styleSheet();
      context_help = dlg->windowFlags().testFlag(Qt::WindowContextHelpButtonHint);
      QLayout* layout = dlg->layout();
      // The heading is the first item of the dialog's own layout and stays put while the rows
      // below it scroll.
      auto* title = qobject_cast<QLabel*>(layout->itemAt(0)->widget());
      if (title) {
        title_text = title->text();
        title_sheet = title->styleSheet();
      }
      // The rows scroll below the heading.
      QScrollArea* body = velk::help::body_scroll(qobject_cast<QDialog*>(dlg));
      // Falls back to the dialog's layout if there is no scrolling body, so the rows are still
      // collected and the failure points to body_range.
      QLayout* steps = body ? body->widget()->layout() : layout;
      // A scroll bar has a maximum above 0 just when the content is taller than the view.
      body_range = body ? body->verticalScrollBar()->maximum() : -1;
      for (int i = 0; i < steps->count(); ++i) {
        // Items that are not a horizontal row, such as spacing, are passed over and do not count
        // as steps.
        auto* row = qobject_cast<QHBoxLayout*>(steps->itemAt(i)->layout());
        if (!row) continue;
        auto* label = qobject_cast<QLabel*>(row->itemAt(0)->widget());
        auto* info = qobject_cast<QToolButton*>(row->itemAt(1)->widget());
        // A row counts only with a label first and a tool button second. The lists below grow
        // together, one entry each per row, so the same index means the same row in all of them.
        if (!label || !info) continue;
        rows << label->text();
        label_stretch << row->stretch(0);
        button_stretch << row->stretch(1);
        button_align << row->itemAt(1)->alignment();
        icon_sizes << info->iconSize();
        tooltips << info->toolTip();
        if (info->icon().isNull()) ++null_icons;
      }
      box_sheet = dlg->findChild<QDialogButtonBox*>()->styleSheet();
      close_border = left_border(find_button(dlg, QStringLiteral("Close")));
      maybe_shoot("guide.png");
      find_button(dlg, QStringLiteral("Close"))->click();
    });
    // Goes through the menu action, so its connection is tested too. The call returns when the
    // guide has closed.
    velk_test::part<QAction>(*w, "act_how_to_use")->trigger();
    QVERIFY(driver.done());

    QCOMPARE(driver.titles(), QStringList{QStringLiteral("How to Use")});
    // Eleven rows need more than the initial 600 pixels: they scroll, the dialog keeps its size.
    QCOMPARE(size, QSize(760, 600));
    QVERIFY(body_range > 0);
    // The guide takes over the window's style sheet, unlike the funding dialog, which has its own.
    QCOMPARE(sheet, w->styleSheet());
    QVERIFY(!context_help);
    QCOMPARE(title_text, u("VELK Miner – How to Use"));
    QCOMPARE(title_sheet, QStringLiteral("font-size:18px; font-weight:bold; color:#FF3333;"));
    // Each entry leaves out the opening tag that all rows share; the comparison below puts it in
    // front. The closing tag after the title therefore has no partner here.
    const QStringList expected = {
        u("0) Quick Start (3 steps)</b><br>Overview of the basic 3 steps to get started quickly."),
        u("1) Create Wallet</b><br>Generate a new Solana wallet with a recovery phrase."),
        u("2) Import Wallet</b><br>Load an existing wallet using your public & private keys."),
        u("3) Fund Wallet</b><br>Add SOL to cover network fees and activate your wallet."),
        u("4) Connect Wallet</b><br>Link your wallet to VELK Miner for mining & transactions."),
        u("5) Lock Referrer</b><br>Earn +3 VELK per reward and give your referrer +3 VELK too."),
        u("6) Priority Fees</b><br>Optionally speed up transactions with custom fee settings."),
        u("7) Start Mining</b><br>Begin solving challenges to earn VELK rewards."),
        u("8) Send Tokens</b><br>Transfer SOL or VELK to another wallet securely."),
        u("9) Secrets</b><br>View or copy your recovery phrase and private key (keep safe)."),
        u("10) Delete Wallet</b><br>Permanently remove a wallet file (backup before deleting)."),
    };
    // Checked before any indexing. Since the row lists grow together, eleven rows also make the
    // indices into the sizes, tooltips, stretches and alignments valid.
    QCOMPARE(rows.size(), 11);
    for (int i = 0; i < 11; ++i) QCOMPARE(rows[i], QStringLiteral("<b style='color:#FFFFFF'>") + expected[i]);
    for (int i = 0; i < 11; ++i) {
      QCOMPARE(icon_sizes[i], QSize(48, 48));
      QCOMPARE(tooltips[i], QStringLiteral("More info"));
      // The label takes all spare width and the button none, which keeps the buttons lined up at
      // the right edge whatever the length of the text.
      QCOMPARE(label_stretch[i], 1);
      QCOMPARE(button_stretch[i], 0);
      QCOMPARE(button_align[i], Qt::AlignTop);
    }
    QCOMPARE(null_icons, 0);
    QVERIFY(box_sheet.startsWith(QStringLiteral("QDialogButtonBox QPushButton { background-color:#333333;")));
    QCOMPARE(close_border, QColor(QStringLiteral("#FF3333")));  // the box's own look, not the window's
  }

  void info_button_opens_topic_above_the_guide() {
    ModalDriver driver;
    // These pointers are kept for comparison after the dialogs have closed and are not
    // dereferenced then.
    QWidget* guide = nullptr;
    QWidget* topic_parent = nullptr;
    QWidget* back_to = nullptr;
    driver
        .then([&](QWidget* dlg) {
          guide = dlg;
          const QList<QToolButton*> infos = dlg->findChildren<QToolButton*>();
          // Row 7 is "Start Mining"; click after this step returns, so the
          // topic's modal loop does not run inside the driver.
          QMetaObject::invokeMethod(infos.at(7), "click", Qt::QueuedConnection);
        })
        .then([&](QWidget* topic) {
          topic_parent = topic->parentWidget();
          maybe_shoot("topic.png");
          find_button(topic, QStringLiteral("Close"))->click();
        })
        .then([&](QWidget* dlg) {
          back_to = dlg;
          find_button(dlg, QStringLiteral("Close"))->click();
        });
    w->help_panel()._show_info_dialog();
    QVERIFY(driver.done());
    // The guide is listed twice because it is answered a second time, after the topic above it has
    // closed.
    QCOMPARE(driver.titles(),
             (QStringList{QStringLiteral("How to Use"), QStringLiteral("Mining Tips"), QStringLiteral("How to Use")}));
    // The topic belongs to the main window even when it is opened from the guide.
    QCOMPARE(topic_parent, static_cast<QWidget*>(w.get()));
    // It is the same guide that comes back, not a newly opened one.
    QCOMPARE(back_to, guide);
  }

  void topic_titles_and_shared_looks() {
    // Pairs a topic id with its window title. Three topics share the general title "More Info", so
    // the title alone does not identify a topic.
    const QList<QPair<QString, QString>> table = {
        {QStringLiteral("quick-start"), QStringLiteral("More Info")},
        {QStringLiteral("create-wallet"), QStringLiteral("Create a Wallet")},
        {QStringLiteral("import-wallet"), QStringLiteral("More Info")},
        {QStringLiteral("fund-wallet"), QStringLiteral("Fund Your Wallet")},
        {QStringLiteral("connect-wallet"), QStringLiteral("Connect Your Wallet")},
        {QStringLiteral("lock-referrer"), QStringLiteral("Referrers (One-Time Lock)")},
        {QStringLiteral("priority-fees"), QStringLiteral("Priority Fees (Optional)")},
        {QStringLiteral("mining"), QStringLiteral("Mining Tips")},
        {QStringLiteral("send-tokens"), QStringLiteral("Sending SOL & VELK")},
        {QStringLiteral("secrets"), QStringLiteral("Secret Safety & Recovery")},
        {QStringLiteral("delete-wallet"), QStringLiteral("More Info")},
    };
    for (const auto& [id, title] : table) {
      // Opens and closes a dialog of its own for each id, so the shared looks are checked on every
      // topic.
      const TopicView v = open_topic(id);
      QCOMPARE(v.title, title);
      QCOMPARE(v.size, QSize(760, 600));
      QCOMPARE(v.dialog_sheet, w->styleSheet());
      QVERIFY(!v.context_help);
      QVERIFY(v.open_external);
      QCOMPARE(v.browser_sheet,
               QStringLiteral("QTextBrowser { background-color:#1E1E1E; border:1px solid #333; color:#FFFFFF; }"));
      // Qt writes colours in exported HTML with lower-case hex digits, so the search text is lower
      // case although the style sheets use "#FF3333".
      QVERIFY2(v.heading_html.contains(QStringLiteral("color:#ff3333")), qPrintable(id));
      // Shows that the heading's zero top margin survived the parsing of the topic's HTML.
      QVERIFY2(v.heading_html.contains(QStringLiteral("margin-top:0px")), qPrintable(id));
      QCOMPARE(v.close_border, QColor(QStringLiteral("#FF3333")));
    }
  }

  void topic_contents_block_by_block() {
    // One entry for each non-empty block, in the notation of block_outline(). For example, "ul:A
    // **24-word recovery phrase** (mnemonic)." is a bullet with its middle part in bold. The
    // fund-wallet entry expects the "not set" text because this test writes no active wallet.
    const QList<QPair<QString, QStringList>> table = {
        {QStringLiteral("quick-start"),
         {u("h3:Quick Start (3 Steps)"),
          u("ol:**Create or Import a Wallet** – Use “Create New Wallet” to generate a new one with a recovery phrase, or "
            "“Import Wallet” if you already have a Solana wallet (requires public + private key)."),
          u("ol:**Fund Your Wallet** – Send at least 0.1 SOL to your wallet address to cover network fees. You can scan "
            "the QR code from the funding pop-up for quick Solana Pay transfer."),
          u("ol:**Connect & Start Mining** – Select your wallet, click “Connect Wallet,” then press “Start Mining.” Keep "
            "a buffer of SOL in your wallet so mining rewards can be submitted successfully."),
          u("p:This is the fastest way to get started if you’re new to VELK Miner.")}},
        {QStringLiteral("create-wallet"),
         {u("h3:Create a Wallet"), u("p:Click *Create New Wallet* to generate:"),
          u("ul:A **24-word recovery phrase** (mnemonic)."), u("ul:A new Solana public/private keypair."),
          u("p:**Important:** Write your recovery phrase and private key down securely and store them offline. If "
            "lost, _your funds cannot be recovered_.")}},
        {QStringLiteral("import-wallet"),
         {u("h3:Import a Wallet"), u("p:If you already have a Solana wallet, you can import it:"),
          u("ul:Enter a **friendly name** (e.g., “Main”, “Trading”)."), u("ul:Paste your **Public Key** (address)."),
          u("ul:Paste your **Private Key** (base58-encoded, 64-byte secret)."),
          u("p:**Warning:** Keep your private key private. Anyone with it can control your funds.")}},
        {QStringLiteral("fund-wallet"),
         {u("h3:Fund Your Wallet"),
          u("p:Your wallet must hold a small amount of SOL (e.g., 0.1 SOL) to pay rent/fees."),
          u("ol:Copy your address: `— not set —`"),
          u("ol:From an exchange or another wallet, withdraw/send SOL to this address."),
          u("ol:Wait a few seconds, then click *Connect Wallet* again."),
          u("p:You can also use the app’s funding pop-up (with QR / Solana Pay deep-link).")}},
        {QStringLiteral("connect-wallet"),
         {u("h3:Connect Wallet"),
          u("p:Select a wallet from the dropdown and click *Connect Wallet*. The app will:"),
          u("ul:Verify your SOL balance."), u("ul:Create your VELK token account (ATA) if it doesn’t exist yet."),
          u("ul:Register your wallet with the VELK mining program.")}},
        {QStringLiteral("lock-referrer"),
         {u("h3:Lock Referrer (Optional)"),
          u("p:If you were invited by another miner, you can lock their address as your referrer:"),
          u("ul:Paste your referrer’s public key (Solana address)."), u("ul:Click *Lock Referrer On-Chain*."),
          u("p:**Rewards:**"),
          u("ul:**You** earn an extra **+3 VELK** on top of your normal mining reward whenever you solve a challenge."),
          u("ul:**Your referrer** also earns **+3 VELK** whenever you mine successfully."),
          u("p:**Note:** This action is permanent and cannot be undone. If you don’t have a referrer, you can skip this "
            "step.")}},
        {QStringLiteral("priority-fees"),
         {u("h3:Priority Fees — what they are and how to use them"),
          u("p:On Solana, every transaction uses **compute units (CU)**. During congestion, a small tip helps your "
            "transaction land faster."),
          u("ul:**μ-lamports/CU (price):** the tip per compute unit."),
          u("ul:**CU limit:** a safe upper bound of compute your tx can use. If too low, you may get a compute-budget "
            "error."),
          u("p:**Start with:** 5,000 μ/CU and 200,000 CU limit. Raise to 10k–25k μ/CU if confirmations lag.")}},
        {QStringLiteral("mining"),
         {u("h3:Start Mining"), u("ul:Click *Start Mining* to begin solving VELK challenges."),
          u("ul:Mining uses CPU/GPU cycles to find valid nonces and submit them on-chain."),
          u("ul:Keep at least a small buffer of SOL in your wallet for fees."),
          u("ul:If a nonce becomes stale, the miner retries automatically.")}},
        {QStringLiteral("send-tokens"),
         {u("h3:Send Tokens"), u("p:You can send both SOL and VELK tokens:"), u("ol:Select **SOL** or **VELK**."),
          u("ol:Enter the recipient’s public key."), u("ol:Enter the amount."),
          u("ol:Click *Send* to complete the transfer."),
          u("p:**Warning:** Transactions are permanent. Double-check addresses before sending.")}},
        {QStringLiteral("secrets"),
         {u("h3:Secrets & Recovery"), u("p:You can reveal or copy sensitive information in *Settings → Secrets*:"),
          u("ul:👁 Show or 🙈 Hide recovery phrase/private key."), u("ul:📋 Copy to clipboard for backup."),
          u("p:**Never** share your private key or recovery phrase with anyone. This information gives full control "
            "over your funds.")}},
        {QStringLiteral("delete-wallet"),
         {u("h3:Delete a Wallet"), u("p:Deleting removes the wallet file permanently from your system."),
          u("p:**Before deleting:**"), u("ul:Backup your **public key**, **private key**, and **recovery phrase**."),
          u("ul:Understand that deletion _cannot be undone_."),
          u("p:This option is for cleaning unused wallets only.")}},
    };
    // The lists have to agree in length, order and markers; on a mismatch QCOMPARE names the first
    // index that differs.
    for (const auto& [id, blocks] : table) QCOMPARE(open_topic(id).outline, blocks);

    // An unknown id is tried on the HTML function directly, without a dialog, and parsed by the
    // same kind of document that the browser uses. It gives a short text rather than an empty
    // page.
    QTextDocument other;
    other.setHtml(velk::help::topic_html(QStringLiteral("no-such-topic")));
    QCOMPARE(block_outline(&other), QStringList{QStringLiteral("p:No content for this topic.")});
  }

  void fund_topic_without_wallet_offers_only_creation() {
    const TopicView v = open_topic(QStringLiteral("fund-wallet"));
    QVERIFY(v.outline.contains(u("ol:Copy your address: `— not set —`")));
    // A default QSize is -1 by -1, which isEmpty() accepts as empty.
    QVERIFY(v.qr_size.isEmpty());
    // The full list is compared, so this also proves that Copy Address and the funding button are
    // absent.
    QCOMPARE(v.buttons, QStringList{QStringLiteral("Create New Wallet")});
  }

  void fund_topic_with_wallet_shows_code_copies_and_opens_funding() {
    // Written before the topic opens, because the step inspects the dialog as soon as it appears.
    write_active_wallet(kAddr);
    // Text left on the clipboard earlier could otherwise pass for a successful copy.
    QApplication::clipboard()->clear();
    TopicView v;
    QString copied_title, copied_text, clip, funding_address;
    ModalDriver driver;
    driver
        .then([&](QWidget* dlg) {
          // The view is taken before the first click, while the topic is still in its opening
          // state.
          v = inspect_topic(dlg);
          maybe_shoot("fund_topic.png");
          // Queued for the same reason as the row click in the guide test: the button opens
          // another modal window, and this step has to return first.
          QMetaObject::invokeMethod(find_button(dlg, QStringLiteral("Copy Address")), "click", Qt::QueuedConnection);
        })
        .then(
            [&](QWidget* box) {
              auto* mb = qobject_cast<QMessageBox*>(box);
              copied_title = mb->windowTitle();
              copied_text = mb->text();
              clip = QApplication::clipboard()->text();
              mb->accept();
            },
            "QMessageBox")
        .then([&](QWidget* dlg) {
          // The topic is back on top after the message box; the next click opens the funding
          // dialog above it.
          QMetaObject::invokeMethod(find_button(dlg, QStringLiteral("Open Funding Pop-Up")), "click",
                                    Qt::QueuedConnection);
        })
        .then([&](QWidget* funding) {
          funding_address = funding->findChild<QLineEdit*>()->text();
          find_button(funding, QStringLiteral("Close"))->click();
        })
        .then([&](QWidget* dlg) { find_button(dlg, QStringLiteral("Close"))->click(); });
    w->help_panel()._show_help_topic(QStringLiteral("fund-wallet"));
    QVERIFY(driver.done());

    // The topic is answered three times: on opening, after the copy box and after the funding
    // dialog. Neither of its two buttons closes it.
    QCOMPARE(driver.titles(), (QStringList{QStringLiteral("Fund Your Wallet"), QStringLiteral("Copied"),
                                           QStringLiteral("Fund Your Wallet"), QStringLiteral("Fund Your Wallet First"),
                                           QStringLiteral("Fund Your Wallet")}));
    QVERIFY(v.outline.contains(QStringLiteral("ol:Copy your address: `") + kAddr + QLatin1Char('`')));
    // The topic's code for the bare address is 240 pixels wide, while the funding dialog shows the
    // same address at 200.
    QCOMPARE(v.qr_size, QSize(240, 240));
    QCOMPARE(v.qr_text, kAddr);  // the bare address, not a payment request
    QCOMPARE(v.buttons, (QStringList{QStringLiteral("Copy Address"), QStringLiteral("Open Funding Pop-Up")}));
    // An empty list would pass this loop unnoticed; the comparison above has already fixed the two
    // buttons.
    for (const QColor& c : v.button_borders) QCOMPARE(c, QColor(QStringLiteral("#FF3333")));
    QCOMPARE(copied_title, QStringLiteral("Copied"));
    QCOMPARE(copied_text, QStringLiteral("Wallet address copied to clipboard."));
    QCOMPARE(clip, kAddr);
    QCOMPARE(funding_address, kAddr);
  }

  void fund_topic_without_encoder_has_no_code() {
    write_active_wallet(kAddr);
    // Turned off before the topic is built. The address and both buttons have to stay, since they
    // do not depend on the encoder.
    use_qr(false);
    const TopicView v = open_topic(QStringLiteral("fund-wallet"));
    QVERIFY(v.outline.contains(QStringLiteral("ol:Copy your address: `") + kAddr + QLatin1Char('`')));
    QVERIFY(v.qr_size.isEmpty());
    QCOMPARE(v.buttons, (QStringList{QStringLiteral("Copy Address"), QStringLiteral("Open Funding Pop-Up")}));
  }

  void pointer_without_active_member_warns_on_copy() {
    // Valid JSON that names no wallet. It differs from a broken file: the topic offers the buttons
    // for an existing wallet, although it has no address to show.
    write_file(wallets_dir() + QStringLiteral("/active_wallet.json"), "{}");
    TopicView v;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    ModalDriver driver;
    driver
        .then([&](QWidget* dlg) {
          v = inspect_topic(dlg);
          QMetaObject::invokeMethod(find_button(dlg, QStringLiteral("Copy Address")), "click", Qt::QueuedConnection);
        })
        .then(
            [&](QWidget* box) {
              auto* mb = qobject_cast<QMessageBox*>(box);
              title = mb->windowTitle();
              text = mb->text();
              icon = mb->icon();
              mb->accept();
            },
            "QMessageBox")
        .then([&](QWidget* dlg) { find_button(dlg, QStringLiteral("Close"))->click(); });
    w->help_panel()._show_help_topic(QStringLiteral("fund-wallet"));
    QVERIFY(driver.done());
    QVERIFY(v.outline.contains(u("ol:Copy your address: `— not set —`")));
    // These are the buttons of the case with a wallet, which is why the copy button can be pressed
    // without an address and needs an answer of its own.
    QCOMPARE(v.buttons, (QStringList{QStringLiteral("Copy Address"), QStringLiteral("Open Funding Pop-Up")}));
    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(text, QStringLiteral("No wallet address available."));
    // Copying without an address gives a warning box in place of the "Copied" one.
    QCOMPARE(icon, QMessageBox::Warning);
  }

  void unreadable_pointer_counts_as_no_wallet() {
    // Cannot be parsed, so the topic falls back to the state without any wallet and offers
    // creation, in contrast to the "{}" case.
    write_file(wallets_dir() + QStringLiteral("/active_wallet.json"), "{broken");
    const TopicView v = open_topic(QStringLiteral("fund-wallet"));
    QVERIFY(v.outline.contains(u("ol:Copy your address: `— not set —`")));
    QCOMPARE(v.buttons, QStringList{QStringLiteral("Create New Wallet")});
    const QStringList m = velk_test::log_messages(*w);
    QVERIFY(!m.isEmpty());
    // Here the warning is the last line. Opening a topic does not log the closing line that
    // follows the funding dialog.
    QVERIFY2(m.last().startsWith(u("⚠️ Could not resolve wallet address for funding popup: ")), qPrintable(m.last()));
  }

  void create_from_topic_cancel_keeps_it_open_completion_closes_it() {
    // Stops the test before any window opens if this flag is off, instead of leaving the script to
    // run into its watchdog.
    QVERIFY(velk::config().has_bip);
    // Queues the click so that the script's action returns before the button opens or closes a
    // window. Otherwise the nested loop would run inside poll().
    auto click_later = [](QWidget* root, const char* text) {
      QMetaObject::invokeMethod(find_button(root, QString::fromUtf8(text)), "click", Qt::QueuedConnection);
    };
    QStringList topic_buttons;
    QString created_text;
    // Windows come and go between the steps (the topic is briefly on top again
    // while the new wallet is written), so each step names the window it wants.
    ScriptedModals script;
    script.on("How to Use", [&](QWidget* guide) {
            // Index 3 is the row "3) Fund Wallet", as the rows count from 0.
            QMetaObject::invokeMethod(guide->findChildren<QToolButton*>().at(3), "click", Qt::QueuedConnection);
          })
        .on("Fund Your Wallet", [&](QWidget* topic) {
          // Read before the click, so the buttons are those of the topic while no wallet exists.
          topic_buttons = inspect_topic(topic).buttons;
          click_later(topic, "Create New Wallet");
        })
        .on("New Wallet", [&](QWidget* prompt) { click_later(prompt, "Cancel"); })
        .on("Fund Your Wallet", [&](QWidget* topic) { click_later(topic, "Create New Wallet"); })  // still open
        .on("New Wallet", [&](QWidget* prompt) {
          // The name typed here becomes the file name that is looked for at the end, "Fresh.json".
          QTest::keyClicks(prompt->findChild<QLineEdit*>(), QStringLiteral("Fresh"));
          click_later(prompt, "OK");
        })
        .on("New Wallet Created", [&](QWidget* secrets) { click_later(secrets, "Close"); })
        .on("Wallet Created", [&](QWidget* box) {
          // The text is copied out while the box is still open, for the check after the script.
          created_text = qobject_cast<QMessageBox*>(box)->text();
          click_later(box, "OK");
        })
        .on("How to Use", [&](QWidget* guide) { click_later(guide, "Close"); });  // the topic has closed
    // Blocks until the guide closes, either through the last step or through the watchdog.
    w->help_panel()._show_info_dialog();
    // A step that found no window stays in the queue, and the message then lists the windows that
    // were answered up to that point.
    QVERIFY2(script.done(), qPrintable(script.seen().join(QStringLiteral(" > "))));
    QCOMPARE(topic_buttons, QStringList{QStringLiteral("Create New Wallet")});
    QCOMPARE(created_text, QStringLiteral("A new wallet has been created. You can now fund it."));
    // Shows that the second attempt reached the disk and did not just walk through the dialogs.
    QVERIFY(QFileInfo::exists(wallets_dir() + QStringLiteral("/Fresh.json")));
  }

  void markup_in_the_address_is_shown_as_text() {
    // Contains both a tag and an entity. Put into the HTML unescaped, it would appear as a bold x
    // followed by a single ampersand.
    write_active_wallet(QStringLiteral("<b>x</b>&amp;"));
    // The code plays no part here; the test looks at the text alone.
    use_qr(false);
    const TopicView v = open_topic(QStringLiteral("fund-wallet"));
    // All characters come back as written, including the five of "&amp;", within one run of code
    // format.
    QVERIFY(v.outline.contains(QStringLiteral("ol:Copy your address: `<b>x</b>&amp;`")));
  }
};

QTEST_MAIN(TestHelp)
#include "test_help.moc"
