#pragma once
// Signatures in the log panel as links: the line's text stays as it is, each
// signature in it is marked, a click opens it in the explorer and the context
// menu offers "Open in Explorer" and "Copy Signature".
#include <QObject>
#include <QString>

#include <functional>

class QTextCursor;
class QTextEdit;

// Inserts `line` at the cursor, every signature in it marked as a link to itself.
void insert_line_with_signature_links(QTextCursor& cursor, const QString& line);

class LogLinks : public QObject {
  Q_OBJECT
 public:
  // `url_for` gives the explorer page of a signature when it is opened.
  LogLinks(QTextEdit* box, std::function<QString(const QString&)> url_for);
  // The signature under a point of the box's viewport, "" when none.
  QString signature_at(const QPoint& viewport_pos) const;
  // Opens a signature's page in the user's browser; false when it cannot.
  bool open(const QString& signature);
  static void copy(const QString& signature);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTextEdit* box_;
  std::function<QString(const QString&)> url_for_;
};
