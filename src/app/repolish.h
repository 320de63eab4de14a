#pragma once
#include <QStyle>
#include <QWidget>

namespace velk_app {

// Removes the widget's style, applies it again and schedules a repaint: a
// changed checked or enabled state then shows in its style sheet's look.
inline void repolish(QWidget* w) {
  if (!w) return;
  w->style()->unpolish(w);
  w->style()->polish(w);
  w->update();
}

}  // namespace velk_app
