#pragma once
// Style sheets shared by the funding dialog, the guide and its topics.
#include <QString>

namespace velk::help {

// Close button box of the guide, the topics and the funding dialog.
inline QString close_box_style() {
  return QStringLiteral(
      "QDialogButtonBox QPushButton { background-color:#333333; color:#FFFFFF; border:1px solid #FF3333; "
      "padding:6px; }"
      "QDialogButtonBox QPushButton:hover { background-color:#FF3333; color:#FFFFFF; }");
}

// Buttons of the fund-wallet topic.
inline QString topic_button_style() {
  return QStringLiteral(
      "QPushButton { background:#333; color:#FFF; border:1px solid #FF3333; padding:6px; }"
      "QPushButton:hover { background:#FF3333; }");
}

}  // namespace velk::help
