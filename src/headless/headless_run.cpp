#include "headless/headless_run.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>

#include "core/config/settings.h"
#include "core/flows/balances.h"
#include "core/flows/connection.h"
#include "core/flows/counts.h"
#include "core/flows/fees_auto.h"
#include "core/flows/flow_env.h"
#include "core/flows/mining.h"
#include "core/pow/pow_kernel.h"
#include "core/util/clock.h"
#include "core/util/text.h"
#include "core/util/bytes.h"
#include "headless/headless_reporter.h"
#include "headless/password_file.h"
#include "headless/status_line.h"
#include "headless/stop_signals.h"
#include "headless/wallet_choice.h"

namespace velk::headless {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

milliseconds left_until(Clock::time_point t) {
  const auto d = std::chrono::duration_cast<milliseconds>(t - Clock::now());
  return d.count() > 0 ? d : milliseconds(0);
}

// The one line on standard error of a run that cannot go on.
void say(const std::string& line) {
  std::fprintf(stderr, "velk-miner: %s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

Exit exit_for_connect_failure(const std::string& reason) {
  if (contains(reason, "Public/private key mismatch") || contains(reason, "Invalid secret key")) return Exit::Wallet;
  if (contains(reason, "Attempt to debit an account but found no record of a prior credit") ||
      contains(reason, "insufficient funds") || contains(reason, "insufficient lamports"))
    return Exit::Funds;
  return Exit::Node;
}

namespace {

velk::Awaitable<void> first_pass() { co_return; }

class Run {
 public:
  Run(const HeadlessOptions& o, const AppConfig& cfg, std::shared_ptr<LogOutput> out, const RunLimits& limits)
      : options_(o), limits_(limits), reporter_(std::make_shared<HeadlessReporter>(std::move(out))) {
    // The window's saved choices hold where no option or variable says otherwise.
    const Settings saved = load_settings(reporter_->sink());
    auto fc = std::make_shared<FlowConfig>(flow_config_from(cfg, saved.rpc_urls));
    flow_config_ = fc;
    state_->mining_threads = cfg.mining_threads ? *cfg.mining_threads : saved.mining_threads;
    state_->user_cu_price_micro = o.cu_price ? *o.cu_price : saved.cu_price_micro;
    state_->user_cu_limit = o.cu_limit ? *o.cu_limit : saved.cu_limit;
    const FeeMode mode = o.fee_mode ? *o.fee_mode : fee_mode_from_key(saved.fee_mode).value_or(FeeMode::Fixed);
    state_->fee_mode = static_cast<int>(mode);
    state_->cu_price_cap = o.cu_price_cap ? *o.cu_price_cap : saved.cu_price_cap;
    // The same transaction history as the window's; mining runs on without one.
    state_->set_history(HistoryDb::open_or_none(HistoryDb::default_path(), reporter_->sink()));
  }

  Exit run();

 private:
  FlowEnv env() { return FlowEnv{state_, reporter_, flow_config_, loop_.get()}; }
  void log(const std::string& m, std::string_view level = "INFO") { reporter_->log(m, level); }

  std::optional<Exit> connect();
  void start_mining();
  Exit watch();
  void stop_mining(Clock::time_point deadline);
  void disconnect(Clock::time_point deadline);
  void log_status();
  Exit stopped_by(int signo);

  const HeadlessOptions& options_;
  const RunLimits limits_;
  std::shared_ptr<HeadlessReporter> reporter_;
  std::shared_ptr<const FlowConfig> flow_config_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>();
  std::unique_ptr<WorkerLoop> loop_;
  std::optional<TaskHandle<void>> mining_;
  std::optional<TaskHandle<void>> counts_;
  std::uint64_t status_attempts_ = 0;
  double status_time_ = 0;
};

// The window's Connect: the wallet checks, the funding check, then the
// routine on a new worker loop, waited for as the window waits.
std::optional<Exit> Run::connect() {
  std::optional<std::string> password;
  if (options_.password_file) {
    try {
      password = read_password_file(*options_.password_file, reporter_->sink());
    } catch (const std::exception& e) {
      say(e.what());
      return Exit::Usage;
    }
  }
  std::variant<ConnectRequest, ConnectCheckFailure> read;
  try {
    read = connect_request_for(options_.wallet, password);
  } catch (const std::exception& e) {
    if (password) secure_wipe(*password);
    say(e.what());
    return Exit::Wallet;
  }
  if (password) secure_wipe(*password);
  if (auto* failure = std::get_if<ConnectCheckFailure>(&read)) {
    log(failure->log_line, "ERROR");
    std::string line = failure->reason;
    if (!password && contains(line, "protected by a password")) line += "; give it with --password-file FILE";
    say(line);
    return Exit::Wallet;
  }
  const ConnectRequest& req = std::get<ConnectRequest>(read);
  log("👛 Wallet " + req.friendly_name + ": " + req.address, "INFO");

  // On a thread of its own, so that a stop signal is still seen while it
  // runs; a run that stops meanwhile leaves it behind (the process ends).
  auto check = std::make_shared<std::packaged_task<bool()>>([cfg = flow_config_, address = req.address,
                                                              reporter = reporter_] {
    return needs_funding(cfg, address, reporter->sink());
  });
  auto funding = check->get_future();
  std::thread([check] { (*check)(); }).detach();
  int signo = 0;
  const auto funding_ready = [&] { return funding.wait_for(milliseconds(0)) == std::future_status::ready; };
  if (wait_done_or_signal(funding_ready, flow_config_->balance_check_limit + milliseconds(5000), signo) !=
      WaitEnd::Done) {
    if (signo) return stopped_by(signo);
    say("the funding check did not end");
    return Exit::Node;
  }
  try {
    if (funding.get()) {
      log("⚠️ Wallet " + req.address.substr(0, 8) + "... needs funding", "WARN");
      say("wallet '" + req.friendly_name + "' (" + req.address + ") holds no SOL; fund it, then start again");
      return Exit::Funds;
    }
  } catch (const std::exception& e) {
    log(std::string("❌ Could not check wallet balance: ") + e.what(), "ERROR");
    say(std::string("cannot reach the node: ") + e.what());
    return Exit::Node;
  }

  loop_ = std::make_unique<WorkerLoop>(reporter_->sink());
  (void)loop_->submit(first_pass()).wait_for(flow_config_->worker_start_wait);
  auto routine = loop_->submit(_connect_wallet(env(), req.address, req.secret));
  const WaitEnd end = wait_done_or_signal([&] { return routine.done(); }, flow_config_->connect_wait, signo);
  if (end == WaitEnd::Signal) {
    routine.cancel();
    disconnect(Clock::now() + limits_.stop_budget);
    return stopped_by(signo);
  }
  if (end == WaitEnd::Timeout) {
    log("❌ Connection timed out after 15s", "ERROR");
    say("the node did not answer in time: connection timed out after 15 s");
    routine.cancel();
    disconnect(Clock::now() + limits_.stop_budget);
    return Exit::Node;
  }
  bool ok = false;
  std::string failure;
  try {
    ok = routine.get(milliseconds(0));
  } catch (const std::exception& e) {
    failure = e.what();
    log("❌ Error during wallet connection: " + failure, "ERROR");
  }
  if (ok) return std::nullopt;
  if (failure.empty()) failure = reporter_->failure_reason();
  if (failure.empty()) failure = "Connection failed";
  const Exit code = exit_for_connect_failure(failure);
  say(code == Exit::Node ? "cannot connect to the node: " + failure : failure);
  disconnect(Clock::now() + limits_.stop_budget);
  return code;
}

// The window's Start Mining, less the widgets.
void Run::start_mining() {
  const std::uint64_t price = state_->user_cu_price_micro.load();
  const std::uint64_t limit = state_->user_cu_limit.load();
  if (price || limit) {
    std::string line = "✅ Fee settings →";
    if (price) line += " price " + std::to_string(price) + " μ-lamports/CU";
    if (price && limit) line += ",";
    if (limit) line += " limit " + std::to_string(limit);
    log(line, "INFO");
  }
  // The window's own lines for a mode and cap chosen in its fee form.
  if (const FeeMode mode = fee_mode_of(state_->fee_mode.load()); mode != FeeMode::Fixed) {
    log("✅ Fee mode → " + std::string(fee_mode_label(mode)), "INFO");
    log("✅ Max price → " + std::to_string(state_->cu_price_cap.load()) + " μ-lamports/CU", "INFO");
  }
  log("⛏️ Starting mining…", "INFO");
  if (const auto referrer = state_->referrer.get().onchain_referrer)
    log("📝 Referrer locked: " + referrer->to_base58(), "INFO");
  else
    log("📝 No referrer set.", "INFO");

  const auto wallet = state_->chain.pubkey();
  const KnownCounts known = known_counts(*state_, wallet);
  reporter_->report(render_known_counts(*state_, wallet, known.miners.value_or(0), known.referrals.value_or(0)));
  if (const auto program = state_->chain.program()) {
    loop_->spawn(_update_miners_and_refs_now(env(), program), "Miner count");
    counts_ = loop_->submit(counts_loop(env(), program));
  } else {
    log("ℹ️ Program not yet loaded; counts loop will start after connect.", "INFO");
  }

  state_->hashing_start = 0.0;
  state_->counters.reset();
  state_->in_flight = false;
  state_->set_last_submitted_challenge(std::nullopt);
  status_attempts_ = 0;
  status_time_ = monotonic_seconds();
  state_->current_run = 1;
  mining_ = loop_->submit(_mine_loop(env(), 1));
}

void Run::log_status() {
  const double now = monotonic_seconds();
  const std::uint64_t attempts = state_->counters.attempts.load();
  StatusFigures f;
  f.rate = rate_between(status_attempts_, attempts, now - status_time_);
  f.accepted = state_->counters.accepted.load();
  f.stale = state_->counters.stale.load();
  f.failed = state_->counters.failed.load();
  f.balance = reporter_->balance();
  status_attempts_ = attempts;
  status_time_ = now;
  log(status_line(f), "INFO");
}

// Status lines until a stop signal or the end of the search.
Exit Run::watch() {
  auto next_status = Clock::now() + limits_.status_every;
  for (;;) {
    int signo = 0;
    const WaitEnd end = wait_done_or_signal([&] { return mining_->done(); }, left_until(next_status), signo);
    if (end == WaitEnd::Signal) {
      const auto deadline = Clock::now() + limits_.stop_budget;
      log(std::string("🛑 ") + stop_signal_name(signo) + " received: stopping", "INFO");
      stop_mining(deadline);
      disconnect(deadline);
      log_status();
      log("👋 Headless miner stopped", "INFO");
      return Exit::Ok;
    }
    if (end == WaitEnd::Done) {
      const auto deadline = Clock::now() + limits_.stop_budget;
      const bool crashed = reporter_->miner_crashed() || mining_->error();
      stop_mining(deadline);
      disconnect(deadline);
      log_status();
      if (crashed) {
        say("mining stopped after a failure (see the log)");
        return Exit::Failure;
      }
      log("👋 Headless miner stopped: mining has ended on-chain", "INFO");
      return Exit::Ok;
    }
    log_status();
    next_status += limits_.status_every;
    if (next_status < Clock::now()) next_status = Clock::now() + limits_.status_every;
  }
}

// The window's stop procedure; a claim in flight may finish its confirmation
// within claim_stop_wait, then the search is cancelled.
void Run::stop_mining(Clock::time_point deadline) {
  if (!mining_) return;
  log("🛑 Initiating mining pause…", "INFO");
  _stop_balance_loop(env());
  if (counts_) counts_->cancel();
  state_->current_run = 0;
  if (auto refresh = state_->take_refresh_future()) refresh->cancel();
  if (!mining_->done() && state_->in_flight.load()) {
    log("⏳ Waiting for the claim in flight…", "INFO");
    const auto claim_end = std::min(deadline, Clock::now() + limits_.claim_stop_wait);
    int ignored = 0;
    while (state_->in_flight.load() && !mining_->done() && Clock::now() < claim_end)
      (void)wait_done_or_signal([&] { return !state_->in_flight.load() || mining_->done(); }, left_until(claim_end),
                                ignored);
  }
  mining_->cancel();
  (void)mining_->wait_for(left_until(deadline));
  state_->in_flight = false;
}

// The window's disconnect: the background loops shut down, the worker ends.
void Run::disconnect(Clock::time_point deadline) {
  if (!loop_) return;
  state_->wallet_connected = false;
  if (loop_->running()) {
    std::optional<TaskHandleBase> counts;
    if (counts_) counts = *counts_;
    try {
      (void)loop_->submit(_graceful_shutdown_tasks(env(), counts)).wait_for(left_until(deadline));
    } catch (...) {
      // A failed shutdown does not hold up the end of the run.
    }
  }
  loop_->stop();
  // A search that did not end in time keeps its threads; the process ends anyway.
  if (mining_ && !mining_->done()) {
    loop_->abandon();
  } else {
    loop_->join();
  }
}

Exit Run::stopped_by(int signo) {
  log(std::string("🛑 ") + stop_signal_name(signo) + " received before mining started: stopping", "INFO");
  return Exit::Ok;
}

Exit Run::run() {
  std::optional<Exit> failed = connect();
  if (failed) return *failed;
  start_mining();
  return watch();
}

}  // namespace

Exit run_headless(const HeadlessOptions& options, const AppConfig& cfg, std::shared_ptr<LogOutput> out,
                  const RunLimits& limits) {
  // The kernel's check and timing run before the worker loop has work to hold up.
  (void)pow_kernel_choice();
  Run run(options, cfg, std::move(out), limits);
  return run.run();
}

}  // namespace velk::headless
