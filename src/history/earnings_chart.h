#pragma once
// VELK mined per hour, as bars, drawn with QPainter in the window's colours.
#include <QWidget>

#include <cstdint>
#include <vector>

class EarningsChart : public QWidget {
  Q_OBJECT
 public:
  explicit EarningsChart(QWidget* parent = nullptr);
  // Buckets of VELK base units, oldest first; the first starts at `from_ms`.
  void set_hours(std::vector<std::uint64_t> buckets, std::int64_t from_ms);
  const std::vector<std::uint64_t>& hours() const { return buckets_; }
  QSize sizeHint() const override { return {720, 220}; }
  QSize minimumSizeHint() const override { return {320, 140}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::vector<std::uint64_t> buckets_;
  std::int64_t from_ms_ = 0;
};
