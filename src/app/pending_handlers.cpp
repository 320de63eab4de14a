// Handlers whose behaviour lives in another subsystem's folder and is not
// built yet. Each owner deletes its placeholder here when adding the real one.
#include <QMouseEvent>

#include "app/main_window.h"

