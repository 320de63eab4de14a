// Help > Terms & Conditions: shows docs/TERMS.html or docs/TERMS.txt from
// beside the executable (an installed program: from its data directory).
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/window_context.h"
#include "help/help_panel.h"

using velk_help::HelpPanel;
#include "core/config/resources.h"
#include "help/terms_text.h"

QString HelpPanel::_get_base_dir() {
  // The documents sit beside the executable (a build copies resources there;
  // a package's unpacked resource folder is deliberately not searched), or in
  // an installed program's data directory.
  return QString::fromStdString(velk::documents_dir());
}

void HelpPanel::show_terms() {
  QDialog dlg(ctx_.window_widget());
  dlg.setWindowTitle(QStringLiteral("Terms & Conditions"));
  dlg.setMinimumSize(600, 400);
  dlg.setWindowFlags(dlg.windowFlags() & ~Qt::WindowContextHelpButtonHint);
  auto* layout = new QVBoxLayout(&dlg);

  auto* browser = new QTextBrowser(&dlg);
  browser->setOpenExternalLinks(true);
  browser->setStyleSheet(QStringLiteral("background-color:#111; color:#FFF; font-size:14px; padding:10px;"));

  const QDir base(terms_base_dir.isEmpty() ? _get_base_dir() : terms_base_dir);
  const QString html_path = QDir::toNativeSeparators(base.filePath(QStringLiteral("docs/TERMS.html")));
  const QString text_path = QDir::toNativeSeparators(base.filePath(QStringLiteral("docs/TERMS.txt")));

  QString text;
  QString error;
  if (QFileInfo::exists(html_path)) {
    browser->setHtml(velk::help::read_utf8_file(html_path, text, error) ? text : velk::help::terms_error_html(error));
  } else if (QFileInfo::exists(text_path)) {
    browser->setHtml(velk::help::read_utf8_file(text_path, text, error) ? velk::help::terms_text_html(text)
                                                                         : velk::help::terms_error_html(error));
  } else {
    browser->setHtml(velk::help::terms_not_found_html(html_path, text_path));
  }
  layout->addWidget(browser);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dlg);
  connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  layout->addWidget(buttons);

  dlg.exec();
}
