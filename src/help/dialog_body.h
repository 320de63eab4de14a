#pragma once
// The content of a help dialog above its buttons, in a scroll area: a dialog
// kept to its opening size (or cut to a low screen) scrolls its content
// instead of growing past the screen with its buttons.
class QBoxLayout;
class QDialog;
class QScrollArea;
class QVBoxLayout;

namespace velk::help {

// Adds the scroll area to `dialog_layout` and returns the layout to fill.
QVBoxLayout* scrolling_body(QDialog* dialog, QBoxLayout* dialog_layout);

// The scroll area that holds a dialog's body, or null.
QScrollArea* body_scroll(const QDialog* dialog);

}  // namespace velk::help
