#pragma once
// Solana JSON-RPC client over http:// and https:// (Boost.Beast behind this
// interface). Every method is a task on the executor the client was made
// with; several calls may be in flight at once (each holds its own
// keep-alive connection). Reads use the client's commitment ("confirmed"),
// sends preflight at it. The client must outlive the calls made on it; it
// may outlive its loop (its idle connections go with the loop's io_context).
//
// Failures: RpcError when the node answered with a JSON-RPC error object (its
// text carries the node's message, the runtime's `err` and the program
// logs); RpcTransportError for everything between (connection, TLS, HTTP
// status, malformed or oversized replies); TimeoutError when the call's
// time limit passes; the cancellation failure when the task is cancelled.
//
// Several nodes: the URL text may list several URLs separated by commas
// (node_list.h). The client then uses the first healthy node and moves on as
// node_set.h says; a request whose node fails for the connection, or stays
// busy past its retries, is made again on the next node within the call's
// limit. Each move is logged at INFO as "🔀 Switched node: {host} → {host}",
// naming hosts only. With one URL nothing of this happens.
//
// Arguments are taken by value: a call's coroutine starts only when awaited,
// often after the caller's temporaries are gone, so it owns what it reads.
//
// The pieces behind it, one job each: rpc_url (what a URL points at),
// rpc_transport and rpc_tls (connection pool, TLS, retries), rpc_message
// (JSON-RPC request and reply checks), rpc_shapes (each method's result).
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/rpc/rpc_errors.h"
#include "core/rpc/rpc_types.h"
#include "core/solana/pubkey.h"
#include "core/util/bytes.h"
#include "core/util/log_sink.h"

namespace velk {

class RpcClient {
 public:
  // Throws Error for a URL that is not http:// or https:// (or a bad entry
  // of a list). Nothing is connected until the first call. `log` gets the
  // lines of the moves between nodes.
  RpcClient(boost::asio::any_io_executor executor, std::string url, RpcOptions options = {}, LogSink log = {});
  ~RpcClient();
  RpcClient(const RpcClient&) = delete;
  RpcClient& operator=(const RpcClient&) = delete;

  // The URL text as given (the whole list).
  const std::string& url() const noexcept;
  const RpcOptions& options() const noexcept;
  std::size_t node_count() const noexcept;
  // The node requests go to now, as node_label() names it.
  std::string current_node() const;

  // getHealth: true for "ok", false for any other result; a node that says it
  // is unhealthy answers with an error object (RpcError).
  boost::asio::awaitable<bool> get_health();
  boost::asio::awaitable<std::uint64_t> get_balance(Pubkey address);
  // nullopt when the account does not exist.
  boost::asio::awaitable<std::optional<AccountInfo>> get_account_info(Pubkey address);
  boost::asio::awaitable<LatestBlockhash> get_latest_blockhash();
  // Sends a signed, serialized transaction with preflight at the commitment;
  // gives its signature (base58). A failed preflight is an RpcError. When a
  // kept-alive connection dropped after the request went out and the copy
  // re-sent on a fresh one is refused as already processed, the first copy
  // landed: the result is the transaction's first signature.
  boost::asio::awaitable<std::string> send_transaction(Bytes signed_transaction);
  // One entry per signature: nullopt while the node has no record of it.
  boost::asio::awaitable<std::vector<std::optional<SignatureStatus>>> get_signature_statuses(
      std::vector<std::string> signatures);
  boost::asio::awaitable<std::optional<SignatureStatus>> get_signature_status(std::string signature);
  boost::asio::awaitable<std::uint64_t> get_block_height();
  // nullopt until the transaction is found at the commitment.
  boost::asio::awaitable<std::optional<TransactionInfo>> get_transaction(std::string signature);
  // nullopt when the node answers without a value.
  boost::asio::awaitable<std::optional<TokenAmount>> get_token_account_balance(Pubkey token_account);
  boost::asio::awaitable<std::vector<ProgramAccount>> get_program_accounts(Pubkey program,
                                                                           std::vector<MemcmpFilter> filters = {});
  // The keys of the matching accounts only (dataSlice of length 0): the node
  // applies the memcmp filters and, when given, the dataSize filter.
  boost::asio::awaitable<std::vector<AccountKey>> get_program_account_keys(
      Pubkey program, std::vector<MemcmpFilter> filters, std::optional<std::uint64_t> data_size = std::nullopt);
  // getFeeForMessage of a serialized message: the lamports the node charges
  // for it; nullopt when the node no longer knows the message's blockhash.
  boost::asio::awaitable<std::optional<std::uint64_t>> get_fee_for_message(Bytes message);
  boost::asio::awaitable<std::uint64_t> get_minimum_balance_for_rent_exemption(std::uint64_t data_len);
  // Client-side confirmation wait: polls the signature's status until it is
  // at the commitment (or finalized) and gives that status. Fails when the
  // status carries an error ("Transaction {sig} failed: {err}"), when the
  // block height passes `last_valid_block_height` (when non-zero), or with
  // TimeoutError when `limit` passes first.
  boost::asio::awaitable<SignatureStatus> confirm_transaction(std::string signature,
                                                              std::chrono::milliseconds limit = std::chrono::seconds(30),
                                                              std::uint64_t last_valid_block_height = 0);

  // Any method: the reply's `result` member, validated only as JSON-RPC.
  boost::asio::awaitable<nlohmann::json> call(std::string method, nlohmann::json params);

  // Releases the idle connections; later calls fail with "RPC client closed".
  // Calls in flight finish on their own connections.
  void close();
  bool closed() const noexcept;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace velk
