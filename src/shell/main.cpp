// The program: one Session, one Platform, the main window.
#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QTextStream>
#include <cstdio>
#include <memory>

#include "platform/instance_lock.h"
#include "platform/program_folder.h"
#include "platform/qt_platform.h"
#include "platform/textfile.h"
#include "platform/web_view.h"
#include "reminders/reminders.h"
#include "shell/command_line.h"
#include "shell/first_start.h"
#include "shell/identity.h"
#include "shell/main_window.h"
#include "shell/single_instance.h"
#include "shell/translations.h"

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    if (shell::isCommand(args)) {
        // A command runs without any window; only --pdf needs the web engine, which lays the
        // page out on a screen that shows nothing.
        const bool webEngine = shell::needsWebEngine(args);
        if (webEngine) {
            platform::prepareWebEngineEnvironment();
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        const std::unique_ptr<QCoreApplication> app =
            webEngine ? std::make_unique<QApplication>(argc, argv)
                      : std::make_unique<QCoreApplication>(argc, argv);
        QTextStream out(stdout), err(stderr);
        const platform::ProgramFolder folder =
            platform::chooseProgramFolder(QCoreApplication::applicationDirPath());
        if (folder.installed) {
            // The command takes the folder's lock, which needs the folder.
            try {
                platform::makeUserFolder(folder.path);
            } catch (const platform::FileError&) {
                err << shell::cannotMakeFolderMessage(folder.path) << Qt::endl;
                return shell::kFailed;
            }
        }
        return shell::runCommand(args, folder.path, out, err);
    }
    platform::prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    // Before the first box: even "already running" shows Japanese buttons.
    shell::installQtTranslations();
    shell::installProgramIdentity();
    const QString executableFolder = QCoreApplication::applicationDirPath();
    const platform::ProgramFolder folder = platform::chooseProgramFolder(executableFolder);
    const QString programFolder = folder.path;
    platform::QtDialogs dialogs;
    for (const std::optional<QString>& refusal :
         {shell::folderRefusal(programFolder),
          shell::helperFolderRefusal(platform::helperFolder(executableFolder))}) {
        if (refusal) {
            dialogs.warning(nullptr, *refusal);
            return 1;
        }
    }
    if (folder.installed) {
        try {
            platform::makeUserFolder(programFolder);
        } catch (const platform::FileError&) {
            dialogs.warning(nullptr, shell::cannotMakeFolderMessage(programFolder));
            return 1;
        }
    }
    // Before any file of the program folder is read or written: a second copy would race the
    // first on param.ini, dum.ini and index.html. The lock lives until main() returns, and the
    // system drops it if the program crashes.
    const platform::InstanceLock lock(programFolder);
    // A second start brings the running copy's window forward instead of a box of its own.
    if (!lock.acquired() && lock.heldElsewhere() && shell::showRunningCopy(programFolder)) return 0;
    if (!shell::startAllowed(lock, dialogs)) return 1;
    if (folder.installed) {
        try {
            platform::copyProgramFiles(platform::installedDataFolder(executableFolder),
                                       programFolder);
            // An unpacked folder that the user cannot write to has its p.gif beside the program.
            platform::copyProgramFiles(executableFolder, programFolder);
            shell::prepareFirstStart(programFolder);
        } catch (const std::exception&) {
            // The start goes on: the page shows without its spacer, and without a database
            // the start says that it found none.
        }
    }
    shell::installFontSubstitution();
    platform::QtClock clock;
    platform::Platform p{clock, dialogs, programFolder, [](QWidget* parent, const QString& folder) {
                             return std::make_unique<platform::QtWebView>(parent, folder);
                         }};
    Session session;
    MainWindow form(session, p);
    form.load();
    form.show();
    const shell::ActivationListener secondStarts(programFolder, [&form] { form.bringForward(); });
    // Reminders need the session bus; without one (or without a notification service) the
    // program works as before, and says nothing about it.
    reminders::Reminders reminders(
        session, p, QDBusConnection::sessionBus(),
        [&session] { return reminders::leadMinutes(session.settings.reminderLead); },
        [&form](std::chrono::year_month_day date) { form.showDay(date); }, QStringLiteral("kromo"));
    return app.exec();
}
