#include "wallet/wallet_dialogs.h"

#include <QDialog>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>

#include <cmath>


namespace velk_wallet {

void prepare_dialog(QDialog* dialog, const QString& title, const QWidget* styled_like) {
  dialog->setWindowTitle(title);
  dialog->setWindowFlags(dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);
  if (styled_like) dialog->setStyleSheet(styled_like->styleSheet());
  dialog->setModal(true);
}

void show_placeholder_whole(QLineEdit* edit) {
  edit->ensurePolished();  // the style sheet's font and padding
  const QFontMetricsF fm(edit->font());
  // Elision measures the text more finely than whole pixels: round up, one to spare.
  const int text_width = static_cast<int>(std::ceil(fm.horizontalAdvance(edit->placeholderText()))) + 1;
  QStyleOptionFrame opt;
  opt.initFrom(edit);
  opt.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
  const QMargins text = edit->textMargins();
  // The line edit keeps 2 px either side of its text inside the frame.
  const QSize contents(text_width + 4 + text.left() + text.right(), static_cast<int>(std::ceil(fm.height())));
  edit->setMinimumWidth(edit->style()->sizeFromContents(QStyle::CT_LineEdit, &opt, contents, edit).width());
}

QString error_text(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace velk_wallet
