/*
 * Turns a stored wallet file into a running chain connection, in two halves. The synchronous half
 * finds the wallet file, collects a password when the record is protected, then opens the record
 * into an address and a base58 secret; refusals it foresees come back as a ConnectCheckFailure
 * value. The coroutine half derives the keypair, checks it against the address, and then works
 * through RPC health, token account, program and registration, and balances, publishing wallet and
 * client in env.state->chain on the way. A step that fails there is logged, the client dropped and
 * one reason reported. The funding check stands apart: it uses a client of its own and leaves the
 * shared state alone.
 */
#include "core/async/step.h"
#include "core/flows/connection.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <typeinfo>
#include <utility>
#include <vector>

#include <cxxabi.h>

#include <boost/asio/this_coro.hpp>

#include "core/chain/ata.h"
#include "core/crypto/base58.h"
#include "core/flows/balances.h"
#include "core/flows/history_feed.h"
#include "core/flows/registration.h"
#include "core/wallet/key_formats.h"
#include "core/wallet/wallet_crypto.h"
#include "core/wallet/wallet_files.h"
#include "core/wallet/wallet_json.h"

namespace velk {

// Covers every path on which a request dies, early returns included. A copy of the secret handed
// elsewhere needs its own wipe, as _connect_wallet does for its parameter.
ConnectRequest::~ConnectRequest() { secure_wipe(secret); }

namespace {

// The error_code overload makes a path that cannot be examined, for example through a denied
// folder, read as absent instead of throwing out of the callers.
bool exists_no_throw(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

// Only the log line gets the cross mark; the reason is passed on bare. Callers set `cancelled` or
// `wrong_password` on the result where they apply.
ConnectCheckFailure fail(std::string line, std::string reason) {
  return ConnectCheckFailure{"❌ " + std::move(line), std::move(reason)};
}

// The stored "solana" numbers as bytes; Error for anything that is not a
// list of byte values.
Bytes secret_bytes(const Json& solana) {
  if (!solana.is_array()) throw Error("\"solana\" is not a list of byte values");
  Bytes out;
  // Reserving the full size keeps push_back from reallocating, which would leave key bytes behind
  // in freed memory that no wipe reaches.
  out.reserve(solana.size());
  for (const auto& v : solana) {
    // The integer test comes first so that the conversions only see integers. 0 and 255 pass; -1,
    // 256, 1.5 and "7" are refused.
    if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > 255) {
      // The vector's destructor frees memory without clearing it, so the bytes gathered so far are
      // wiped before the throw.
      secure_wipe(out);
      throw Error("\"solana\" holds a value that is not a byte (0 to 255)");
    }
    out.push_back(static_cast<std::uint8_t>(v.get<long long>()));
  }
  return out;
}

// A missing key, null, "", [] and {} all count as absent. Any number or boolean counts as present,
// even 0 or false, so `"solana": 0` passes here and is refused later by secret_bytes.
bool present_and_not_empty(const Json& record, const char* key) {
  const auto it = record.find(key);
  if (it == record.end() || it->is_null()) return false;
  if (it->is_string()) return !it->get<std::string>().empty();
  if (it->is_array() || it->is_object()) return !it->empty();
  return true;
}

}  // namespace

// Runs both halves in one call. Only the first may prompt through `ask`, and only the second
// decrypts, so a caller can also run them separately.
std::variant<ConnectRequest, ConnectCheckFailure> read_connect_request(const PasswordPrompt& ask) {
  auto sealed = read_sealed_request(ask);
  if (auto* failure = std::get_if<ConnectCheckFailure>(&sealed)) return std::move(*failure);
  return open_connect_request(std::move(std::get<SealedConnectRequest>(sealed)));
}

std::variant<ConnectRequest, ConnectCheckFailure> read_connect_request_for(const std::string& file_name,
                                                                           const PasswordPrompt& ask) {
  auto sealed = read_sealed_request_for(file_name, ask);
  if (auto* failure = std::get_if<ConnectCheckFailure>(&sealed)) return std::move(*failure);
  return open_connect_request(std::move(std::get<SealedConnectRequest>(sealed)));
}

std::variant<SealedConnectRequest, ConnectCheckFailure> read_sealed_request(const PasswordPrompt& ask) {
  const std::filesystem::path pointer = active_pointer_path();
  if (!exists_no_throw(pointer)) return fail("active_wallet.json not found", "No active wallet file found");

  Json ptr;
  try {
    ptr = read_json_file(pointer);
  } catch (const std::exception& e) {
    return fail(std::string("Failed to read active_wallet.json: ") + e.what(),
                std::string("Failed to read active wallet: ") + e.what());
  }
  // Stays empty when the JSON is not an object, or "active" is missing or not a string. Those
  // cases and a stored empty string therefore share the one "No active wallet" answer below.
  std::string file_name;
  if (ptr.is_object()) {
    const auto it = ptr.find("active");
    if (it != ptr.end() && it->is_string()) file_name = it->get<std::string>();
  }
  if (file_name.empty()) return fail("No active wallet set", "No active wallet selected");
  return read_sealed_request_for(file_name, ask);
}

// The password is wiped only if one was given; the record is wiped whether or not it was
// protected, since an unprotected one holds its key in the clear.
SealedConnectRequest::~SealedConnectRequest() {
  if (password) secure_wipe(*password);
  wipe_record_secrets(record);
}

std::variant<SealedConnectRequest, ConnectCheckFailure> read_sealed_request_for(const std::string& file_name,
                                                                                const PasswordPrompt& ask) {
  std::filesystem::path file;
  // A refused name leaves `file` empty, so it is answered exactly like a wallet file that does not
  // exist.
  try {
    file = wallet_file_path(file_name);  // refuses names that leave the wallets folder
  } catch (const std::exception&) {
  }
  if (file.empty() || !exists_no_throw(file))
    return fail("Wallet file '" + file_name + "' not found", "Wallet file not found: " + file_name);

  SealedConnectRequest sealed;
  sealed.file_name = file_name;
  try {
    sealed.record = read_json_file(file);
    if (!sealed.record.is_object()) throw Error("the wallet file does not hold a JSON object");
  } catch (const std::exception& e) {
    return fail("Failed to read wallet file '" + file_name + "': " + e.what(),
                std::string("Failed to read wallet file: ") + e.what());
  }
  // For an unprotected record the password stays unset, and that is how open_connect_request knows
  // to skip decryption.
  if (is_protected_record(sealed.record)) {
    const std::string friendly = friendly_wallet_name(sealed.record, file_name);
    if (ask) sealed.password = ask(friendly);
    // Two cases end here. With a prompt that returned nothing, the user declined: the warning text
    // stays and `cancelled` is true. With no prompt at all, the failure says the wallet is
    // protected and `cancelled` is false.
    if (!sealed.password) {
      auto f = ConnectCheckFailure{"⚠️ Connection cancelled: no password for wallet " + friendly,
                                   "Connection cancelled by user"};
      if (!ask) f = fail("Wallet '" + friendly + "' is protected by a password", "The wallet is protected by a password");
      f.cancelled = static_cast<bool>(ask);
      return f;
    }
  }
  return sealed;
}

// Takes the sealed request by value, so its password and record end with this call. `file_name`
// and `record` are references into it and must not outlive it.
std::variant<ConnectRequest, ConnectCheckFailure> open_connect_request(SealedConnectRequest sealed) {
  const std::string& file_name = sealed.file_name;
  Json& record = sealed.record;
  if (sealed.password) {
    // Only the secrets are sealed; the key lives in memory while connected.
    const std::string friendly = friendly_wallet_name(record, file_name);
    try {
      Json opened = unprotect_record(record, *sealed.password);
      // The password has served its purpose once the record is open, so it is wiped here and in
      // both handlers instead of waiting for the destructor.
      secure_wipe(*sealed.password);
      record = std::move(opened);
    } catch (const WrongPasswordError& e) {
      secure_wipe(*sealed.password);
      auto f = fail("Wallet password for " + friendly + " refused", e.what());
      // Sets a refused password apart from a record that could not be opened for another reason,
      // which the next handler reports without this flag.
      f.wrong_password = true;
      return f;
    } catch (const std::exception& e) {
      secure_wipe(*sealed.password);
      return fail("Failed to open wallet file '" + file_name + "': " + e.what(),
                  std::string("Failed to read wallet file: ") + e.what());
    }
  }
  // From here the record may hold the key in the clear, and this guard wipes it on every return
  // below. A parameter may live until the end of the caller's full expression, so the destructor
  // of `sealed` alone could run later than this.
  struct WipeSecrets {
    Json& r;
    ~WipeSecrets() { wipe_record_secrets(r); }
  } wipe_secrets{record};
  // Checked after decryption, so that "solana" is judged in its opened form.
  if (!present_and_not_empty(record, "public_key") || !present_and_not_empty(record, "solana"))
    return fail("Wallet file '" + file_name + "' missing public_key or solana field",
                "Invalid wallet data: missing public_key or solana");

  ConnectRequest req;
  try {
    Bytes secret = secret_bytes(record.at("solana"));
    req.secret = base58_encode(secret);
    secure_wipe(secret);
  } catch (const std::exception& e) {
    return fail(std::string("Failed to convert secret key: ") + e.what(),
                std::string("Invalid secret key format: ") + e.what());
  }
  // The address is taken as stored and not compared with the key here; _connect_wallet derives the
  // public key and compares.
  req.address = text_member(record, "public_key");
  const auto name = record.find("name");
  req.friendly_name = name != record.end() && !name->is_null() ? text_member(record, "name") : "Unknown";
  return req;
}

// ---------------------------------------------------------------- funding check

Awaitable<std::uint64_t> _check_balance(std::shared_ptr<const FlowConfig> cfg, std::string address, LogSink log) {
  const std::string head = address.substr(0, 8);
  std::shared_ptr<RpcClient> client;
  // Keeping a cancellation as a result, instead of letting it throw, lets the client be closed on
  // every outcome before the outcome is judged.
  const auto checked = co_await run_step(
      [&]() -> Awaitable<std::uint64_t> {
        // Parsed inside the step, so a malformed address is handled like any other failed check.
        // `client` is then still null, hence the test before close().
        const Pubkey key = Pubkey::from_base58(address);
        client = std::make_shared<RpcClient>(co_await boost::asio::this_coro::executor, cfg->rpc_url, cfg->rpc, log);
        const std::uint64_t lamports =
            co_await with_timeout(client->get_balance(key), cfg->balance_check_limit, "Balance check");
        co_return lamports;
      }(),
      OnCancel::Keep);
  if (client) client->close();
  if (checked.ok()) {
    log_to(log, "DEBUG: Balance check for " + head + "... = " + std::to_string(checked.value()) + " lamports",
           "DEBUG");
    co_return checked.value();
  }
  // Must come before the warnings: a cancellation goes on unchanged and is not turned into a
  // BalanceCheckError.
  if (checked.cancelled()) checked.rethrow();
  if (checked.is<TimeoutError>())
    log_to(log, "⚠️ Balance check timed out for " + head + "...", "WARN");
  else
    log_to(log, "⚠️ Balance check failed for " + head + "...: " + checked.error(), "WARN");
  throw BalanceCheckError(checked.error());
}

// True only for a balance of exactly 0 lamports. A balance that could not be read throws, so it is
// never mistaken for an empty wallet.
Awaitable<bool> _needs_funding(std::shared_ptr<const FlowConfig> cfg, std::string address, LogSink log) {
  std::uint64_t lamports = 0;
  std::exception_ptr failure;
  try {
    lamports = co_await _check_balance(cfg, address, log);
  } catch (const BalanceCheckError&) {
    // Already logged by _check_balance, so it passes through without a second warning.
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (is_cancellation(failure)) std::rethrow_exception(failure);
    const std::string text = error_text(failure);
    log_to(log, "⚠️ Funding check failed: " + text, "WARN");
    throw BalanceCheckError(text);
  }
  char buf[64];
  // Lamports to SOL, for display only: 1,500,000 prints as 0.001500. A balance of 400 prints as
  // 0.000000 yet does not count as empty, because the result compares the integer.
  std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(lamports) / 1e9);
  log_to(log, std::string("🔎 Wallet balance: ") + buf + " SOL", "INFO");
  co_return lamports == 0;
}

