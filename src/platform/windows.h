// Helpers for the program's secondary windows.
#pragma once

class QWidget;

namespace platform {

// Keeps `window` above `owner` without making it a Qt child: the owner is disabled while the
// window is open, and a child would be disabled with it.
void keepAbove(QWidget* window, QWidget* owner);

}  // namespace platform
