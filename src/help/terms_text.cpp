/*
 * Reads a document as strictly checked UTF-8 and builds the HTML fragments that present it or
 * explain why it can't be shown. Failures travel as a false return plus an error string, each
 * layer adding its own context, and the fragment builders escape whatever text they are given.
 */
#include "help/terms_text.h"

#include <QFile>

namespace velk::help {

QString html_escape(const QString& text) {
  QString out;
  out.reserve(text.size() + text.size() / 8);
  for (const QChar c : text) {
    switch (c.unicode()) {
      case '&': out += QLatin1String("&amp;"); break;
      case '<': out += QLatin1String("&lt;"); break;
      case '>': out += QLatin1String("&gt;"); break;
      case '"': out += QLatin1String("&quot;"); break;
      case '\'': out += QLatin1String("&#x27;"); break;
      default: out += c;
    }
  }
  return out;
}

// Leaves text untouched on failure; it is assigned only after the whole input has passed. Empty
// input succeeds with empty text.
bool decode_utf8_strict(const QByteArray& bytes, QString& text, QString& error) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  const int n = bytes.size();
  int i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    int len = 0;
    unsigned min = 0;
    if (b < 0x80) { ++i; continue; }
    // Leads 0xC0 and 0xC1 could only start overlong forms, and 0x80 to 0xBF are continuation
    // bytes; they match no range, so len stays 0 and the input is refused.
    if (b >= 0xC2 && b <= 0xDF) { len = 2; min = 0x80; }
    else if (b >= 0xE0 && b <= 0xEF) { len = 3; min = 0x800; }
    else if (b >= 0xF0 && b <= 0xF4) { len = 4; min = 0x10000; }
    bool ok = len > 0 && i + len <= n;
    unsigned cp = len == 2 ? (b & 0x1Fu) : len == 3 ? (b & 0x0Fu) : (b & 0x07u);
    for (int k = 1; ok && k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (p[i + k] & 0x3Fu);
    }
    // Refuses overlong forms, surrogates and values past Unicode's end: E0 80 80 decodes to 0,
    // below the three-byte minimum 0x800, and ED A0 80 gives 0xD800.
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      // Reports the lead byte even when a later byte is wrong: 41 E2 28 A1 gives byte 0xe2 at
      // offset 1.
      error = QStringLiteral("invalid UTF-8: byte 0x%1 at offset %2")
                  .arg(static_cast<unsigned>(b), 2, 16, QLatin1Char('0'))
                  .arg(i);
      return false;
    }
    i += len;
  }
  text = QString::fromUtf8(bytes);
  return true;
}

bool read_utf8_file(const QString& path, QString& text, QString& error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
    return false;
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    return false;
  }
  if (!decode_utf8_strict(bytes, text, error)) {
    // The right side is built from the decoder's message before error is overwritten. Passing both
    // arguments at once keeps a "%2" in the path from being replaced.
    error = QStringLiteral("cannot decode %1: %2").arg(path, error);
    return false;
  }
  return true;
}

QString terms_text_html(const QString& plain_text) {
  return QStringLiteral("<div style='white-space:pre-wrap'>") + html_escape(plain_text) + QStringLiteral("</div>");
}

QString terms_not_found_html(const QString& html_path, const QString& text_path) {
  return QString::fromUtf8("<p style='color:#ff6b6b;'>⚠️ TERMS not found.</p><p>Looked for:<br><code>") +
         html_escape(html_path + QStringLiteral(" or ") + text_path) + QStringLiteral("</code></p>");
}

QString terms_error_html(const QString& error) {
  return QString::fromUtf8("<p style='color:#ff6b6b;'>⚠️ Error loading Terms:</p><pre>") + html_escape(error) +
         QStringLiteral("</pre>");
}

}  // namespace velk::help
