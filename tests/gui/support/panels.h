#pragma once
// The window with the panels it is made of, for tests that drive a panel's
// handlers or read its state.
#include "app/main_window.h"
#include "chain/chain_panel.h"
#include "help/help_panel.h"
#include "mining/mining_panel.h"
#include "ops/ops_panel.h"
#include "wallet/wallet_panel.h"
