#pragma once
// "Review Transfer": what a send moves and costs, shown before it is signed.
// Send accepts the dialog, Cancel (or closing it) rejects it.
#include <QDialog>
#include <QString>
#include <QStringList>

#include "core/flows/transfer_review.h"

class QPushButton;

namespace velk_ops {

class TransferReviewDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TransferReviewDialog(const velk::TransferReview& review, QWidget* parent = nullptr);

  QPushButton* sendButton() const { return send_; }
  QPushButton* cancelButton() const { return cancel_; }
  // The shown value of a row ("Amount", "Network fee", ...); empty when absent.
  QString value(const QString& label) const;
  QStringList labels() const;
  QStringList warnings() const;

 private:
  QPushButton* send_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

}  // namespace velk_ops
