// Settings > Mining Threads…: how many threads hash from the next mining start.
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QSpinBox>

#include "app/window_context.h"
#include "mining/mining_panel.h"

using velk_mining::MiningPanel;
#include "core/config/config.h"
#include "core/config/settings.h"

namespace {

// The dialog as wide as its text needs once wrapped, not as wide as the text
// on one line; the spin box keeps its own width.
void fit_to_content(QInputDialog& dialog) {
  if (auto* label = dialog.findChild<QLabel*>()) {
    label->setWordWrap(true);
    // About 60 characters a line: a paragraph's measure.
    label->setMinimumWidth(label->fontMetrics().averageCharWidth() * 60);
  }
  if (auto* spin = dialog.findChild<QSpinBox*>()) {
    spin->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (QLayout* layout = dialog.layout()) layout->setAlignment(spin, Qt::AlignLeft);
  }
  dialog.adjustSize();
}

}  // namespace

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
  fit_to_content(dialog);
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
