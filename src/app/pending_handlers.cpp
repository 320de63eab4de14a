// Handlers whose behaviour lives in another subsystem's folder and is not
// built yet. Each owner deletes its placeholder here when adding the real one.
#include <QMouseEvent>

#include "app/main_window.h"

// ---- shell: control states ----
void SolanaVelkMiner::_on_wallet_connected() {}
void SolanaVelkMiner::_on_wallet_failed(const QString&) {}
void SolanaVelkMiner::_refresh_controls(bool) {}
void SolanaVelkMiner::_update_mining_ended_ui() {}
void SolanaVelkMiner::_update_ref_ui() {}
void SolanaVelkMiner::_sync_ref_controls() {}
void SolanaVelkMiner::repolish(QWidget*) {}

// ---- chain connection ----
void SolanaVelkMiner::toggle_wallet_connection() {}
bool SolanaVelkMiner::_connect_wallet_clicked() { return false; }
bool SolanaVelkMiner::_needs_funding(const QString&) { return true; }
void SolanaVelkMiner::start_worker() {}
void SolanaVelkMiner::_start_balance_loop() {}
void SolanaVelkMiner::_stop_balance_loop() {}
void SolanaVelkMiner::_on_connected_controls() {}
