// Window-system ties between the program's windows.
#include "platform/windows.h"

#include <QWidget>
#include <QWindow>

namespace platform {

void keepAbove(QWidget* window, QWidget* owner) {
    if (!owner || !owner->windowHandle()) return;
    window->winId();  // makes the native window the tie needs
    window->windowHandle()->setTransientParent(owner->windowHandle());
}

}  // namespace platform
