#pragma once
// Mining control and statistics: the start button, the counts line, the
// statistics line with its timer, and Settings > Mining Threads….
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "core/worker/worker_loop.h"

class QLabel;
class QHBoxLayout;
class QPushButton;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace velk {
class AnchorProgram;
}
namespace velk_app {
class WindowContext;
}

namespace velk_mining {

class MiningPanel : public QObject {
  Q_OBJECT

 public:
  // Widgets are made in `content` (objectNames as their names below, the
  // timer "hashrateTimer"); the Settings entry is added through `ctx`.
  MiningPanel(velk_app::WindowContext& ctx, QWidget* content, QObject* parent);
  void add_controls(QHBoxLayout* row);   // the start button
  void add_lines(QVBoxLayout* layout);   // the counts and statistics lines

  // ---- what the window sets ----
  void set_start_state(bool enabled, const QString& text);
  void set_start_enabled(bool on);
  // The end-of-mining look: "Mining Ended", disabled and unchecked.
  void show_mining_ended();
  void show_miners_line(const QString& text);
  void show_stats_line(const QString& text);
  void stop_stats_timer();
  // The counts task, handed over to be shut down (the panel forgets it).
  std::optional<velk::TaskHandleBase> take_counts_task();

  // ---- the run ----
  // A run is set: its search may have ended by itself at the end of mining.
  bool run_set() const { return mining_future.has_value(); }
  // A run's search is still going.
  bool running() const { return mining_future && !mining_future->done(); }
  std::optional<velk::TaskHandle<void>> run() const { return mining_future; }
  // Treats `task` as the current run (a run made elsewhere, or none).
  void set_run(std::optional<velk::TaskHandle<void>> task) { mining_future = std::move(task); }
  std::optional<velk::TaskHandle<void>> counts_task() const { return miner_count_task; }
  std::uint64_t last_run_id() const { return _last_run_id; }
  bool stopping() const { return _stopping_mining; }
  std::optional<double> started_at() const { return start_time; }
  double hashrate_sampled_at() const { return _hr_last_time; }

  // ---- handlers ----
  void toggle_mining();
  void _update_hashrate_ui_tick();
  void _refresh_stats_ui();
  void _start_mining();
  void _stop_mining();
  void _cancel_on_loop(std::optional<velk::TaskHandleBase> task);
  void _restore_ui();
  // The search crashed (posted by the search): stop when a run is still set.
  void _on_miner_crashed();
  // The end of mining on-chain (posted by the refresh loop).
  void _on_mining_ended_onchain();
  void show_mining_threads_dialog();
  void _start_counts_loop(std::shared_ptr<velk::AnchorProgram> program);
  void _render_miners_label(std::optional<std::uint64_t> miners, std::optional<std::uint64_t> referrals);

 signals:
  // The run is submitted: Connect greyed for as long as it lasts.
  void run_started();
  // The stop procedure's restore of every control.
  void restore_requested();

 private:
  velk_app::WindowContext& ctx_;
  QPushButton* startBtn = nullptr;
  QLabel* minersLabel = nullptr;
  QLabel* shareStats = nullptr;
  QTimer* hashrateTimer = nullptr;
  std::optional<velk::TaskHandle<void>> mining_future;     // GUI thread only
  std::optional<velk::TaskHandle<void>> miner_count_task;  // GUI thread only
  bool _stopping_mining = false;
  std::uint64_t _last_run_id = 0;  // the id of the latest run (app->current_run while it is active)
  std::optional<double> start_time;  // monotonic seconds
  std::uint64_t _hr_last_attempts = 0;
  double _hr_last_time = 0.0;  // monotonic seconds
  double _hr_ema = 0.0;
};

}  // namespace velk_mining
