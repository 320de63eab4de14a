// Settings > Mining Threads…: how many threads hash from the next mining start.
#include <QInputDialog>

#include "app/main_window.h"
#include "core/config/config.h"
#include "core/config/settings.h"

void SolanaVelkMiner::show_mining_threads_dialog() {
  const int cores = velk::logical_cores();
  QInputDialog dialog(this);
  dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
  dialog.setWindowTitle(QStringLiteral("Mining Threads"));
  dialog.setInputMode(QInputDialog::IntInput);
  // Set before the value so that the value is clamped to it: with 8 cores, a current setting of 16
  // is shown as 8.
  dialog.setIntRange(1, cores);
  dialog.setIntValue(app->mining_threads.load());
  dialog.setLabelText(QStringLiteral("Threads that hash while mining (1 to %1). More threads find more "
                                     "solutions and use more of the CPU; the change applies from the next "
                                     "Start Mining.")
                          .arg(cores));
  if (dialog.exec() != QDialog::Accepted) return;
  const int n = dialog.intValue();
  // Takes effect in memory before the save, so a failed save still leaves the new count for this
  // session; both the error and the confirmation are then logged.
  app->mining_threads = n;
  try {
    // Loads the stored settings first so that saving changes only the thread count and writes the
    // other fields back as loaded.
    velk::Settings s = velk::load_settings();
    s.mining_threads = n;
    velk::save_settings(s);
  } catch (const std::exception& e) {
    log(QStringLiteral("❌ Could not save settings: ") + QString::fromUtf8(e.what()), QStringLiteral("ERROR"));
  }
  log(QStringLiteral("⚙️ Mining threads set to %1 (from the next mining start)").arg(n), QStringLiteral("INFO"));
}
