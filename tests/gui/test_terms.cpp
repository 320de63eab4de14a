// The terms viewer: HTML before text, text shown literally with its layout,
// the red not-found and error texts, and links handed to the system browser.
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

#include <memory>

#include "support/panels.h"
#include "core/config/resources.h"
#include "support/gui_support.h"
#include "support/window_test.h"

using velk_test::find_button;
using velk_test::maybe_shoot;
using velk_test::ModalDriver;
using velk_test::write_file;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// Receives the URLs the viewer asks the desktop to open.
class UrlSink : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  // The desktop service calls this by its name, given as the string "open" in the link test. It
  // has to stay a slot taking one QUrl, and a rename must be made in both places.
  void open(const QUrl& url) { urls << url; }
};

// Values copied out while the dialog is alive, so the tests can check them after it has closed.
struct TermsView {
  QString title;
  QSize minimum;
  QString dialog_sheet;
  // Starts as true because the expected value is false: the check cannot pass unless the dialog
  // was really read.
  bool context_help = true;
  QString browser_sheet;
  bool open_external = false;
  QString plain;
  QString html;
  QColor first_colour;
  bool any_bold = false;
  int long_line_lines = 0;
};

}  // namespace

// Each test writes its documents below a temporary folder, which init() makes the viewer's base,
// then calls open_terms() and checks the snapshot it returns. A test that writes nothing gets the
// not-found case.
class TestTerms : public velk_test::WindowTest {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> base;

  // Built with forward slashes. A test that compares a path shown to the user must convert it to
  // native separators first.
  QString docs(const char* name) const { return base->path() + QStringLiteral("/docs/") + QLatin1String(name); }