bool needs_funding(std::shared_ptr<const FlowConfig> cfg, const std::string& address, const LogSink& log) {
  return run_to_end(_needs_funding(std::move(cfg), address, log));
}

// ---------------------------------------------------------------- the routine

namespace {

// The failure's type, demangled: the nearest thing to a stack trace C++ keeps.
std::string failure_trace(const std::exception_ptr& e) {
  // This fallback is not a mangled name, so demangling fails and the text is returned as it
  // stands. A name taken from typeid stays valid after the handler ends, and the reference yields
  // the exception's dynamic type.
  const char* mangled = "unknown exception type";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    mangled = typeid(ex).name();
  } catch (...) {
  }
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string out = status == 0 && demangled ? demangled : mangled;
  // __cxa_demangle allocates its result with malloc, so it needs free; a null from a failed
  // demangling is fine there.
  std::free(demangled);
  return out;
}

// Closes the routine's own client (ignoring failures) and clears the field
// when it still holds that client.
void drop_client(const FlowEnv& env, const std::shared_ptr<RpcClient>& client) {
  // Null when the routine failed before building a client, for example on a secret that could not
  // be parsed.
  if (!client) return;
  try {
    client->close();
  } catch (...) {
  }
  env.state->chain.take_client_if(client);
}

enum class StepFailure { None, Timeout, Other };

