/*
 * Gives GUI tests control over a window's surroundings and ways to read what it shows. TempAppData
 * and ScopedConfig change process-wide state and put it back in their destructors, so nested ones
 * must end in reverse order. ModalDriver keeps a queue of steps that its timer works through
 * inside a dialog's own event loop. The log readers build on each other: raw paragraphs, then
 * messages without the time, then those with a given start.
 */
#include "support/gui_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include "support/panels.h"

namespace velk_test {

TempAppData::TempAppData() {
  // Stays nullopt when APPDATA was not set, which differs from set but empty, so the destructor
  // can restore either state.
  if (qEnvironmentVariableIsSet("APPDATA")) old_ = qgetenv("APPDATA");
  qputenv("APPDATA", dir_.path().toLocal8Bit());
}

TempAppData::~TempAppData() {
  if (old_)
    qputenv("APPDATA", *old_);
  else
    qunsetenv("APPDATA");
}

// The initializer saves the current configuration before the body replaces it.
ScopedConfig::ScopedConfig(const velk::AppConfig& cfg) : saved_(velk::config()) { velk::set_config(cfg); }

ScopedConfig::~ScopedConfig() { velk::set_config(saved_); }

velk::AppConfig startup_config() { return velk::load_startup_config(velk::process_env); }

ModalDriver::ModalDriver() {
  timer_.setInterval(10);
  QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
}

ModalDriver::~ModalDriver() { timer_.stop(); }

ModalDriver& ModalDriver::then(Action action, const char* class_name) {
  steps_.push_back({std::move(action), class_name});
  // The timer stops whenever the queue runs dry, so a step added later has to start it again.
  if (!timer_.isActive()) timer_.start();
  return *this;
}

void ModalDriver::poll() {
  if (steps_.empty()) {
    timer_.stop();
    return;
  }
  QWidget* modal = QApplication::activeModalWidget();
  // A handled dialog can stay active for some ticks until its click closes it, and last_ keeps the
  // next step from running on it. Being a QPointer, last_ turns null once that dialog is deleted,
  // so a new dialog at the same address still counts as new.
  if (!modal || modal == last_ || !modal->isVisible()) return;
  const Step& step = steps_.front();
  if (step.class_name && !modal->inherits(step.class_name)) return;
  // Copied out because pop_front destroys the element that step refers to.
  Step current = steps_.front();
  steps_.pop_front();
  last_ = modal;
  ++handled_;
  titles_ << modal->windowTitle();
  if (steps_.empty()) timer_.stop();
  // Runs after all bookkeeping is done, since the action may queue more steps or start an event
  // loop of its own.
  current.action(modal);
}

QAbstractButton* find_button(QWidget* root, const QString& text) {
  if (!root) return nullptr;
  for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
    QString t = b->text();
    t.remove(QLatin1Char('&'));
    if (t == text) return b;
  }
  return nullptr;
}

QStringList log_lines(const SolanaVelkMiner& window) {
  QStringList lines;
  const QTextDocument* doc = velk_test::part<QTextEdit>(window, "logBox")->document();
  // An empty QTextDocument still has one block, which would otherwise be returned as one empty
  // line.
  if (doc->isEmpty()) return lines;
  for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) lines << b.text();
  return lines;
}

QStringList log_messages(const SolanaVelkMiner& window) {
  // Turns "[12:34:56] Ready" into "Ready". The anchor leaves a time further inside the message
  // alone.
  static const QRegularExpression prefix(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] "));
  QStringList out;
  for (QString line : log_lines(window)) out << line.remove(prefix);
  return out;
}

QStringList lines_starting(const SolanaVelkMiner& window, const QString& prefix) {
  QStringList out;
  for (const QString& m : log_messages(window))
    if (m.startsWith(prefix)) out << m;
  return out;
}

void write_file(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

void maybe_shoot(const char* name) {
  const QString dir = qEnvironmentVariable("VELK_SHOT_DIR");
  if (dir.isEmpty()) return;
  QTest::qWait(300);  // let the window manager and the painter finish
  QProcess::execute(QStringLiteral("import"),
                    {QStringLiteral("-window"), QStringLiteral("root"), dir + QLatin1Char('/') + QLatin1String(name)});
}

QList<QLabel*> qr_labels(QWidget* dialog) {
  QList<QLabel*> out;
  for (QLabel* l : dialog->findChildren<QLabel*>())
    if (!l->pixmap(Qt::ReturnByValue).isNull()) out << l;
  return out;
}

QString zbar_decode(const QPixmap& pixmap) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("code.png"));
  // Failures come back as texts in angle brackets, so a comparison in the test shows what went
  // wrong.
  if (!pixmap.save(path, "PNG")) return QStringLiteral("<not saved>");
  QProcess p;
  p.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
  if (!p.waitForFinished(20000)) return QStringLiteral("<zbarimg timed out>");
  QString out = QString::fromUtf8(p.readAllStandardOutput());
  // Takes off the newline zbarimg prints after the code, and no more, so a payload's own trailing
  // newline survives.
  if (out.endsWith(QLatin1Char('\n'))) out.chop(1);
  return out;
}

QColor left_border(QWidget* widget) {
  const QImage img = widget->grab().toImage();
  return img.pixelColor(0, img.height() / 2);
}

}  // namespace velk_test
