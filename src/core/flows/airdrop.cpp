/*
 * Reads a node's genesis hash to tell mainnet from other clusters, and asks a node for 1 SOL. The
 * cluster check and the airdrop request each build an RpcClient of their own on the executor of
 * the running coroutine. Their errors end here as false or nullopt, while a cancellation is
 * rethrown so that the awaiting task can end.
 */
#include "core/flows/airdrop.h"

#include <exception>
#include <utility>

#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include "core/crypto/base58.h"
#include "core/solana/pubkey.h"
#include "core/util/error.h"

namespace velk {

Awaitable<std::string> get_genesis_hash(RpcClient& client) {
  const nlohmann::json result = co_await client.call("getGenesisHash", nlohmann::json::array());
  if (!result.is_string()) throw Error("getGenesisHash gave no text");
  std::string hash = result.get<std::string>();
  Bytes bytes;
  try {
    // Decoding is just a check: the text itself is returned, because it is compared with
    // MAINNET_GENESIS_HASH as text.
    bytes = base58_decode(hash);
  } catch (const Error&) {
    throw Error("getGenesisHash gave no base58 text: " + hash);
  }
  if (bytes.size() != 32) throw Error("getGenesisHash gave no 32-byte hash: " + hash);
  co_return hash;
}

Awaitable<bool> cluster_gives_airdrops(std::string url, RpcOptions options) {
  try {
    auto executor = co_await boost::asio::this_coro::executor;
    RpcClient client(executor, std::move(url), std::move(options));
    const std::string hash = co_await get_genesis_hash(client);
    // Reached only with a well-formed hash, since get_genesis_hash throws for any other reply; a
    // garbled one cannot pass for a test cluster.
    co_return hash != MAINNET_GENESIS_HASH;
  } catch (...) {
    if (is_cancellation(std::current_exception())) throw;
  }
  co_return false;
}

Awaitable<std::optional<std::string>> request_airdrop(std::string url, std::string address, LogSink log,
                                                      AirdropOptions options) {
  std::string failure;
  try {
    // Parsed before the client exists, so an address that from_base58 refuses costs no request.
    const Pubkey to = Pubkey::from_base58(address);
    auto executor = co_await boost::asio::this_coro::executor;
    RpcClient client(executor, std::move(url), options.rpc);
    // Built step by step: GCC 12 cannot keep an initializer list in a coroutine frame.
    nlohmann::json params = nlohmann::json::array();
    params.push_back(to.to_base58());
    params.push_back(AIRDROP_LAMPORTS);
    const nlohmann::json sig = co_await client.call("requestAirdrop", std::move(params));
    if (!sig.is_string()) throw Error("requestAirdrop gave no signature");
    const std::string signature = sig.get<std::string>();
    const SignatureStatus status = co_await client.confirm_transaction(signature, options.confirm_limit);
    (void)status;  // a status with an error already failed the wait
    log_to(log, std::string("💧 Airdrop of 1 SOL confirmed: ") + signature, "INFO");
    co_return signature;
  } catch (...) {
    if (is_cancellation(std::current_exception())) throw;
    failure = error_text(std::current_exception());
  }
  log_to(log, std::string("❌ Airdrop failed: ") + failure, "ERROR");
  co_return std::nullopt;
}

}  // namespace velk