// An exception_ptr can only be examined by rethrowing it, so the sorting is done by the handlers.
StepFailure failure_kind(const std::exception_ptr& e) {
  if (!e) return StepFailure::None;
  try {
    std::rethrow_exception(e);
  } catch (const TimeoutError&) {
    return StepFailure::Timeout;
  } catch (...) {
    return StepFailure::Other;
  }
}

// Outside the coroutines: GCC 12 mishandles braced lists in a coroutine frame.
void report_stage(const FlowEnv& env, ConnectionReport::Stage stage, const std::string& address) {
  env.report(ConnectionReport{stage, address, {}});
}
void report_failure(const FlowEnv& env, const std::string& reason) {
  env.report(ConnectionReport{ConnectionReport::Stage::Failed, {}, reason});
}

// The `_line` texts go to the log and the `_reason` texts into the failure report. The time-out
// pair is used whole, without the error's own text.
struct StepTexts {
  const char* timeout_line;
  const char* timeout_reason;
  const char* failed_line;    // followed by the error
  const char* failed_reason;  // followed by the error
};

// Reports a failed step (log line and failure signal) and drops the client.
void report_step_failure(const FlowEnv& env, const std::shared_ptr<RpcClient>& client, const std::exception_ptr& e,
                         const StepTexts& t) {
  if (failure_kind(e) == StepFailure::Timeout) {
    env.log(t.timeout_line, "ERROR");
    // The client is dropped before the report in both branches, so whoever reacts to the failure
    // no longer finds it in the chain state.
    drop_client(env, client);
    report_failure(env, t.timeout_reason);
  } else {
    const std::string text = error_text(e);
    env.log(std::string(t.failed_line) + text, "ERROR");
    drop_client(env, client);
    report_failure(env, std::string(t.failed_reason) + text);
  }
}

