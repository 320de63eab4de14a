/*
 * Paints hourly totals as red bars scaled to the tallest one, with that peak as the upper axis
 * label and 0 as the lower. set_hours stores the buckets with their start time and requests a
 * repaint; paintEvent then derives the geometry from the current widget and font size.
 */
#include "history/earnings_chart.h"

#include <QDateTime>
#include <QPainter>

#include <algorithm>
#include <utility>

EarningsChart::EarningsChart(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("earningsChart"));
  setToolTip(QStringLiteral("VELK mined per hour, last 48 hours"));
}

void EarningsChart::set_hours(std::vector<std::uint64_t> buckets, std::int64_t from_ms) {
  buckets_ = std::move(buckets);
  from_ms_ = from_ms;
  update();
}

void EarningsChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0x0A, 0x0A, 0x0A));
  const QFontMetrics fm = p.fontMetrics();
  const int left = fm.horizontalAdvance(QStringLiteral("0000.00")) + 10;
  const int bottom = 2 * fm.height() + 8;  // hour labels and the axis name
  const QRect plot(left, 10, std::max(10, width() - left - 10), std::max(10, height() - bottom - 10));
  p.setPen(QColor(0x44, 0x44, 0x44));
  p.drawRect(plot.adjusted(0, 0, -1, -1));

  // The peak scales bars and axis alike: 2,500,000 base units give the label 2.50. With no buckets
  // or all zero the label is 1.00, and the division by peak below is never reached because zero
  // buckets are skipped.
  const std::uint64_t peak = buckets_.empty() ? 0 : *std::max_element(buckets_.begin(), buckets_.end());
  const double top_velk = peak == 0 ? 1.0 : static_cast<double>(peak) / 1e6;
  p.setPen(QColor(0xAA, 0xAA, 0xAA));
  p.drawText(QRect(0, plot.top() - fm.height() / 2, left - 6, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
             QString::number(top_velk, 'f', 2));
  p.drawText(QRect(0, plot.bottom() - fm.height() / 2, left - 6, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
             QStringLiteral("0"));

  if (buckets_.empty()) return;
  // A 480 px plot with 48 buckets has 10 px slots: bar 3 starts 31 px from the left edge and is 8
  // px wide, leaving a gap.
  const double slot = static_cast<double>(plot.width()) / static_cast<double>(buckets_.size());
  for (std::size_t i = 0; i < buckets_.size(); ++i) {
    if (buckets_[i] == 0) continue;
    const double share = static_cast<double>(buckets_[i]) / static_cast<double>(peak);
    const int h = std::max(1, static_cast<int>(share * plot.height()));
    const int x = plot.left() + static_cast<int>(i * slot) + 1;
    const int w = std::max(1, static_cast<int>(slot) - 2);
    p.fillRect(QRect(x, plot.bottom() - h + 1, w, h), QColor(0xFF, 0x33, 0x33));
  }
  // Hour labels every 12 hours, in local time.
  p.setPen(QColor(0xAA, 0xAA, 0xAA));
  // Buckets count as one hour each, so 48 of them get labels at 0, 12, 24 and 36.
  for (std::size_t i = 0; i < buckets_.size(); i += 12) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(from_ms_ + static_cast<qint64>(i) * 3'600'000);
    const int x = plot.left() + static_cast<int>(i * slot);
    p.drawText(QRect(x, plot.bottom() + 4, 80, fm.height()), Qt::AlignLeft | Qt::AlignTop,
               at.toString(QStringLiteral("ddd HH:mm")));
  }
  p.drawText(QRect(plot.left(), plot.bottom() + 4 + fm.height(), plot.width(), fm.height()),
             Qt::AlignRight | Qt::AlignTop, QStringLiteral("VELK per hour"));
}
