#pragma once
// Small pieces shared by the wallet dialogs.
#include <QString>

#include <exception>
#include <string>

class QDialog;
class QLineEdit;
class QWidget;

namespace velk_wallet {

// Title, the window's style sheet and no context-help button: how every
// wallet dialog starts.
void prepare_dialog(QDialog* dialog, const QString& title, const QWidget* styled_like);

// Makes `edit` at least as wide as its placeholder needs to show whole (in the
// font and padding its style sheet gives it).
void show_placeholder_whole(QLineEdit* edit);

// A failure's own text for log lines and boxes.
QString error_text(const std::exception& e);

inline QString qs(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace velk_wallet
