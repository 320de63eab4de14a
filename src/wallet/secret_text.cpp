/*
 * Moves secret text between QString and UTF-8 and overwrites the intermediate buffers made on the
 * way. secret_to_utf8 does the conversion for both _mask_multiline and TypedSecret, and whoever
 * receives its std::string has to wipe it.
 */
#include "wallet/secret_text.h"

#include <QTextEdit>

#include <cstring>

#include "core/mnemonic/mask.h"

namespace velk_wallet {

void wipe(QString& s) {
  // isDetached() has to be asked before data(): on a shared string the non-const data() makes a
  // fresh copy, and the zeros would land there.
  if (!s.isEmpty() && s.isDetached()) velk::secure_wipe(s.data(), static_cast<std::size_t>(s.size()) * sizeof(QChar));
  s.clear();
}

void wipe(QByteArray& b) {
  if (!b.isEmpty() && b.isDetached()) velk::secure_wipe(b.data(), static_cast<std::size_t>(b.size()));
  b.clear();
}

void clear_secret_box(QTextEdit* box) {
  if (!box) return;
  box->setUndoRedoEnabled(false);
  box->clear();
}

QString secret_to_qstring(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size()));
}

std::string secret_to_utf8(const QString& s) {
  QByteArray bytes = s.toUtf8();
  std::string out(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  wipe(bytes);
  return out;
}

std::string byte_array_text(velk::ByteView bytes) {
  std::string out = "[";
  // A byte takes at most three digits plus ", ", so 64 bytes reserve 64 * 5 + 2 = 322 characters
  // and need at most 320. The string therefore never regrows while key text is in it, which would
  // leave a stale copy in freed memory.
  out.reserve(bytes.size() * 5 + 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(bytes[i]);
  }
  out += "]";
  return out;
}

TypedSecret::TypedSecret(QString& typed) : utf8_(secret_to_utf8(typed)) { wipe(typed); }

TypedSecret::~TypedSecret() { velk::secure_wipe(utf8_); }

}  // namespace velk_wallet

QString _mask_multiline(const QString& text) {
  std::string plain = velk_wallet::secret_to_utf8(text);
  std::string masked = velk::mask_multiline(plain);
  velk::secure_wipe(plain);
  return QString::fromStdString(masked);
}
