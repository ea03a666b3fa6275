// The program's icon and desktop entry name for the window system.
#include "shell/identity.h"

#include <QApplication>
#include <QFile>

namespace shell {

QIcon programIcon() {
    QIcon builtIn;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString file = QStringLiteral(":/icons/%1x%1/kromo.png").arg(size);
        if (QFile::exists(file)) builtIn.addFile(file, QSize(size, size));
    }
    return QIcon::fromTheme(QStringLiteral("kromo"), builtIn);
}

void installProgramIdentity() {
    QApplication::setWindowIcon(programIcon());
    // The window manager and the task bar find the entry's name and icon by this.
    QGuiApplication::setDesktopFileName(QStringLiteral("kromo"));
}

}  // namespace shell
