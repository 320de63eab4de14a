// The window's side of the counts: the line and the counts loop's handle.
#include <QLabel>

#include "app/window_context.h"
#include "mining/mining_panel.h"

using velk_mining::MiningPanel;
#include "core/flows/counts.h"

void MiningPanel::_start_counts_loop(std::shared_ptr<velk::AnchorProgram> program) {
  if (miner_count_task) {
    // cancel() posts itself to the loop; a finished or dead loop ignores it.
    miner_count_task->cancel();
    miner_count_task.reset();
  }
  if (!ctx_.worker_running()) {
    ctx_.log("⚠️ Event loop not running; will start counts loop after connect.", "WARN");
    return;
  }
  try {
    // Submitted from here, so the handle is known before a Stop can read it.
    miner_count_task = ctx_.worker()->submit(velk::counts_loop(ctx_.flow_env(), std::move(program)));
  } catch (const std::exception& e) {
    ctx_.log(std::string("⚠️ Could not schedule counts loop: ") + e.what(), "ERROR");
  }
}

void MiningPanel::_render_miners_label(std::optional<std::uint64_t> miners,
                                           std::optional<std::uint64_t> referrals) {
  const velk::CountsReport counts =
      velk::render_known_counts(ctx_.state(), ctx_.state().chain.pubkey(), miners, referrals);
  minersLabel->setText(QString::fromStdString(velk::miners_line(counts)));
}
