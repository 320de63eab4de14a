/*
 * Connects a GUI test's window to the local cluster through calls on one shared TestCluster.
 * cluster_config comes first, because it resets the cluster before building the configuration the
 * window opens with. use_cluster then redirects the open window's flows, while the keypair and
 * wallet helpers put balances and files in place for a connect.
 */
#include "support/gui_cluster.h"

#include <chrono>
#include <memory>

#include "support/panels.h"
#include "core/wallet/wallet_files.h"
#include "core/wallet/wallet_json.h"
#include "support/gui_support.h"
#include "test_pacings.h"

namespace velk_test {

velk::testing::TestCluster& cluster() { return velk::testing::TestCluster::instance(); }

velk::AppConfig cluster_config() {
  auto& c = cluster();
  c.call("velkTest_reset");
  velk::AppConfig cfg = startup_config();
  cfg.rpc_url = c.url();
  cfg.velk_mint = velk::Pubkey::from_base58(c.info().at("mint").get<std::string>());
  return cfg;
}

void use_cluster(SolanaVelkMiner& window, const std::function<void(velk::FlowConfig&)>& tweak) {
  // Edits a copy, so the configuration the window holds stays as it is until set_flow_config swaps
  // in the finished one.
  auto cfg = std::make_shared<velk::FlowConfig>(*window.flow_config());
  velk::testing::point_at_cluster(*cfg, cluster());
  // A loaded machine may need longer than the program's own 15 s.
  cfg->connect_wait = std::chrono::seconds(60);
  // Runs last, so a test can override the pacings and the 60 s wait. An empty function is skipped,
  // as calling it would throw.
  if (tweak) tweak(*cfg);
  window.set_flow_config(cfg);
}

velk::Keypair funded_keypair(std::uint64_t lamports) {
  velk::Keypair kp = velk::Keypair::generate();
  if (lamports > 0) cluster().call("velkTest_airdrop", {kp.pubkey().to_base58(), lamports});
  return kp;
}

std::uint64_t lamports(const std::string& address) {
  return cluster().call("getBalance", {address}).at("value").get<std::uint64_t>();
}

void write_connectable_wallet(const QString& wallets_dir, const velk::Keypair& kp, const QString& name) {
  const std::string text =
      velk::wallet_record_text(velk::created_wallet_record(kp, "test phrase", name.toStdString()));
  write_file(wallets_dir + QStringLiteral("/") + name + QStringLiteral(".json"), QByteArray::fromStdString(text));
  write_file(wallets_dir + QStringLiteral("/active_wallet.json"),
             QByteArray::fromStdString(velk::active_pointer_text((name + QStringLiteral(".json")).toStdString())));
}

}  // namespace velk_test