  // Opens the viewer, records what it shows, optionally acts on the browser, closes.
  TermsView open_terms(const std::function<void(QTextBrowser*)>& act = {}) {
    TermsView v;
    ModalDriver driver;
    // Queued before show_terms(), which returns only after the action has pressed Close. That is
    // why `v` can be filled by reference and returned right after the call.
    driver.then([&](QWidget* dlg) {
      v.title = dlg->windowTitle();
      v.minimum = dlg->minimumSize();
      v.dialog_sheet = dlg->styleSheet();
      v.context_help = dlg->windowFlags().testFlag(Qt::WindowContextHelpButtonHint);
      auto* browser = dlg->findChild<QTextBrowser*>();
      v.browser_sheet = browser->styleSheet();
      v.open_external = browser->openExternalLinks();
      v.plain = browser->toPlainText();
      v.html = browser->toHtml();
      QTextDocument* doc = browser->document();
      v.first_colour = doc->begin().charFormat().foreground().color();
      // The block's own format serves as a fallback; when the first block holds any text, the
      // colour of its first fragment replaces it. The two iterators are equal only for an empty
      // block.
      if (doc->begin().begin() != doc->begin().end())
        v.first_colour = doc->begin().begin().fragment().charFormat().foreground().color();
      for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it)
          if (it.fragment().charFormat().fontWeight() > QFont::Normal) v.any_bold = true;
        // A source line is one block however wide it is, so a line count above 1 in its layout
        // means that it was wrapped.
        if (b.text().startsWith(QStringLiteral("long:")) && b.layout()) v.long_line_lines = b.layout()->lineCount();
      }
      // Runs after the snapshot, so an action cannot alter the recorded values, and before Close,
      // while the browser still exists.
      if (act) act(browser);
      find_button(dlg, QStringLiteral("Close"))->click();
    });
    w->help_panel().show_terms();
    return v;
  }

 private slots:
  void init() {
    open_window();
    base = std::make_unique<QTemporaryDir>();
    w->help_panel().set_terms_base_dir(base->path());
    w->show();
  }
  void cleanup() {
    // The window goes first, as its help panel still points at the folder that base.reset()
    // deletes.
    close_window();
    base.reset();
  }

  void html_wins_over_text() {
    write_file(docs("TERMS.html"), u("<h1>Terms</h1><p>Use at your own risk – ünïcode.</p>").toUtf8());
    write_file(docs("TERMS.txt"), "the text file");
    const TermsView v = open_terms();
    QCOMPARE(v.title, QStringLiteral("Terms & Conditions"));
    QCOMPARE(v.minimum, QSize(600, 400));
    QCOMPARE(v.dialog_sheet, QString());  // the window's sheet applies
    QVERIFY(!v.context_help);
    QCOMPARE(v.browser_sheet, QStringLiteral("background-color:#111; color:#FFF; font-size:14px; padding:10px;"));
    QCOMPARE(v.plain, u("Terms\nUse at your own risk – ünïcode."));
    QVERIFY(v.any_bold);  // the heading is rendered, not shown as tags
  }

  void text_is_shown_literally_with_its_layout() {
    // "long:" and 80 times " word" make 405 characters without a line break, and the prefix is
    // what open_terms() looks for when counting wrapped lines.
    const QString long_line = QStringLiteral("long:") + QStringLiteral(" word").repeated(80);
    const QString text = u("<b>not bold</b> & \"quoted\" 'single'\n    indented   by four\n\n") + long_line;
    write_file(docs("TERMS.txt"), text.toUtf8());
    const TermsView v = open_terms();
    // Compared character for character, so tags, the ampersand, quotes, runs of spaces and the
    // blank line all have to survive.
    QCOMPARE(v.plain, text);
    QVERIFY(!v.any_bold);
    QVERIFY2(v.long_line_lines > 1, "long lines wrap");
  }

  void neither_file_names_both_paths_in_red() {
    const TermsView v = open_terms();
    const QString html_path = QDir::toNativeSeparators(docs("TERMS.html"));
    const QString text_path = QDir::toNativeSeparators(docs("TERMS.txt"));
    QCOMPARE(v.plain, u("⚠️ TERMS not found.\nLooked for:\n") + html_path + QStringLiteral(" or ") + text_path);
    QCOMPARE(v.first_colour, QColor(QStringLiteral("#ff6b6b")));
  }

  void invalid_utf8_reports_the_decoding_failure() {
    struct Case {
      const char* file;
      QByteArray bytes;
    };
    // In UTF-8 the byte E9 opens a three-byte sequence and C3 a two-byte one, but the space and
    // the 28 that follow are not continuation bytes, so neither text can be decoded.
    for (const Case& c : {Case{"TERMS.txt", QByteArray("caf\xE9 au lait")}, Case{"TERMS.html", QByteArray("<p>\xC3\x28</p>")}}) {
      // Clears the previous round's file, so each round has only its own document to load.
      QDir(base->path() + QStringLiteral("/docs")).removeRecursively();
      write_file(docs(c.file), c.bytes);
      const TermsView v = open_terms();
      QVERIFY2(v.plain.startsWith(u("⚠️ Error loading Terms:\n")), qPrintable(v.plain));
      QVERIFY2(v.plain.contains(QStringLiteral("invalid UTF-8")), qPrintable(v.plain));
      QVERIFY2(v.plain.contains(QLatin1String(c.file)), qPrintable(v.plain));
      QCOMPARE(v.first_colour, QColor(QStringLiteral("#ff6b6b")));
    }
  }

  void unreadable_html_path_reports_error() {
    QDir().mkpath(docs("TERMS.html"));  // exists, but is a folder
    const TermsView v = open_terms();
    // A path that exists but cannot be read must give the loading error, not the not-found text.
    QVERIFY2(v.plain.startsWith(u("⚠️ Error loading Terms:\n")), qPrintable(v.plain));
  }

  void links_go_to_the_system_browser() {
    write_file(docs("TERMS.html"), "<p><a href=\"https://example.org/terms\">terms link</a></p>");
    UrlSink sink;
    // Takes over https for the whole process, so the click lands in the sink and no real browser
    // opens.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &sink, "open");
    QUrl source_after;
    const TermsView v = open_terms([&](QTextBrowser* browser) {
      QTextCursor c = browser->document()->find(QStringLiteral("terms link"));
      // Moves two characters into the link, between "te" and "rms", so that the click falls inside
      // it and not on its edge.
      c.setPosition(c.selectionStart() + 2);
      const QPoint at = browser->cursorRect(c).center();
      // cursorRect() gives viewport coordinates, so the click has to go to the viewport and not to
      // the browser widget.
      QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, at);
      source_after = browser->source();
    });
    // Done before the checks, since a failing one leaves the function at once and the handler
    // would still refer to the local sink.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QVERIFY(v.open_external);
    QCOMPARE(sink.urls, QList<QUrl>{QUrl(QStringLiteral("https://example.org/terms"))});
    QVERIFY(source_after.isEmpty());  // the viewer did not navigate
  }

  void base_dir_is_the_executables_and_ships_a_document() {
    QCOMPARE(QDir(velk_help::HelpPanel::_get_base_dir()).canonicalPath(),
             QDir(QCoreApplication::applicationDirPath()).canonicalPath());
    // Drops the override from init(), so the viewer looks beside the executable; the test
    // therefore needs the shipped document to be there.
    w->help_panel().set_terms_base_dir(QString());
    const TermsView v = open_terms([](QTextBrowser*) { maybe_shoot("terms.png"); });
    QVERIFY2(v.plain.contains(QStringLiteral("Terms & Conditions")), qPrintable(v.plain.left(200)));
    QVERIFY(!v.plain.contains(u("TERMS not found")));
  }
};

QTEST_MAIN(TestTerms)
#include "test_terms.moc"
