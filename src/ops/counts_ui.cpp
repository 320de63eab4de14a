// The window's side of the counts: the line and the counts loop's handle.
#include <QLabel>

#include "app/main_window.h"
#include "core/flows/counts.h"

void SolanaVelkMiner::_start_counts_loop(std::shared_ptr<velk::AnchorProgram> program) {
  if (miner_count_task) {
    // cancel() posts itself to the loop; a finished or dead loop ignores it.
    miner_count_task->cancel();
    miner_count_task.reset();
  }
  if (!loop || !loop->running()) {
    log("⚠️ Event loop not running; will start counts loop after connect.", "WARN");
    return;
  }
  try {
    // Submitted from here, so the handle is known before a Stop can read it.
    miner_count_task = loop->submit(velk::counts_loop(flow_env(), std::move(program)));
  } catch (const std::exception& e) {
    log(std::string("⚠️ Could not schedule counts loop: ") + e.what(), "ERROR");
  }
}

void SolanaVelkMiner::_render_miners_label(std::optional<std::uint64_t> miners,
                                           std::optional<std::uint64_t> referrals) {
  const std::string line = velk::render_known_counts(*app, pubkey(), miners, referrals);
  set_label_text(minersLabel, QString::fromStdString(line));
}
