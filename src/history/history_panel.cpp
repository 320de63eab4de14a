/*
 * Ties the window's menus to the history: one entry opens the history window, two checkable ones
 * pick the explorer. The open window is tracked in window_, a QPointer that turns null once the
 * window deletes itself, so open_history either brings the present one forward or builds a new
 * one.
 */
#include "history/history_panel.h"

#include <QAction>
#include <QActionGroup>

#include "core/config/settings.h"
#include "core/wallet/wallet_files.h"
#include "history/history_opener.h"
#include "history/history_window.h"

namespace velk_history {

HistoryPanel::HistoryPanel(velk_app::WindowContext& ctx, QObject* parent) : QObject(parent), ctx_(ctx) {
  setObjectName(QStringLiteral("historyPanel"));
  ctx_.add_menu_entry(velk_app::WindowMenu::Wallet, QStringLiteral("Transaction History…"),
                      QStringLiteral("historyAction"), [this] { open_history(); });
  solana_explorer_ = ctx_.add_menu_entry(velk_app::WindowMenu::Settings, QStringLiteral("Explorer: Solana Explorer"),
                                         QStringLiteral("explorerSolanaAction"),
                                         [this] { choose_explorer(velk::Explorer::SolanaExplorer); });
  solscan_ = ctx_.add_menu_entry(velk_app::WindowMenu::Settings, QStringLiteral("Explorer: Solscan"),
                                 QStringLiteral("explorerSolscanAction"),
                                 [this] { choose_explorer(velk::Explorer::Solscan); });
  // An action group is exclusive by default, so checking one explorer unchecks the other.
  auto* group = new QActionGroup(this);
  for (QAction* a : {solana_explorer_, solscan_}) {
    a->setCheckable(true);
    group->addAction(a);
  }
  (chosen_explorer() == velk::Explorer::Solscan ? solscan_ : solana_explorer_)->setChecked(true);
}

// Saves the choice first, so links built later through chosen_explorer follow it, then passes it
// to a history window that is already open.
void HistoryPanel::choose_explorer(velk::Explorer explorer) {
  velk::update_settings([explorer](velk::Settings& s) { s.explorer = std::string(velk::explorer_name(explorer)); });
  (explorer == velk::Explorer::Solscan ? solscan_ : solana_explorer_)->setChecked(true);
  if (window_) window_->set_explorer(explorer);
}

HistoryWindow* HistoryPanel::open_history() {
  if (window_) {
    // Picks up rows written since the window was opened or last refreshed.
    window_->refresh();
    window_->raise();
    window_->activateWindow();
    return window_;
  }
  const auto connected = ctx_.connected_wallet();
  const QString wallet = connected ? QString::fromStdString(connected->to_base58())
                                   : QString::fromStdString(velk::get_active_wallet_address());
  // Null when there is no history database; window_ then stays null and the next call tries again.
  window_ = open_transaction_history(ctx_.window_widget(), ctx_.state().history(), wallet,
                                     QString::fromStdString(ctx_.flow_config()->rpc_url));
  return window_;
}

HistoryWindow* HistoryPanel::history_window() const { return window_; }

// The endpoint is read at call time, so a link follows the current configuration.
QString HistoryPanel::explorer_url(const QString& signature) {
  return explorer_link(ctx_.state().history().get(), signature, QString::fromStdString(ctx_.flow_config()->rpc_url));
}

}  // namespace velk_history
