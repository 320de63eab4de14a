// The log panel and the road from any thread to the GUI thread.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>

#include <exception>

#include "app/main_window.h"
#include "core/config/config.h"

bool SolanaVelkMiner::level_shown(const QString& level, const QString& log_level) {
  if (log_level == QLatin1String("DEBUG")) return true;
  if (level == QLatin1String("ERROR")) return true;
  const bool normal = level == QLatin1String("INFO") || level == QLatin1String("WARN");
  const bool verbose = log_level == QLatin1String("INFO") || log_level == QLatin1String("DEBUG");
  return normal && verbose;
}

void SolanaVelkMiner::log(const QString& message, const QString& level) {
  const QString log_level = QString::fromStdString(velk::config().log_level);
  if (!level_shown(level.toUpper(), log_level)) return;
  const QString prefix = QDateTime::currentDateTimeUtc().toString(QStringLiteral("[HH:mm:ss] "));
  emit log_signal(prefix + message);
}

void SolanaVelkMiner::log(const std::string& message, std::string_view level) {
  log(QString::fromStdString(message), QString::fromUtf8(level.data(), static_cast<int>(level.size())));
}

void SolanaVelkMiner::log(const char* message, const char* level) {
  log(QString::fromUtf8(message), QString::fromUtf8(level));
}

velk::LogSink SolanaVelkMiner::log_sink() {
  return [this](const std::string& message, std::string_view level) { log(message, level); };
}

namespace {

// Log lines carry outside text (node replies, file and wallet names): add them
// as plain text, never as markup that could hide or restyle what follows.
void append_plain_line(QTextEdit* box, const QString& text) {
  QScrollBar* bar = box->verticalScrollBar();
  const bool at_bottom = bar->value() >= bar->maximum();
  QTextCursor cursor(box->document());
  cursor.movePosition(QTextCursor::End);
  if (!box->document()->isEmpty()) cursor.insertBlock();
  cursor.insertText(text);
  if (at_bottom) bar->setValue(bar->maximum());
}

}  // namespace

void SolanaVelkMiner::append_log(const QString& line) {
  if (logBox->document()->blockCount() > velk::LOG_TRIM_LIMIT) {
    logBox->clear();
    append_plain_line(logBox, QStringLiteral("[logs trimmed]"));
  }
  append_plain_line(logBox, line);
  // Paint the line now, even in the middle of a long operation on this thread.
  // A line appended from inside that pass (a queued line, or a call that logs)
  // leaves the processing to the pass already running: one nested pass per
  // line of a long burst would exhaust the stack.
  if (in_log_event_pass_) return;
  in_log_event_pass_ = true;
  QCoreApplication::processEvents();
  in_log_event_pass_ = false;
}

void SolanaVelkMiner::set_label_text(QWidget* target, const QString& text) { emit label_text_signal(target, text); }

void SolanaVelkMiner::_on_label_text(QWidget* target, const QString& text) {
  if (!target) return;
  if (auto* label = qobject_cast<QLabel*>(target)) {
    label->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(target)) {
    button->setText(text);
  } else if (auto* edit = qobject_cast<QLineEdit*>(target)) {
    edit->setText(text);
  } else {
    target->setProperty("text", text);
  }
}

void SolanaVelkMiner::run_guarded(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    log(QStringLiteral("UI error: ") + QString::fromUtf8(e.what()), QStringLiteral("ERROR"));
  } catch (...) {
    log(QStringLiteral("UI error: unknown error"), QStringLiteral("ERROR"));
  }
}

void SolanaVelkMiner::_on_gui(std::function<void()> fn) {
  if (QThread::currentThread() == thread()) {
    run_guarded(fn);
    return;
  }
  // Same queue as the signals, so calls from one thread keep their order.
  QMetaObject::invokeMethod(
      this, [this, fn = std::move(fn)] { run_guarded(fn); }, Qt::QueuedConnection);
}
