// Start-up's load of the active wallet: its address on the address line and
// the two "Loaded" lines in the log.
#include <QLabel>
#include <QPushButton>

#include <exception>
#include <string>

#include "app/main_window.h"
#include "core/wallet/wallet_files.h"

void SolanaVelkMiner::_load_wallet_on_start() {
  // The core function catches and logs its own failures; this guard keeps a
  // failing log sink or widget call out of the constructor.
  try {
    velk::remove_leftover_temporaries(log_sink());
    velk::load_wallet_on_start(log_sink(), [this](const std::string& address) {
      set_label_text(address_label, QStringLiteral("Wallet Address: ") + QString::fromStdString(address));
      copy_address_btn->setEnabled(true);
    });
  } catch (const std::exception& e) {
    log(QStringLiteral("❌ Failed to load active wallet: ") + QString::fromUtf8(e.what()), QStringLiteral("ERROR"));
  } catch (...) {
    log(QStringLiteral("❌ Failed to load active wallet: unknown error"), QStringLiteral("ERROR"));
  }
}
