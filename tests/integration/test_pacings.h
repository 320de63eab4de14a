#pragma once
// The flows' configuration for tests against the local cluster: its URL,
// mint and the shipped IDL, with quick retries and confirmations.
#include <chrono>
#include <string>

#include "core/flows/flow_env.h"
#include "core/solana/pubkey.h"
#include "test_cluster.h"

namespace velk::testing {

inline void point_at_cluster(FlowConfig& cfg, const TestCluster& cluster) {
  cfg.rpc_url = cluster.url();
  cfg.mint = Pubkey::from_base58(cluster.info().at("mint").get<std::string>());
  cfg.idl_path = std::string(VELK_SOURCE_DIR) + "/resources/idl/velk.json";
  cfg.rpc.call_timeout = std::chrono::seconds(15);
  cfg.rpc.retry_base_delay = std::chrono::milliseconds(50);
  cfg.confirm.status_interval = std::chrono::milliseconds(100);
  cfg.confirm.lookup_interval = std::chrono::milliseconds(100);
  cfg.ata.confirm_timing = cfg.confirm;
}

}  // namespace velk::testing
