/*
 * Puts a made-up screen into Qt by registering a platform screen, which Qt then wraps in the
 * QScreen the tests get back. The constructor passes the object to Qt and the destructor asks Qt
 * to remove it, so the raw pointer kept here is for queries and is not deleted here.
 */
#include "support/fake_screen.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QString>
#include <qpa/qplatformscreen.h>
#include <qpa/qwindowsysteminterface.h>

namespace velk_test {

class FakeScreen::Platform : public QPlatformScreen {
 public:
  Platform(QRect geometry, QRect available) : geometry_(geometry), available_(available) {}
  QRect geometry() const override { return geometry_; }
  QRect availableGeometry() const override { return available_; }
  int depth() const override { return 32; }
  QImage::Format format() const override { return QImage::Format_ARGB32_Premultiplied; }
  QString name() const override {
    return QStringLiteral("fake %1x%2").arg(geometry_.width()).arg(geometry_.height());
  }

 private:
  QRect geometry_, available_;
};

// With size 1366 x 768 and a task bar of 40, the available area is 1366 x 728 at the origin.
FakeScreen::FakeScreen(QSize size, int taskbar)
    : platform_(new Platform(QRect(QPoint(0, 0), size),
                             QRect(0, 0, size.width(), size.height() - taskbar))) {
  QWindowSystemInterface::handleScreenAdded(platform_, /*isPrimary=*/true);
}

FakeScreen::~FakeScreen() {
  // Qt deletes the platform screen and makes the next screen the primary one.
  QWindowSystemInterface::handleScreenRemoved(platform_);
}

QScreen* FakeScreen::screen() const { return platform_->screen(); }
QRect FakeScreen::geometry() const { return platform_->geometry(); }
QRect FakeScreen::available() const { return platform_->availableGeometry(); }

}  // namespace velk_test
