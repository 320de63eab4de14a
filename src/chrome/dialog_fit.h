#pragma once
// Dialogs open within the available area of their screen: one taller or wider
// than the area is cut to it when it is shown (its content scrolls or gives
// way), and Qt then places it over its parent inside the area.
class QObject;

namespace velk_chrome {

// Watches every dialog of the application for as long as `owner` lives.
void keep_dialogs_on_screen(QObject* owner);

}  // namespace velk_chrome
