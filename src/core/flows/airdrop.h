#pragma once
// Airdrops: test clusters (devnet, testnet, the local cluster) hand out SOL on
// request, mainnet does not. Which kind of cluster a node serves is told by
// its genesis hash.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/rpc/rpc_client.h"
#include "core/util/log_sink.h"
#include "core/worker/worker_loop.h"

namespace velk {

// Genesis hash of Solana's main cluster (mainnet-beta).
inline constexpr std::string_view MAINNET_GENESIS_HASH = "5eykt4UsFv8P8NJdTREpY1vzqKqZKvdpKuc147dw2N9d";
inline constexpr std::uint64_t AIRDROP_LAMPORTS = 1'000'000'000;  // 1 SOL

// getGenesisHash: the base58 text of a 32-byte hash; Error for any other reply.
Awaitable<std::string> get_genesis_hash(RpcClient& client);

// Whether the node at `url` serves a cluster other than mainnet. False for
// mainnet and for a node that cannot tell (unreachable, malformed reply).
// Only a cancellation fails.
Awaitable<bool> cluster_gives_airdrops(std::string url, RpcOptions options);

struct AirdropOptions {
  RpcOptions rpc;
  // The wait for the airdrop's transaction after the node handed out its signature.
  std::chrono::milliseconds confirm_limit{60000};
};

// Asks the node at `url` for 1 SOL to `address` and waits until the transfer
// is confirmed. Logs "💧 Airdrop of 1 SOL confirmed: {signature}" (INFO) and
// gives the signature, or logs "❌ Airdrop failed: {error}" (ERROR) and gives
// nothing. Only a cancellation fails.
Awaitable<std::optional<std::string>> request_airdrop(std::string url, std::string address, LogSink log,
                                                      AirdropOptions options = {});

}  // namespace velk
