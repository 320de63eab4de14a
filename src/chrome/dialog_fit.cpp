#include "chrome/dialog_fit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

namespace velk_chrome {
namespace {

QScreen* screen_of(const QDialog* dialog) {
  if (const QWidget* parent = dialog->parentWidget())
    if (QScreen* s = parent->window()->screen()) return s;
  if (QScreen* s = dialog->screen()) return s;
  return QGuiApplication::primaryScreen();
}

class DialogFit : public QObject {
 public:
  explicit DialogFit(QObject* owner) : QObject(owner) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    // The show event comes before QDialog places itself, so a size cut here
    // is the size it is placed with.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* dialog = qobject_cast<QDialog*>(watched);
      if (dialog && dialog->isWindow()) fit(dialog);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  static void fit(QDialog* dialog) {
    const QScreen* screen = screen_of(dialog);
    if (!screen) return;
    // The window system's frame, where it is known already.
    const QSize frame = dialog->frameGeometry().size() - dialog->size();
    const QSize room = screen->availableGeometry().size() - frame;
    const QSize fitted = dialog->size().boundedTo(room);
    if (fitted != dialog->size()) dialog->resize(fitted);
  }
};

}  // namespace

void keep_dialogs_on_screen(QObject* owner) { qApp->installEventFilter(new DialogFit(owner)); }

}  // namespace velk_chrome
