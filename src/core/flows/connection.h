#pragma once
// Connecting a wallet: the checks of the wallet files on the GUI thread, the
// funding check, the connection routine on the worker loop and the shutdown
// of the background tasks on disconnect.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/flows/flow_env.h"
#include "core/wallet/wallet_json.h"

namespace velk {

// What the wallet files give a connection attempt.
struct ConnectRequest {
  std::string address;        // the record's "public_key"
  std::string secret;         // base58 of the "solana" bytes; never logged
  std::string friendly_name;  // "name", "Unknown" when missing
  ~ConnectRequest();
};
// A check that failed: the line to log (ERROR, WARN when cancelled) and the
// failure reason to signal.
struct ConnectCheckFailure {
  std::string log_line;
  std::string reason;
  bool cancelled = false;       // the user gave no password
  bool wrong_password = false;  // the password did not open the wallet
};

// Asks for the password of a protected wallet (its friendly name given);
// nullopt when the user cancels.
using PasswordPrompt = std::function<std::optional<std::string>(const std::string& wallet_name)>;

// The checks of the active-wallet pointer and the wallet record, in order:
// pointer present, readable, naming a wallet, that file present and readable,
// (a protected record opened with the password `ask` gives), public_key and
// solana present, solana convertible to a key text. Without `ask` a
// protected wallet is a failure.
std::variant<ConnectRequest, ConnectCheckFailure> read_connect_request(const PasswordPrompt& ask = {});
// The checks from the wallet file on, for the wallet file `file_name` of the
// wallets folder (the headless miner names its wallet).
std::variant<ConnectRequest, ConnectCheckFailure> read_connect_request_for(const std::string& file_name,
                                                                           const PasswordPrompt& ask = {});

// The same checks in two steps, so that the key derivation of a protected
// wallet (about half a second) can run off the thread that asked for the
// password: first the checks up to the password (asked with `ask`), then
// the opening of the record and the rest of the checks.
struct SealedConnectRequest {
  std::string file_name;
  Json record;                          // as read; a protected one still sealed
  std::optional<std::string> password;  // set for a protected record
  SealedConnectRequest() = default;
  SealedConnectRequest(SealedConnectRequest&&) = default;
  SealedConnectRequest& operator=(SealedConnectRequest&&) = default;
  ~SealedConnectRequest();  // wipes the password and the record's secrets
};
std::variant<SealedConnectRequest, ConnectCheckFailure> read_sealed_request(const PasswordPrompt& ask = {});
std::variant<SealedConnectRequest, ConnectCheckFailure> read_sealed_request_for(const std::string& file_name,
                                                                                const PasswordPrompt& ask = {});
std::variant<ConnectRequest, ConnectCheckFailure> open_connect_request(SealedConnectRequest sealed);

// The funding check could not learn the balance (time-out or failure); what()
// is the failure's text.
class BalanceCheckError : public Error {
 public:
  using Error::Error;
};

// The wallet's lamports through a temporary client on cfg.rpc_url, limited to
// cfg.balance_check_limit; the client is closed on every path. A read that
// fails logs its warning and throws BalanceCheckError: an unreadable balance
// says nothing about the wallet's funds.
Awaitable<std::uint64_t> _check_balance(std::shared_ptr<const FlowConfig> cfg, std::string address, LogSink log);

// The funding check as a task: _check_balance, then "🔎 Wallet balance:
// {sol} SOL" and true for an empty wallet. Throws BalanceCheckError when the
// balance could not be read.
Awaitable<bool> _needs_funding(std::shared_ptr<const FlowConfig> cfg, std::string address, LogSink log);

// _needs_funding run to its end on a temporary loop of the calling thread;
// logs "🔎 Wallet balance: {sol} SOL" and gives true for an empty wallet.
// Throws BalanceCheckError when the balance could not be read.
bool needs_funding(std::shared_ptr<const FlowConfig> cfg, const std::string& address, const LogSink& log);

// The connection routine: builds the chain connection in env.state, ensures
// the token account, loads the program, registers, reads the referrer and the
// balances and starts the balance loop. Reports through env (log lines,
// WalletConnected / WalletFailed, the address label, ConnectedControls).
// True on success; every failure is reported and gives false.
Awaitable<bool> _connect_wallet(FlowEnv env, std::string address, std::string secret);

// Cancels the balance loop and the counts loop side by side and waits for
// both; never fails.
Awaitable<void> _graceful_shutdown_tasks(FlowEnv env, std::optional<TaskHandleBase> miner_count_task);

}  // namespace velk
