// Settings > Mining Threads…: how many threads hash from the next mining start.
#include <QInputDialog>

#include "app/window_context.h"
#include "mining/mining_panel.h"

using velk_mining::MiningPanel;
#include "core/config/config.h"
#include "core/config/settings.h"

void MiningPanel::show_mining_threads_dialog() {
  const int cores = velk::logical_cores();
  QInputDialog dialog(ctx_.window_widget());
  dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
  dialog.setWindowTitle(QStringLiteral("Mining Threads"));
  dialog.setInputMode(QInputDialog::IntInput);
  dialog.setIntRange(1, cores);
  dialog.setIntValue(ctx_.state().mining_threads.load());
  dialog.setLabelText(QStringLiteral("Threads that hash while mining (1 to %1). More threads find more "
                                     "solutions and use more of the CPU; the change applies from the next "
                                     "Start Mining.")
                          .arg(cores));
  if (dialog.exec() != QDialog::Accepted) return;
  const int n = dialog.intValue();
  ctx_.state().mining_threads = n;
  try {
    velk::Settings s = velk::load_settings();
    s.mining_threads = n;
    velk::save_settings(s);
  } catch (const std::exception& e) {
    ctx_.log(QStringLiteral("❌ Could not save settings: ") + QString::fromUtf8(e.what()), QStringLiteral("ERROR"));
  }
  ctx_.log(QStringLiteral("⚙️ Mining threads set to %1 (from the next mining start)").arg(n), QStringLiteral("INFO"));
}
