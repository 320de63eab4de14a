#pragma once
// Qt-side helpers for secret texts: masking for display and wiping the
// buffers this code owns once a dialog is done with them.
#include <QByteArray>
#include <QString>
#include <string>

#include "core/util/bytes.h"

class QTextEdit;

// The text with every character except '\n' replaced by "•" (U+2022), so
// length and line structure stay.
QString _mask_multiline(const QString& text);

namespace velk_wallet {

// Overwrites the characters with zeros when this string is the only holder of
// its buffer, then empties it. A buffer shared with someone else is only
// released here: its other holder owns it.
void wipe(QString& s);
void wipe(QByteArray& b);

// Empties a text box that showed a secret, leaving no undo history behind.
void clear_secret_box(QTextEdit* box);

// A QString built from secret bytes without leaving a UTF-8 copy around.
QString secret_to_qstring(const std::string& utf8);
// The UTF-8 bytes of a secret QString; the caller wipes the result.
std::string secret_to_utf8(const QString& s);

// A password the user typed, held as UTF-8 only: the typed text is wiped
// when this is made, the UTF-8 bytes when it goes (on every return and
// failure of its holder).
class TypedSecret {
 public:
  explicit TypedSecret(QString& typed);
  ~TypedSecret();
  TypedSecret(const TypedSecret&) = delete;
  TypedSecret& operator=(const TypedSecret&) = delete;

  const std::string& utf8() const { return utf8_; }

 private:
  std::string utf8_;
};

// Key bytes as one line of JSON, "[1, 2, 3]"; the caller wipes the result.
std::string byte_array_text(velk::ByteView bytes);

}  // namespace velk_wallet
