#pragma once
// Base of the test classes that drive one main window per test, over their
// own APPDATA: init() calls open_window(), cleanup() calls close_window().
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "core/config/config.h"
#include "support/fake_screen.h"
#include "support/gui_support.h"

class SolanaVelkMiner;

namespace velk_test {

class WindowTest : public QObject {
  Q_OBJECT

 protected:
  WindowTest();
  ~WindowTest() override;

  // A fresh APPDATA first (it decides where the wallet files live), then
  // `cfg` when given, then the window, not yet shown.
  void open_window(const std::optional<velk::AppConfig>& cfg = std::nullopt);
  // The window, the configuration, APPDATA and the screen, in that order.
  void close_window();
  // A primary screen of `size` (a task bar of `taskbar` pixels at its bottom)
  // for the next window; call before open_window.
  void use_screen(QSize size, int taskbar = 40);

  QString wallets_dir() const;  // APPDATA/VELKMiner/wallets
  // A wallet file Main.json for `address`, named as the active wallet.
  void write_active_wallet(const QString& address) const;
  // Switches the QR encoder facility for the rest of the test.
  static void use_qr(bool has_qr);

  std::unique_ptr<FakeScreen> screen;  // outlives the window on it
  std::unique_ptr<TempAppData> appdata;
  std::unique_ptr<SolanaVelkMiner> w;

 private:
  std::unique_ptr<ScopedConfig> config_;
};

}  // namespace velk_test
