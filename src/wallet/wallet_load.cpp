// Start-up's load of the active wallet: its address on the address line and
// the two "Loaded" lines in the log.
#include <QLabel>
#include <QPushButton>

#include <exception>
#include <string>

#include "app/window_context.h"
#include "wallet/wallet_panel.h"

using velk_wallet::WalletPanel;
#include "core/flows/report_text.h"
#include "core/wallet/wallet_files.h"

void WalletPanel::_load_wallet_on_start() {
  // The core function catches and logs its own failures; this guard keeps a
  // failing log sink or widget call out of the constructor.
  try {
    velk::remove_leftover_temporaries(ctx_.log_sink());
    velk::load_wallet_on_start(ctx_.log_sink(), [this](const std::string& address) {
      address_label->setText(QString::fromStdString(velk::address_line(address)));
      copy_address_btn->setEnabled(true);
    });
  } catch (const std::exception& e) {
    ctx_.log(QStringLiteral("❌ Failed to load active wallet: ") + QString::fromUtf8(e.what()), QStringLiteral("ERROR"));
  } catch (...) {
    ctx_.log(QStringLiteral("❌ Failed to load active wallet: unknown error"), QStringLiteral("ERROR"));
  }
}
