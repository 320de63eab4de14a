#pragma once
// The RPC client's options and the values its methods give.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/rpc/rpc_errors.h"
#include "core/solana/pubkey.h"
#include "core/util/bytes.h"

namespace velk {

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
  // With several nodes: how long one node may stay silent before a request
  // goes on to the next (the last node tried gets what is left of the
  // call's limit), and when the client moves between nodes (node_set.h).
  std::chrono::milliseconds node_wait{5000};
  std::uint64_t node_max_lag = 50;
  std::chrono::milliseconds node_rest{30000};
  std::chrono::milliseconds node_check_every{10000};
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

// A listed account without its data: its key, and its data length when the
// node says it (`space`).
struct AccountKey {
  Pubkey pubkey;
  std::optional<std::uint64_t> space;
};

// getProgramAccounts filter: account data at `offset` equals `bytes`.
struct MemcmpFilter {
  std::uint64_t offset = 0;
  Bytes bytes;
};

}  // namespace velk
