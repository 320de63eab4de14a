#pragma once
// Reading and presenting the terms document, apart from the viewer's widgets.
#include <QByteArray>
#include <QString>

namespace velk::help {

// Escapes &, <, >, double and single quote for HTML.
QString html_escape(const QString& text);

// Decodes strict UTF-8. On malformed input returns false and sets `error`
// to a description naming the first bad byte and its offset.
bool decode_utf8_strict(const QByteArray& bytes, QString& text, QString& error);

// Reads a whole file as UTF-8 text; false with `error` set when the file
// cannot be opened or read, or is not valid UTF-8.
bool read_utf8_file(const QString& path, QString& text, QString& error);

// The HTML the viewer shows for each outcome.
QString terms_text_html(const QString& plain_text);
QString terms_not_found_html(const QString& html_path, const QString& text_path);
QString terms_error_html(const QString& error);

}  // namespace velk::help
