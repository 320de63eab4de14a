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
// Arguments are taken by value: a call's coroutine starts only when awaited,
// often after the caller's temporaries are gone, so it owns what it reads.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/solana/pubkey.h"
#include "core/util/bytes.h"
#include "core/util/error.h"

namespace velk {

// Connection, TLS, HTTP or reply-format failure; the text names what failed.
class RpcTransportError : public Error {
 public:
  explicit RpcTransportError(const std::string& what) : Error(what) {}
};

// The node answered with an HTTP status other than 200 (after the retries
// for 429 and 503).
class RpcHttpError : public RpcTransportError {
 public:
  RpcHttpError(int status, std::string body, const std::string& what)
      : RpcTransportError(what), status_(status), body_(std::move(body)) {}
  int status() const noexcept { return status_; }
  const std::string& body() const noexcept { return body_; }

 private:
  int status_;
  std::string body_;
};

// A JSON-RPC error object. what() is
//   "{message}" [+ "\nerr: {err in the runtime's notation}"] [+ "\nlogs:\n  {line}..."]
// so substring tests see the node's message, the rendered err and every log line.
class RpcError : public Error {
 public:
  RpcError(long long code, std::string message, nlohmann::json data);
  long long code() const noexcept { return code_; }
  const std::string& node_message() const noexcept { return message_; }
  const nlohmann::json& data() const noexcept { return data_; }
  // data.err rendered ("" when absent) and data.logs (empty when absent).
  const std::string& err_text() const noexcept { return err_text_; }
  const std::vector<std::string>& logs() const noexcept { return logs_; }

 private:
  long long code_;
  std::string message_;
  nlohmann::json data_;
  std::string err_text_;
  std::vector<std::string> logs_;
};

// The node refused a transaction because the very same one (same signature)
// was processed already.
bool says_already_processed(const RpcError& e);

// A transaction error as the node sends it in JSON, rendered the way the
// runtime prints it: "AccountNotFound", "InstructionError(2, Custom(6000))",
// "InstructionError(0, ComputationalBudgetExceeded)",
// "InsufficientFundsForRent { account_index: 1 }". null renders as "".
std::string render_transaction_error(const nlohmann::json& err);

struct RpcOptions {
  std::string commitment = "confirmed";
  // Whole call, retries included.
  std::chrono::milliseconds call_timeout{30000};
  // Largest reply body accepted.
  std::size_t max_reply_bytes = 64u << 20;
  // Retries of HTTP 429 and 503 (doubling delay from retry_base_delay, or the
  // node's Retry-After), as long as they fit in the call's time limit.
  int max_retries = 3;
  std::chrono::milliseconds retry_base_delay{500};
  // Idle keep-alive connections kept for reuse.
  std::size_t max_idle_connections = 4;
  // Extra trusted CA certificates (PEM file) besides the system store; for
  // tests against a local TLS server. Verification is never switched off.
  std::string extra_ca_file;
  // Poll interval of confirm_transaction.
  std::chrono::milliseconds confirm_poll{500};
};

struct AccountInfo {
  std::uint64_t lamports = 0;
  Pubkey owner;
  Bytes data;
  bool executable = false;
  std::uint64_t rent_epoch = 0;  // often 18446744073709551615
};

struct LatestBlockhash {
  std::string blockhash;                // base58
  std::array<std::uint8_t, 32> bytes{};  // the same, decoded
  std::uint64_t last_valid_block_height = 0;
};

struct SignatureStatus {
  std::optional<std::uint64_t> slot;
  std::optional<std::uint64_t> confirmations;  // null once rooted
  nlohmann::json err;                           // null when the transaction succeeded
  std::string confirmation_status;              // "processed", "confirmed", "finalized" or ""
  bool succeeded() const { return err.is_null(); }
  std::string err_text() const { return render_transaction_error(err); }
};

struct TransactionInfo {
  std::uint64_t slot = 0;
  nlohmann::json err;  // meta.err: null when the transaction succeeded
  std::vector<std::string> logs;
  nlohmann::json raw;  // the whole result
  bool succeeded() const { return err.is_null(); }
};

struct TokenAmount {
  std::string amount;  // base units, decimal text
  std::uint8_t decimals = 0;
  std::optional<double> ui_amount;  // null from some nodes
  std::string ui_amount_string;
};

struct ProgramAccount {
  Pubkey pubkey;
  AccountInfo account;
};

// getProgramAccounts filter: account data at `offset` equals `bytes`.
struct MemcmpFilter {
  std::uint64_t offset = 0;
  Bytes bytes;
};

class RpcClient {
 public:
  // Throws Error for a URL that is not http:// or https://. Nothing is
  // connected until the first call.
  RpcClient(boost::asio::any_io_executor executor, std::string url, RpcOptions options = {});
  ~RpcClient();
  RpcClient(const RpcClient&) = delete;
  RpcClient& operator=(const RpcClient&) = delete;

  const std::string& url() const noexcept;
  const RpcOptions& options() const noexcept;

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
