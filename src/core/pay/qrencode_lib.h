#pragma once
// libqrencode, loaded at run time. The program runs without it (no QR images).
#include <qrencode.h>

namespace velk {

struct QrEncodeLib {
  QRcode* (*encode_string)(const char* string, int version, QRecLevel level, QRencodeMode hint,
                           int casesensitive) = nullptr;
  void (*free_code)(QRcode* qrcode) = nullptr;

  // The loaded library, or nullptr when it cannot be loaded. Loaded once.
  static const QrEncodeLib* get();
  // Tries one library file name; exposed so tests can show the absent case.
  static bool can_load(const char* soname);
};

}  // namespace velk
