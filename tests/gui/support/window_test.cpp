/*
 * Opens and closes the window under test together with the temporary APPDATA, configuration and
 * screen it depends on. use_screen, when needed, comes before open_window because it drops any
 * open window. wallets_dir and write_active_wallet need the folder that open_window creates.
 */
#include "support/window_test.h"

#include "support/panels.h"

namespace velk_test {

WindowTest::WindowTest() = default;
WindowTest::~WindowTest() = default;

void WindowTest::open_window(const std::optional<velk::AppConfig>& cfg) {
  appdata = std::make_unique<TempAppData>();
  // Without a configuration, the one already installed stays in force.
  if (cfg) config_ = std::make_unique<ScopedConfig>(*cfg);
  w = std::make_unique<SolanaVelkMiner>();
}

void WindowTest::close_window() {
  // The window goes first, while everything it was built on is still in place.
  w.reset();
  config_.reset();
  appdata.reset();
  screen.reset();
}

void WindowTest::use_screen(QSize size, int taskbar) {
  w.reset();
  screen = std::make_unique<FakeScreen>(size, taskbar);
}

QString WindowTest::wallets_dir() const { return appdata->path() + QStringLiteral("/VELKMiner/wallets"); }

void WindowTest::write_active_wallet(const QString& address) const {
  write_file(wallets_dir() + QStringLiteral("/Main.json"),
             QStringLiteral("{\n  \"public_key\": \"%1\",\n  \"name\": \"Main\"\n}").arg(address).toUtf8());
  write_file(wallets_dir() + QStringLiteral("/active_wallet.json"), "{\"active\": \"Main.json\"}");
}

void WindowTest::use_qr(bool has_qr) {
  // Changes a copy and installs it for the whole process, leaving the other settings as they were.
  velk::AppConfig c = velk::config();
  c.has_qr = has_qr;
  velk::set_config(c);
}

}  // namespace velk_test
