#pragma once
// Helpers shared by the GUI tests.
//
//   TempAppData     points APPDATA at a fresh temporary directory (create it
//                   BEFORE the window: APPDATA decides where wallet files live)
//   ScopedConfig    installs a configuration for one test and restores the old one
//   startup_config  the configuration start-up would install (probes included)
//   ModalDriver     answers modal dialogs from a timer while the code under
//                   test sits in their exec()
//   find_button     a dialog's button by its text (mnemonic '&' ignored)
//   log_lines / log_messages   the log panel's paragraphs, with or without the time prefix
//   lines_starting  the log messages that start with a text
//   write_file      writes a file, making its folders
//   maybe_shoot     a screenshot when VELK_SHOT_DIR is set
//   qr_labels / zbar_decode    a dialog's QR code labels, and what a QR image reads as
//   left_border     the colour painted at a widget's left edge
#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "core/config/config.h"

class QAbstractButton;
class QLabel;
class QPixmap;
class SolanaVelkMiner;

namespace velk_test {

// The child of `root` named `name` (its objectName), of type T. A missing one
// ends the test program with the name: every test after it would be wrong.
template <class T = QWidget>
T* part(const QObject& root, const char* name) {
  T* found = root.findChild<T*>(QString::fromLatin1(name));
  if (!found) qFatal("no %s named %s below the window", T::staticMetaObject.className(), name);
  return found;
}

class TempAppData {
 public:
  TempAppData();
  ~TempAppData();
  TempAppData(const TempAppData&) = delete;
  TempAppData& operator=(const TempAppData&) = delete;

  QString path() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
  std::optional<QByteArray> old_;
};

class ScopedConfig {
 public:
  explicit ScopedConfig(const velk::AppConfig& cfg);
  ~ScopedConfig();
  ScopedConfig(const ScopedConfig&) = delete;
  ScopedConfig& operator=(const ScopedConfig&) = delete;

 private:
  velk::AppConfig saved_;
};

// Configuration from the process environment with both facility probes run,
// as the program's start-up builds it.
velk::AppConfig startup_config();

// Drives modal dialogs. Each step waits (polling every 10 ms) for a modal
// widget that is not the one the previous step handled, then runs its action
// on it. Queue the steps before the call that opens the first dialog:
//
//   ModalDriver driver;
//   driver.then([](QWidget* dlg) { find_button(dlg, "OK")->click(); });
//   part<QPushButton>(window, "btn_delete_wallet")->click();  // runs exec() of the dialog
//   QVERIFY(driver.done());
class ModalDriver {
 public:
  using Action = std::function<void(QWidget* modal)>;

  ModalDriver();
  ~ModalDriver();
  ModalDriver(const ModalDriver&) = delete;
  ModalDriver& operator=(const ModalDriver&) = delete;

  // Adds a step; `class_name`, when given, must be the modal widget's class
  // (e.g. "QMessageBox") or one it inherits.
  ModalDriver& then(Action action, const char* class_name = nullptr);

  bool done() const { return steps_.empty(); }
  int handled() const { return handled_; }
  // Texts of the modal widgets handled so far (window titles).
  const QStringList& titles() const { return titles_; }

 private:
  struct Step {
    Action action;
    const char* class_name;
  };
  void poll();

  QTimer timer_;
  std::deque<Step> steps_;
  QPointer<QWidget> last_;
  int handled_ = 0;
  QStringList titles_;
};

// The first button below `root` whose text (without '&') equals `text`.
QAbstractButton* find_button(QWidget* root, const QString& text);

// Paragraphs of the window's log panel, as shown.
QStringList log_lines(const SolanaVelkMiner& window);
// The same with the "[HH:MM:SS] " prefix removed where present.
QStringList log_messages(const SolanaVelkMiner& window);
// The log messages (time prefix removed) that start with `prefix`, in order.
QStringList lines_starting(const SolanaVelkMiner& window, const QString& prefix);

// Writes `bytes` to `path`, creating its folders; a file that cannot be
// opened fails the test.
void write_file(const QString& path, const QByteArray& bytes);

// Optional screenshots for looking at a dialog (run under a real X server):
// with VELK_SHOT_DIR set, the screen is saved there as `name`.
void maybe_shoot(const char* name);

// Labels below `dialog` that show a picture (the QR codes), in child order.
QList<QLabel*> qr_labels(QWidget* dialog);
// What zbarimg, an independent reader, reads from a QR code image.
QString zbar_decode(const QPixmap& pixmap);

// Colour of a widget's left border as painted, half-way down.
QColor left_border(QWidget* widget);

}  // namespace velk_test
