// The program: one Module1, one Platform, the main window.
#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "platform/instance_lock.h"
#include "platform/qt_platform.h"
#include "shell/command_line.h"
#include "shell/form1.h"
#include "shell/single_instance.h"
#include "shell/translations.h"

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    if (shell::isCommand(args)) {
        // A command runs without any window: no web engine, no display needed.
        QCoreApplication app(argc, argv);
        QTextStream out(stdout), err(stderr);
        return shell::runCommand(args, QCoreApplication::applicationDirPath(), out, err);
    }
    platform::prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    // Before the first box: even "already running" shows Japanese buttons.
    shell::installQtTranslations();
    const QString programFolder = QCoreApplication::applicationDirPath();
    platform::QtDialogs dialogs;
    if (const std::optional<QString> refusal = shell::folderRefusal(programFolder)) {
        dialogs.message(nullptr, *refusal);
        return 1;
    }
    // Before any file of the program folder is read or written: a second copy would race the
    // first on param.ini, dum.ini and index.html. The lock lives until main() returns, and the
    // system drops it if the program crashes.
    const platform::InstanceLock lock(programFolder);
    if (!shell::startAllowed(lock, dialogs)) return 1;
    shell::installFontSubstitution();
    platform::QtClock clock;
    platform::Platform p{clock, dialogs, programFolder, [](QWidget* parent, const QString& folder) {
                             return std::make_unique<platform::QtWebView>(parent, folder);
                         }};
    Module1 m;
    Form1 form(m, p);
    form.Form_Load();
    form.show();
    return app.exec();
}