// Outside the coroutines: GCC 12 mishandles braced lists in a coroutine frame.
const StepTexts kRpcTexts{"❌ RPC connection timed out", "RPC connection timeout", "❌ Failed to connect to RPC: ",
                          "RPC error: "};
const StepTexts kAtaTexts{"❌ ATA creation timed out", "ATA creation timeout - slow network",
                          "❌ ATA creation failed: ", "ATA error: "};
const StepTexts kProgramTexts{"❌ Program/registration timed out", "Program registration timeout",
                              "❌ Program/registration failed: ", "Registration error: "};

std::shared_ptr<const ChainSession> make_session(std::shared_ptr<RpcClient> client,
                                                 std::shared_ptr<const Keypair> wallet) {
  // Read before the wallet pointer is moved into the session, after which `wallet` would be null.
  const Pubkey pubkey = wallet->pubkey();
  return std::make_shared<const ChainSession>(ChainSession{std::move(client), std::move(wallet), pubkey});
}

Awaitable<bool> health_probe(std::shared_ptr<RpcClient> client) {
  const bool ok = co_await client->get_health();
  // Turns a negative answer into an exception, so that an unhealthy node and a failed call take
  // the same path in connect_steps.
  if (!ok) throw Error("RPC connection failed");
  co_return true;
}

Awaitable<void> register_and_read(FlowEnv env, std::shared_ptr<const ChainSession> session,
                                  std::shared_ptr<AnchorProgram> program) {
  // Each call gets the whole limit, so with a limit of 10 s the pair may take close to 20 s.
  const auto limit = env.config->connect_step_limit;
  co_await with_timeout(_ensure_registered(env, session, program), limit, "Registration");
  co_await with_timeout(_refresh_referrer_status(env, session, program), limit, "Referrer read");
}

