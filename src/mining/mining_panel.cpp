// The mining panel's widgets and the states the window sets on them.
#include "mining/mining_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/repolish.h"
#include "app/window_context.h"
#include "core/flows/counts.h"
#include "core/util/clock.h"

namespace velk_mining {

// The widgets belong to `content`, while the timer belongs to the panel. The button stays disabled
// until the window enables it through set_start_state() or set_start_enabled().
MiningPanel::MiningPanel(velk_app::WindowContext& ctx, QWidget* content, QObject* parent) : QObject(parent), ctx_(ctx) {
  setObjectName(QStringLiteral("miningPanel"));
  startBtn = new QPushButton(QStringLiteral("Start Mining"), content);
  startBtn->setObjectName(QStringLiteral("startBtn"));
  startBtn->setCheckable(true);
  startBtn->setEnabled(false);
  connect(startBtn, &QPushButton::clicked, this, [this] { ctx_.run_guarded([this] { toggle_mining(); }); });

  // The length is passed explicitly, so the conversion does not depend on a terminating zero.
  minersLabel = new QLabel(QString::fromUtf8(velk::MINERS_LINE_UNKNOWN.data(), int(velk::MINERS_LINE_UNKNOWN.size())),
                           content);
  minersLabel->setObjectName(QStringLiteral("minersLabel"));
  shareStats = new QLabel(QString::fromUtf8("\u26CF\uFE0F Elapsed: 0s | Hashrate: 0 H/s | Found: 0 | Submitted: 0 | "
                                            "Accepted: 0 | Stale: 0 | Failed: 0"),
                          content);
  shareStats->setObjectName(QStringLiteral("shareStats"));
  // Long lines wrap at their separators rather than widen the window's content.
  for (QLabel* l : {minersLabel, shareStats}) l->setWordWrap(true);

  // The statistics line's timer; started by mining.
  hashrateTimer = new QTimer(this);
  hashrateTimer->setObjectName(QStringLiteral("hashrateTimer"));
  connect(hashrateTimer, &QTimer::timeout, this, [this] { ctx_.run_guarded([this] { _update_hashrate_ui_tick(); }); });
  // _refresh_stats_ui() measures its interval from this value; left at 0.0, the first interval
  // would reach back to the clock's own zero.
  _hr_last_time = velk::monotonic_seconds();

  ctx_.add_menu_entry(velk_app::WindowMenu::Settings, QString::fromUtf8("Mining Threads\u2026"),
                      QStringLiteral("act_mining_threads"), [this] { show_mining_threads_dialog(); });
}

void MiningPanel::add_controls(QHBoxLayout* row) { row->addWidget(startBtn); }

void MiningPanel::add_lines(QVBoxLayout* layout) {
  layout->addWidget(minersLabel);
  layout->addWidget(shareStats);
}

// Leaves the checked state as it is, unlike show_mining_ended(), which also clears it.
void MiningPanel::set_start_state(bool enabled, const QString& text) {
  startBtn->setText(text);
  startBtn->setEnabled(enabled);
  velk_app::repolish(startBtn);
}

void MiningPanel::set_start_enabled(bool on) { startBtn->setEnabled(on); }

void MiningPanel::show_mining_ended() {
  startBtn->setText(QStringLiteral("Mining Ended"));
  startBtn->setEnabled(false);
  startBtn->setChecked(false);
  // Drops any style set on the button itself, so that only inherited style sheets apply to the
  // ended look.
  startBtn->setStyleSheet(QString());
  velk_app::repolish(startBtn);
}

void MiningPanel::show_miners_line(const QString& text) { minersLabel->setText(text); }

// While the timer runs, its next tick overwrites this text with the current counters.
void MiningPanel::show_stats_line(const QString& text) { shareStats->setText(text); }

// Stops only the display's updates; the run and its counters go on untouched.
void MiningPanel::stop_stats_timer() {
  if (hashrateTimer->isActive()) hashrateTimer->stop();
}

// Nothing is cancelled here: shutting the task down passes to the caller. The handle is copied to
// its base type before the member is cleared, so a second call returns nullopt and a later
// _stop_mining() finds no counts task to cancel.
std::optional<velk::TaskHandleBase> MiningPanel::take_counts_task() {
  std::optional<velk::TaskHandleBase> t;
  if (miner_count_task) t = *miner_count_task;
  miner_count_task.reset();
  return t;
}

}  // namespace velk_mining
