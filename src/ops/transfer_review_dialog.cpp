/*
 * Builds the modal form that puts a priced transfer before the user. The constructor takes its
 * rows and warnings ready-made from review_rows and review_warnings, so this code lays figures out
 * and computes none. Value labels are named after their rows and warnings share one name; value(),
 * labels() and warnings() read the built widgets back through those names and the form layout. No
 * transfer starts here: the caller learns only whether the dialog was accepted or rejected.
 */
#include "ops/transfer_review_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariant>

namespace velk_ops {

namespace {

QString review_style() {
  return QStringLiteral(
      "QDialog { background-color:#000000; color:#FFFFFF; }"
      "QLabel { color:#FFFFFF; }"
      "QLabel[role=\"warning\"] { color:#FFB020; font-weight:bold; }"
      "QPushButton { background-color:#333333; color:#FFFFFF; border:1px solid #FF3333; padding:6px 14px; }"
      "QPushButton:hover { background-color:#FF3333; color:#FFFFFF; }");
}

QString utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

}  // namespace

TransferReviewDialog::TransferReviewDialog(const velk::TransferReview& review, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Review Transfer"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  setStyleSheet(review_style());

  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(QStringLiteral("Check the transfer before it is signed and sent."), this);
  heading->setStyleSheet(QStringLiteral("font-size:15px; font-weight:bold; color:#FF3333;"));
  layout->addWidget(heading);

  auto* form = new QFormLayout();
  for (const velk::ReviewRow& row : velk::review_rows(review)) {
    auto* value = new QLabel(utf8(row.value), this);
    // The recipient and the figures may be copied, never edited.
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // value() finds the label by this name, which has no colon, unlike the visible caption.
    value->setObjectName(utf8(row.label));
    form->addRow(new QLabel(utf8(row.label) + QStringLiteral(":"), this), value);
  }
  layout->addLayout(form);

  for (const std::string& text : velk::review_warnings(review)) {
    auto* warning = new QLabel(utf8(text), this);
    // The style sheet's QLabel[role="warning"] rule matches on this property; without it the text
    // would look like any other label.
    warning->setProperty("role", QStringLiteral("warning"));
    warning->setObjectName(QStringLiteral("reviewWarning"));
    layout->addWidget(warning);
  }

  auto* buttons = new QDialogButtonBox(this);
  send_ = buttons->addButton(QStringLiteral("Send"), QDialogButtonBox::AcceptRole);
  cancel_ = buttons->addButton(QDialogButtonBox::Cancel);
  // Enter alone never sends.
  send_->setAutoDefault(false);
  // Push buttons in a dialog are auto-default, so a focused Send would otherwise take Enter
  // itself; with that off, Enter falls to Cancel.
  cancel_->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

QString TransferReviewDialog::value(const QString& label) const {
  const auto* v = findChild<QLabel*>(label);
  return v ? v->text() : QString();
}

QStringList TransferReviewDialog::labels() const {
  QStringList out;
  const auto* form = findChild<QFormLayout*>();
  // Captions carry the colon added by the constructor, so chopped(1) turns "Amount:" back into
  // "Amount". Without a form the list stays empty.
  for (int i = 0; form && i < form->rowCount(); ++i)
    if (auto* item = form->itemAt(i, QFormLayout::LabelRole))
      if (auto* label = qobject_cast<QLabel*>(item->widget())) out << label->text().chopped(1);
  return out;
}

QStringList TransferReviewDialog::warnings() const {
  QStringList out;
  for (const auto* w : findChildren<QLabel*>(QStringLiteral("reviewWarning"))) out << w->text();
  return out;
}

}  // namespace velk_ops