// The routine from the RPC client to the first balance line; returns false
// after reporting a failure of its own, throws what it does not handle (the
// caller's unexpected failure).
Awaitable<bool> connect_steps(FlowEnv env, std::string address, std::shared_ptr<const Keypair> keypair,
                              std::shared_ptr<RpcClient>& client) {
  const Pubkey pubkey = keypair->pubkey();
  env.state->chain.set_wallet(keypair, pubkey);

  env.log("DEBUG: Connecting to RPC", "DEBUG");
  // Assigned through the caller's reference, so _connect_wallet can still drop the client when a
  // later step throws past this function.
  client = std::make_shared<RpcClient>(co_await boost::asio::this_coro::executor, env.config->rpc_url, env.config->rpc,
                                       env.sink());
  env.state->chain.set_client(client);

  const auto health =
      co_await run_step(with_timeout(health_probe(client), env.config->connect_step_limit, "RPC health check"));
  if (!health.ok()) {
    report_step_failure(env, client, health.failure(), kRpcTexts);
    co_return false;
  }
  env.log("DEBUG: RPC connected successfully", "DEBUG");

  env.state->chain.set_provider(true);
  const auto session = make_session(client, keypair);
  co_await start_history(env, session);

  env.log("DEBUG: Ensuring VELK ATA", "DEBUG");
  // The context keeps a pointer to this note, so it must be a named local that outlives the
  // awaited step.
  TxNote note = env.note(*session, TxKind::TokenAccount);
  const auto ata = co_await run_step(with_timeout(
      _ensure_ata(session->ctx(env.sink(), &note), pubkey, env.config->mint, env.config->ata),
      env.config->connect_ata_limit, "ATA step"));
  if (!ata.ok()) {
    report_step_failure(env, client, ata.failure(), kAtaTexts);
    co_return false;
  }
  env.log("DEBUG: ATA ensured: " + ata.value().to_base58(), "DEBUG");

  env.log("DEBUG: Loading program and registering", "DEBUG");
  // Loading sits inside the step so that its errors are reported like those of registration. The
  // time limits in register_and_read do not cover the loading itself.
  const auto program = co_await run_step([&]() -> Awaitable<void> {
    auto loaded = load_program_for(env, *session);
    co_await register_and_read(env, session, loaded);
  }());
  if (!program.ok()) {
    report_step_failure(env, client, program.failure(), kProgramTexts);
    co_return false;
  }
  env.log("DEBUG: Program loaded and registered", "DEBUG");

  // The balance loop runs only while this holds.
  env.state->wallet_connected.store(true);
  env.log("✅ Connected to wallet: " + address, "INFO");
  report_stage(env, ConnectionReport::Stage::Connected, address);

  // The first balance read falls between the Connected and Ready reports, and the retry and the
  // loop start only after it.
  co_await update_balances_only(env);
  start_balance_retry(env);
  _start_balance_loop(env);

  report_stage(env, ConnectionReport::Stage::Ready, address);
  env.log("DEBUG: Wallet connection completed successfully", "DEBUG");
  co_return true;
}

}  // namespace

Awaitable<bool> _connect_wallet(FlowEnv env, std::string address, std::string secret) {
  env.log("DEBUG: Entering _connect_wallet", "DEBUG");
  std::shared_ptr<RpcClient> client;
  // A cancellation is kept as a result as well, so the secret is wiped below before it goes on to
  // the caller.
  const auto connected = co_await run_step(
      [&]() -> Awaitable<bool> {
    std::shared_ptr<const Keypair> keypair;
    {
      Keypair kp = _keypair_from_any(secret);
      // Wiped as soon as the keypair exists, well before the network steps. If the parsing throws,
      // the wipe after the step does it.
      secure_wipe(secret);
      keypair = std::make_shared<const Keypair>(kp);
    }
    const std::string derived = keypair->pubkey().to_base58();
    // The stored address may not belong to the stored key. Checking before connect_steps means
    // that a mismatch leaves no wallet or client in the chain state to undo.
    if (derived != address) {
      env.log("❌ Public key mismatch: derived " + derived + " != " + address, "ERROR");
      report_failure(env, "Public/private key mismatch");
      co_return false;
    }
    const bool ok = co_await connect_steps(env, address, std::move(keypair), client);
    co_return ok;
      }(),
      OnCancel::Keep);
  // A false result also returns here: its failure has been reported already, and going on would
  // report it twice.
  if (connected.ok()) co_return connected.value();
  secure_wipe(secret);
  if (connected.cancelled()) connected.rethrow();
  const std::string text = connected.error();
  env.log("❌ Unexpected connection error: " + text + "\n" + failure_trace(connected.failure()), "ERROR");
  drop_client(env, client);
  report_failure(env, "Unexpected error: " + text);
  co_return false;
}

// Cancels the balance task and, when given, the miner count task. Either may be unset, and the
// handles are copied, so the one in the state stays in place. The connected flag and the client
// are not touched here.
Awaitable<void> _graceful_shutdown_tasks(FlowEnv env, std::optional<TaskHandleBase> miner_count_task) {
  std::vector<TaskHandleBase> tasks;
  if (env.state->balance_task) tasks.push_back(*env.state->balance_task);
  if (miner_count_task) tasks.push_back(*miner_count_task);
  try {
    co_await cancel_tasks(std::move(tasks));
  } catch (...) {
    // Collected, never raised: the disconnect goes on whatever happens here.
  }
}

}  // namespace velk
