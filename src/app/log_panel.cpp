// The log panel and the road from any thread to the GUI thread.
#include <QAbstractButton>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <QVBoxLayout>

#include <cmath>
#include <exception>
#include <utility>

#include "app/log_view.h"
#include "app/main_window.h"
#include "core/config/config.h"
#include "history/log_links.h"

namespace velk_app {
namespace {

// Log lines carry outside text (node replies, file and wallet names): add them
// as plain text, never as markup that could hide or restyle what follows.
void append_plain_line(QTextEdit* box, const QString& text) {
  QTextCursor cursor(box->document());
  cursor.movePosition(QTextCursor::End);
  if (!box->document()->isEmpty()) cursor.insertBlock();
  // Signatures are marked in the character format, the text itself is unchanged.
  insert_line_with_signature_links(cursor, text);
}

}  // namespace

LogPanel::LogPanel(QWidget* content, QObject* parent) : QObject(parent) {
  setObjectName(QStringLiteral("logPanel"));
  log_caption = new QLabel(QStringLiteral("Miner Log:"), content);
  log_caption->setObjectName(QStringLiteral("log_caption"));
  logBox = new QTextEdit(content);
  logBox->setObjectName(QStringLiteral("logBox"));
  logBox->setReadOnly(true);

  // The panel follows new lines while the user is at the bottom, and stays
  // put while they have scrolled up to read. The document is laid out after
  // a line is added and again after a resize, so the scroll range grows
  // after the append: following is a state, applied whenever the range
  // changes, and changed only where the bar is moved by something else.
  QScrollBar* bar = logBox->verticalScrollBar();
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int max) {
    if (!following_) return;
    adjusting_ = true;
    bar->setValue(max);
    adjusting_ = false;
  });
  connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
    if (!adjusting_) following_ = value >= bar->maximum();
  });
}

bool LogPanel::following() const { return following_; }

void LogPanel::add_rows(QVBoxLayout* layout) {
  layout->addWidget(log_caption);
  layout->addWidget(logBox);
}

void LogPanel::append(const QString& line) {
  if (logBox->document()->blockCount() > velk::LOG_TRIM_LIMIT) {
    logBox->clear();
    append_plain_line(logBox, QStringLiteral("[logs trimmed]"));
  }
  append_plain_line(logBox, line);
}

int LogPanel::height_for(int lines) const {
  // Emoji included: a colour emoji font can make a line taller than the text font.
  QTextDocument doc;
  doc.setDefaultFont(logBox->font());
  doc.setDocumentMargin(logBox->document()->documentMargin());
  QStringList sample;
  for (int i = 0; i < lines; ++i) sample << QString::fromUtf8("[00:00:00] \u2705 \u26CF\uFE0F Wg");
  doc.setPlainText(sample.join(QLatin1Char('\n')));
  // The frame holds the style sheet's border and padding around the viewport.
  return static_cast<int>(std::ceil(doc.size().height())) + 2 * logBox->frameWidth();
}

void LogPanel::set_minimum_height(int h) { logBox->setMinimumHeight(h); }

void LogPanel::set_links(std::function<QString(const QString&)> url_for) { new LogLinks(logBox, std::move(url_for)); }

}  // namespace velk_app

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

velk::LogSink SolanaVelkMiner::log_sink() {
  return [this](const std::string& message, std::string_view level) { log(message, level); };
}

void SolanaVelkMiner::append_log(const QString& line) {
  // Only appends: nothing on the GUI thread waits, so the line is painted
  // with the next pass of the event loop.
  log_->append(line);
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
