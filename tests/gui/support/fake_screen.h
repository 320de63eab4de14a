#pragma once
// A screen of a chosen size for GUI tests on the offscreen platform, whose own
// screen is a fixed 800 x 600 in Qt 5.15. The screen is registered with Qt as
// a platform screen, so everything asks it as it would a real one: the
// window's centring, snapping and maximising, and Qt's own placing of dialogs.
#include <QRect>
#include <QSize>

class QScreen;

namespace velk_test {

class FakeScreen {
 public:
  // `size` at the origin, with a task bar of `taskbar` pixels along its
  // bottom edge outside the available area; the primary screen while it lives.
  // Destroy the windows on it first.
  explicit FakeScreen(QSize size, int taskbar = 40);
  ~FakeScreen();
  FakeScreen(const FakeScreen&) = delete;
  FakeScreen& operator=(const FakeScreen&) = delete;

  QScreen* screen() const;
  QRect geometry() const;
  QRect available() const;

 private:
  class Platform;
  Platform* platform_;  // owned by Qt once added
};

}  // namespace velk_test
