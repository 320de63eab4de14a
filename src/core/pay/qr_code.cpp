#include "core/pay/qr_code.h"

#include <algorithm>
#include <string>

#include "core/pay/qrencode_lib.h"

namespace velk {

std::optional<QrMatrix> qr_encode_text(std::string_view text) {
  const QrEncodeLib* lib = QrEncodeLib::get();
  if (!lib || text.empty()) return std::nullopt;
  const std::string s(text);  // the encoder wants a terminated string
  // Version 0 asks for the smallest that fits; case-sensitive so that base58
  // keeps its letters.
  QRcode* code = lib->encode_string(s.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  if (!code) return std::nullopt;
  QrMatrix m;
  m.version = code->version;
  m.width = code->width;
  m.dark.resize(static_cast<std::size_t>(code->width) * code->width);
  // Bit 0 of each byte is the module's colour; the others are encoder bookkeeping.
  for (std::size_t i = 0; i < m.dark.size(); ++i) m.dark[i] = code->data[i] & 1;
  lib->free_code(code);
  return m;
}

RgbImage render_qr_rgb(const QrMatrix& m, int module_px, int quiet_modules) {
  RgbImage img;
  const int side = (m.width + 2 * quiet_modules) * module_px;
  img.width = img.height = side;
  img.rgb.assign(static_cast<std::size_t>(side) * side * 3, 0xFF);
  for (int y = 0; y < m.width; ++y) {
    for (int x = 0; x < m.width; ++x) {
      if (!m.is_dark(x, y)) continue;
      const int px0 = (x + quiet_modules) * module_px;
      const int py0 = (y + quiet_modules) * module_px;
      for (int py = py0; py < py0 + module_px; ++py) {
        std::uint8_t* row = img.rgb.data() + (static_cast<std::size_t>(py) * side + px0) * 3;
        std::fill(row, row + static_cast<std::size_t>(module_px) * 3, 0x00);
      }
    }
  }
  return img;
}

}  // namespace velk
