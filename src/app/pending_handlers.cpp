// Handlers whose behaviour lives in another subsystem's folder and is not
// built yet. Each owner deletes its placeholder here when adding the real one.
#include <QMouseEvent>

#include "app/main_window.h"

// ---- shell: control states ----
void SolanaVelkMiner::_on_wallet_connected() {}
void SolanaVelkMiner::_on_wallet_failed(const QString&) {}

// ---- wallets ----

// ---- chain connection ----
void SolanaVelkMiner::toggle_wallet_connection() {}

// ---- mining ----
void SolanaVelkMiner::toggle_mining() {}
void SolanaVelkMiner::_update_hashrate_ui_tick() {}

// ---- wallet operations ----
void SolanaVelkMiner::_handle_send_click() {}
void SolanaVelkMiner::apply_fee_settings() {}
void SolanaVelkMiner::lock_referrer_onchain_clicked() {}

// ---- help and funding ----
