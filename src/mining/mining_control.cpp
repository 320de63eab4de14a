// Mining control and statistics: the start button's start and stop
// procedures, the statistics line and the window's side of a run's end.
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <string>

#include "app/window_context.h"
#include "mining/mining_panel.h"

using velk_mining::MiningPanel;
#include "core/flows/balances.h"
#include "core/flows/counts.h"
#include "core/flows/mining.h"
#include "core/flows/mining_text.h"
#include "core/util/clock.h"

namespace {

// One step of the stop procedure: a failure is dropped, or logged with `prefix`.
void guarded_step(velk_app::WindowContext& w, const std::function<void()>& step, const char* prefix = nullptr) {
  try {
    step();
  } catch (const std::exception& e) {
    if (prefix) w.log(std::string(prefix) + e.what(), "ERROR");
  } catch (...) {
    if (prefix) w.log(std::string(prefix) + "Unknown error", "ERROR");
  }
}

}  // namespace

void MiningPanel::toggle_mining() {
  if (mining_future) {
    _stop_mining();
  } else {
    _start_mining();
  }
}

void MiningPanel::_start_mining() {
  // A connected wallet has a running worker loop; without either there is nothing to mine with.
  if (!ctx_.state().wallet_connected.load() || !ctx_.worker_running()) {
    ctx_.log("❌ Connect wallet first.", "ERROR");
    return;
  }
  ctx_.log("⛏️ Starting mining…", "INFO");
  startBtn->setText(QStringLiteral("Stop Mining"));
  startBtn->setChecked(true);

  if (const auto referrer = ctx_.state().referrer.get().onchain_referrer)
    ctx_.log("📝 Referrer locked: " + referrer->to_base58(), "INFO");
  else
    ctx_.log("📝 No referrer set.", "INFO");

  // The counts known so far, 0 for one not made yet.
  const velk::KnownCounts known = velk::known_counts(ctx_.state(), ctx_.state().chain.pubkey());
  _render_miners_label(known.miners.value_or(0), known.referrals.value_or(0));

  try {
    const auto program = ctx_.state().chain.program();
    if (program && ctx_.worker_running()) {
      ctx_.worker()->spawn(velk::_update_miners_and_refs_now(ctx_.flow_env(), program), "Miner count");
      _start_counts_loop(program);
    } else {
      ctx_.log("ℹ️ Program not yet loaded; counts loop will start after connect.", "INFO");
    }
  } catch (const std::exception& e) {
    ctx_.log(std::string("⚠️ Could not start counts loop: ") + e.what(), "ERROR");
  }

  start_time = velk::monotonic_seconds();
  ctx_.state().hashing_start = 0.0;
  ctx_.state().counters.reset();
  ctx_.state().in_flight = false;
  ctx_.state().set_last_submitted_challenge(std::nullopt);
  _hr_last_attempts = 0;
  _hr_last_time = velk::monotonic_seconds();
  _hr_ema = 0.0;

  hashrateTimer->start(velk::HASHRATE_UI_PERIOD);

  const std::uint64_t run = ++_last_run_id;
  ctx_.state().current_run = run;
  mining_future = ctx_.worker()->submit(velk::_mine_loop(ctx_.flow_env(), run));

  emit run_started();
}

void MiningPanel::_stop_mining() {
  if (_stopping_mining) {
    ctx_.log("ℹ️ Stop already in progress…", "DEBUG");
    return;
  }
  _stopping_mining = true;
  ctx_.log("🛑 Initiating mining pause…", "INFO");

  guarded_step(ctx_, [this] {
    startBtn->setText(QStringLiteral("Stopping..."));
    startBtn->setEnabled(false);
  });
  guarded_step(ctx_, [this] { velk::_stop_balance_loop(ctx_.flow_env()); }, "⚠️ stop_balance_loop error: ");
  guarded_step(ctx_, [this] {
    _cancel_on_loop(miner_count_task);
    miner_count_task.reset();
  });
  guarded_step(ctx_, [this] {
    // The run is over before its refresh loop's handle is taken: a loop the
    // set-up starts after this point sees it and ends by itself.
    ctx_.state().current_run = 0;
    if (auto refresh = ctx_.state().take_refresh_future()) refresh->cancel();
  });
  guarded_step(ctx_, [this] {
    try {
      if (mining_future) mining_future->cancel();
    } catch (...) {
    }
    mining_future.reset();
    ctx_.state().in_flight = false;
  });
  guarded_step(ctx_, [this] {
    if (hashrateTimer->isActive()) hashrateTimer->stop();
  });
  guarded_step(ctx_, [this] { _restore_ui(); });
  _stopping_mining = false;
}

void MiningPanel::_cancel_on_loop(std::optional<velk::TaskHandleBase> task) {
  if (!task || !ctx_.worker_running()) return;
  // Requested, not waited for: the task ends on the worker loop by itself.
  try {
    ctx_.worker()->spawn(velk::_cancel_task(std::move(task)), "Cancel");
  } catch (...) {
    // A failure leaves the task to its own end.
  }
}

void MiningPanel::_restore_ui() {
  try {
    emit restore_requested();
  } catch (const std::exception& e) {
    ctx_.log(std::string("⚠️ UI restore after stop failed: ") + e.what(), "ERROR");
  }
}

void MiningPanel::_update_hashrate_ui_tick() { _refresh_stats_ui(); }

void MiningPanel::_refresh_stats_ui() {
  // Cleared first: a request made while this runs queues the next refresh.
  ctx_.state().stats_refresh_pending = false;
  const double now = velk::monotonic_seconds();
  std::uint64_t elapsed = 0;
  if (start_time) {
    // From the press of Start, and again from the moment hashing began.
    const double from = std::max(*start_time, ctx_.state().hashing_start.load());
    elapsed = static_cast<std::uint64_t>(std::max(0.0, std::floor(now - from)));
  }
  const std::uint64_t total = ctx_.state().counters.attempts.load();
  const std::uint64_t fresh = total >= _hr_last_attempts ? total - _hr_last_attempts : 0;
  _hr_ema = velk::hashrate_ema_step(_hr_ema, now - _hr_last_time, fresh);
  _hr_last_time = now;
  _hr_last_attempts = total;

  velk::StatsFigures f;
  f.elapsed_s = elapsed;
  f.rate = static_cast<std::uint64_t>(std::max(0.0, _hr_ema));
  f.found = ctx_.state().counters.found.load();
  f.submitted = ctx_.state().counters.submitted.load();
  f.accepted = ctx_.state().counters.accepted.load();
  f.stale = ctx_.state().counters.stale.load();
  f.failed = ctx_.state().counters.failed.load();
  f.fee_lamports = ctx_.state().counters.fee_lamports.load();
  shareStats->setText(QString::fromStdString(velk::stats_line(f)));
}

void MiningPanel::_on_miner_crashed() {
  if (mining_future) _stop_mining();
}

void MiningPanel::_on_mining_ended_onchain() {
  if (hashrateTimer->isActive()) hashrateTimer->stop();
  // With every control forced on: Start "Mining Ended" and disabled, Connect
  // usable as "Disconnect Wallet".
  ctx_.refresh_controls(true);
}
