#pragma once
// The local cluster (cluster/server.js) for GUI tests that connect a real
// window: started on first use (it takes a few seconds), ended at exit.
//
//   open_window(velk_test::cluster_config());      // VELK_RPC_URL, VELK_MINT
//   velk_test::use_cluster(*w);                     // the window's flows, short pacings
//   auto kp = velk_test::funded_keypair();
//   velk_test::write_connectable_wallet(wallets_dir(), kp);
//   w->connectBtn->click();
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

#include "core/config/config.h"
#include "core/flows/flow_env.h"
#include "core/solana/keypair.h"
#include "test_cluster.h"

class SolanaVelkMiner;

namespace velk_test {

// The cluster of this process; throws std::runtime_error when it cannot start.
velk::testing::TestCluster& cluster();
// The start-up configuration (probes included) with the RPC URL and the mint
// of the cluster; the cluster is reset to its start settings.
velk::AppConfig cluster_config();
// The flows' configuration of the window pointed at the cluster, with test
// pacings (quick retries and confirmations); `tweak` may change it further.
void use_cluster(SolanaVelkMiner& window, const std::function<void(velk::FlowConfig&)>& tweak = {});
// A new keypair holding `lamports` (0: never funded).
velk::Keypair funded_keypair(std::uint64_t lamports = 2'000'000'000);
// The SOL balance of `address` (base58) on the cluster, in lamports.
std::uint64_t lamports(const std::string& address);
// A created wallet's file `name`.json for `kp` in `wallets_dir`, named as the
// active wallet.
void write_connectable_wallet(const QString& wallets_dir, const velk::Keypair& kp,
                              const QString& name = QStringLiteral("Main"));

}  // namespace velk_test
