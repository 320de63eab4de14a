#pragma once
// QR symbols for the funding codes: level M, the smallest version that holds
// the text, libqrencode's own choice of segments (8-bit for general text).
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velk {

struct QrMatrix {
  int version = 0;                  // 1 to 40
  int width = 0;                    // modules per side, 17 + 4 * version
  std::vector<std::uint8_t> dark;   // width * width, row by row; 1 = dark module

  bool is_dark(int x, int y) const { return dark[static_cast<std::size_t>(y) * width + x] != 0; }
};

// nullopt when the QR encoder is not loaded, the text is empty or too long
// for any version.
std::optional<QrMatrix> qr_encode_text(std::string_view text);

// An RGB raster of the symbol, dark modules black, light ones and the quiet
// zone white.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3, row by row, no padding
};

inline constexpr int QR_MODULE_PIXELS = 10;
inline constexpr int QR_QUIET_MODULES = 2;

RgbImage render_qr_rgb(const QrMatrix& m, int module_px = QR_MODULE_PIXELS, int quiet_modules = QR_QUIET_MODULES);

}  // namespace velk
