// The help panel's menu entries and its airdrop worker.
#include "help/help_panel.h"

#include "app/window_context.h"
#include "core/worker/worker_loop.h"

namespace velk_help {

HelpPanel::HelpPanel(velk_app::WindowContext& ctx, QObject* parent) : QObject(parent), ctx_(ctx) {
  setObjectName(QStringLiteral("helpPanel"));
  ctx_.add_menu_entry(velk_app::WindowMenu::Wallet, QString::fromUtf8("Receive / Fund…"),
                      QStringLiteral("act_receive_fund"), [this] { _show_unfunded_wallet_message(); });
  ctx_.add_menu_entry(velk_app::WindowMenu::Help, QStringLiteral("How to Use"), QStringLiteral("act_how_to_use"),
                      [this] { _show_info_dialog(); });
  // "&&": a single '&' in an action's text marks a shortcut letter and is not shown.
  ctx_.add_menu_entry(velk_app::WindowMenu::Help, QStringLiteral("Terms && Conditions"), QStringLiteral("act_terms"),
                      [this] { show_terms(); });
}

HelpPanel::~HelpPanel() { end_airdrops(); }

void HelpPanel::end_airdrops() { _airdrop_loop.reset(); }

velk::WorkerLoop& HelpPanel::airdrop_worker() {
  if (!_airdrop_loop) _airdrop_loop = std::make_unique<velk::WorkerLoop>(ctx_.log_sink());
  return *_airdrop_loop;
}

}  // namespace velk_help
