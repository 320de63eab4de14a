#pragma once
// The log panel: its caption and the read-only box the log lines go to.
#include <QObject>
#include <QString>

#include <functional>

class QLabel;
class QTextEdit;
class QVBoxLayout;
class QWidget;

namespace velk_app {

class LogPanel : public QObject {
  Q_OBJECT

 public:
  // Widgets are made in `content`, objectNames "log_caption" and "logBox".
  LogPanel(QWidget* content, QObject* parent);
  void add_rows(QVBoxLayout* layout);

  // GUI thread only: appends one line as plain text, trimming the panel when
  // it holds more than LOG_TRIM_LIMIT lines.
  void append(const QString& line);
  // Height of `lines` log lines in the panel's font, frame included.
  int height_for(int lines) const;
  void set_minimum_height(int h);
  // New lines scroll into view: the user has left the panel at its bottom.
  bool following() const;
  // Signatures in the lines become links to the page `url_for` names.
  void set_links(std::function<QString(const QString&)> url_for);

 private:
  QLabel* log_caption = nullptr;  // "Miner Log:"
  QTextEdit* logBox = nullptr;
  bool following_ = true;
  bool adjusting_ = false;  // the panel itself moves the bar
};

}  // namespace velk_app
