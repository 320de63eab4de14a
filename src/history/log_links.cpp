/*
 * Writes log lines into a rich text box with their signatures as anchors, then answers the mouse
 * over those anchors. An anchor's href holds the bare signature rather than a URL, so a hit test
 * on the viewport gives the signature back, and a callback turns it into a page address only when
 * it is opened. One event filter on the viewport serves hover, left click and context menu; what
 * it does not consume goes on to the text box.
 */
#include "history/log_links.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QMouseEvent>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QUrl>

#include <memory>
#include <string>
#include <utility>

#include "core/history/signature_spans.h"

void insert_line_with_signature_links(QTextCursor& cursor, const QString& line) {
  const QTextCharFormat plain = cursor.charFormat();
  const std::string bytes = line.toStdString();
  int done = 0;  // QString position inserted so far
  for (const velk::TextSpan& s : velk::signature_spans(bytes)) {
    // Spans count UTF-8 bytes while QString counts UTF-16 units, so the prefix is converted to
    // find the position. After "⛏️ " a signature's byte position is 7, but its QString position is
    // 3. The spans must come in ascending order without overlap, since the plain text is taken
    // from `done` to `start`.
    const int start = QString::fromStdString(bytes.substr(0, s.pos)).size();
    const QString signature = QString::fromStdString(bytes.substr(s.pos, s.len));
    cursor.insertText(line.mid(done, start - done), plain);
    QTextCharFormat link = plain;
    link.setAnchor(true);
    link.setAnchorHref(signature);
    link.setFontUnderline(true);
    link.setForeground(QColor(0xFF, 0x55, 0x55));
    cursor.insertText(signature, link);
    done = start + signature.size();
  }
  cursor.insertText(line.mid(done), plain);
  // When the line ends in a signature the insert above is empty, and the cursor would carry the
  // link format into the next text.
  cursor.setCharFormat(plain);
}

LogLinks::LogLinks(QTextEdit* box, std::function<QString(const QString&)> url_for)
    : QObject(box), box_(box), url_for_(std::move(url_for)) {
  box_->viewport()->installEventFilter(this);
  // Without tracking, moves arrive only while a button is held and the hover cursor would not
  // change.
  box_->viewport()->setMouseTracking(true);
}

QString LogLinks::signature_at(const QPoint& viewport_pos) const { return box_->anchorAt(viewport_pos); }

bool LogLinks::open(const QString& signature) {
  const QString url = url_for_ ? url_for_(signature) : QString();
  return !url.isEmpty() && QDesktopServices::openUrl(QUrl(url));
}

void LogLinks::copy(const QString& signature) { QApplication::clipboard()->setText(signature); }

bool LogLinks::eventFilter(QObject* watched, QEvent* event) {
  if (watched != box_->viewport()) return false;
  switch (event->type()) {
    case QEvent::MouseMove: {
      const auto* e = static_cast<QMouseEvent*>(event);
      box_->viewport()->setCursor(signature_at(e->pos()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
      return false;
    }
    case QEvent::MouseButtonRelease: {
      const auto* e = static_cast<QMouseEvent*>(event);
      // A drag that ends on a link leaves a selection, so it selects text instead of opening the
      // page.
      if (e->button() != Qt::LeftButton || box_->textCursor().hasSelection()) return false;
      const QString signature = signature_at(e->pos());
      if (signature.isEmpty()) return false;
      open(signature);
      return true;
    }
    case QEvent::ContextMenu: {
      const auto* e = static_cast<QContextMenuEvent*>(event);
      const QString signature = signature_at(e->pos());
      if (signature.isEmpty()) return false;
      // The caller owns the standard menu. The added actions are its children and go with it.
      std::unique_ptr<QMenu> menu(box_->createStandardContextMenu(e->pos()));
      // With a null `first`, insertAction() appends, so an empty standard menu works too.
      QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().first();
      QAction* open_action = new QAction(QStringLiteral("Open in Explorer"), menu.get());
      QAction* copy_action = new QAction(QStringLiteral("Copy Signature"), menu.get());
      menu->insertAction(first, open_action);
      menu->insertAction(first, copy_action);
      menu->insertSeparator(first);
      connect(open_action, &QAction::triggered, this, [this, signature] { open(signature); });
      connect(copy_action, &QAction::triggered, this, [signature] { copy(signature); });
      menu->exec(e->globalPos());
      return true;
    }
    default: return false;
  }
}
