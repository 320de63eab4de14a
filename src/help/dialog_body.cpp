/*
 * Wraps a dialog's content in a frameless scroll area and finds that area again later by the
 * object name that both functions share.
 */
#include "help/dialog_body.h"

#include <QBoxLayout>
#include <QDialog>
#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velk::help {

namespace {
const char* const kBodyName = "dialog_body";
}

QVBoxLayout* scrolling_body(QDialog* dialog, QBoxLayout* dialog_layout) {
  auto* area = new QScrollArea(dialog);
  area->setObjectName(QLatin1String(kBodyName));
  area->setFrameShape(QFrame::NoFrame);
  // Without this the body would keep its own size instead of following the area's width.
  area->setWidgetResizable(true);
  auto* body = new QWidget(area);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  area->setWidget(body);
  dialog_layout->addWidget(area, 1);
  return layout;
}

QScrollArea* body_scroll(const QDialog* dialog) {
  return dialog->findChild<QScrollArea*>(QLatin1String(kBodyName), Qt::FindDirectChildrenOnly);
}

}  // namespace velk::help
