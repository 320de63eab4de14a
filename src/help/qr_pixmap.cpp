/*
 * Turns text into a QR matrix, then an RGB raster, then a PNG held in memory, and loads and scales
 * that as a pixmap. Needs a running QGuiApplication, as QPixmap does.
 */
#include "help/qr_pixmap.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include "core/config/config.h"
#include "core/pay/qr_code.h"

namespace velk {

std::optional<QPixmap> _qr_pixmap_from_text(const QString& text, int side) {
  if (!config().has_qr || text.isEmpty()) return std::nullopt;
  const QByteArray utf8 = text.toUtf8();
  const auto matrix = qr_encode_text(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
  if (!matrix) return std::nullopt;

  const RgbImage raster = render_qr_rgb(*matrix);
  // QImage borrows the raster's bytes, so raster must outlive it. The explicit stride matters
  // because QImage otherwise expects rows padded to four bytes: width 29 gives 87 bytes, not 88.
  const QImage image(raster.rgb.data(), raster.width, raster.height, raster.width * 3, QImage::Format_RGB888);

  // The image travels as PNG data, as an encoder's file would.
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QPixmap pixmap;
  if (image.save(&buffer, "PNG")) pixmap.loadFromData(png, "PNG");
  if (pixmap.isNull()) return pixmap;
  return pixmap.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace velk
