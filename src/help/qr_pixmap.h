#pragma once
// QR codes as pixmaps for the funding dialog and the fund-wallet topic.
#include <QPixmap>
#include <QString>

#include <optional>

namespace velk {

inline constexpr int QR_DEFAULT_SIDE = 220;

// The QR code of `text`, scaled smoothly to side x side pixels. Absent when
// the QR encoder is unavailable or the text is empty; a null pixmap when the
// rendered image could not be loaded.
std::optional<QPixmap> _qr_pixmap_from_text(const QString& text, int side = QR_DEFAULT_SIDE);

}  // namespace velk
