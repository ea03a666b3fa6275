// The program: one Session, one Platform, the main window.
#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "display_settings/ical_buttons.h"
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
#include "shell/pdf_command.h"
#include "shell/single_instance.h"
#include "shell/translations.h"

namespace {

// Runs the command in `args`; returns its exit code.
int runCommandLine(int& argc, char** argv, const QStringList& args) {
    // A command runs without any window; only --pdf needs the web engine, which lays the
    // page out on a screen that shows nothing.
    const bool webEngine = shell::needsWebEngine(args);
    if (webEngine) {
        shell::quietEngineMessages();
        platform::prepareWebEngineEnvironment();
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const std::unique_ptr<QCoreApplication> app =
        webEngine ? std::make_unique<QApplication>(argc, argv)
                  : std::make_unique<QCoreApplication>(argc, argv);
    QTextStream out(stdout), err(stderr);
    const platform::ProgramFolder folder =
        platform::chooseProgramFolder(QCoreApplication::applicationDirPath());
    if (folder.installed) {
        // The command takes the folder's lock, which needs the folder.
        if (const common::Status made = platform::makeUserFolder(folder.path); !made.isOk()) {
            err << made.message() << Qt::endl;
            return shell::kFailed;
        }
    }
    return shell::runCommand(args, folder.path, out, err);
}

// Whether the start may use the program folder: one it cannot work in is refused with a box, and
// an installed program's user folder is made first.
bool folderUsable(const platform::ProgramFolder& folder, const QString& executableFolder,
                  platform::QtDialogs& dialogs) {
    for (const std::optional<QString>& refusal :
         {shell::folderRefusal(folder.path),
          shell::helperFolderRefusal(platform::helperFolder(executableFolder))}) {
        if (refusal) {
            dialogs.warning(nullptr, *refusal);
            return false;
        }
    }
    if (folder.installed) {
        if (const common::Status made = platform::makeUserFolder(folder.path); !made.isOk()) {
            dialogs.showFailure(nullptr, made);
            return false;
        }
    }
    return true;
}

// Gives an installed program's user folder the files a start needs.
void prepareUserFolder(const QString& executableFolder, const QString& programFolder) {
    // Each step needs the one before it; a failure ends them and the start goes on: the page
    // shows without its spacer, and without a database the start says that it found none.
    // An unpacked folder that the user cannot write to has its p.gif beside the program.
    if (platform::copyProgramFiles(platform::installedDataFolder(executableFolder), programFolder)
            .isOk() &&
        platform::copyProgramFiles(executableFolder, programFolder).isOk())
        (void)shell::prepareFirstStart(programFolder);
}

}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    if (shell::isCommand(args)) return runCommandLine(argc, argv, args);
    platform::prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    // Before the first box: even "already running" shows Japanese buttons.
    shell::installQtTranslations();
    shell::installProgramIdentity();
    const QString executableFolder = QCoreApplication::applicationDirPath();
    const platform::ProgramFolder folder = platform::chooseProgramFolder(executableFolder);
    const QString programFolder = folder.path;
    platform::QtDialogs dialogs;
    if (!folderUsable(folder, executableFolder, dialogs)) return 1;
    // Before any file of the program folder is read or written: a second copy would race the
    // first on param.ini, dum.ini and index.html. The lock lives until main() returns, and the
    // system drops it if the program crashes.
    const platform::InstanceLock lock(programFolder);
    // A second start brings the running copy's window forward instead of a box of its own; a
    // file it was given to open is offered there.
    const std::optional<QString> file = shell::fileToOpen(QCoreApplication::arguments().mid(1));
    if (!lock.acquired() && lock.heldElsewhere() &&
        (file ? shell::openInRunningCopy(programFolder, *file)
              : shell::showRunningCopy(programFolder)))
        return 0;
    if (!shell::startAllowed(lock, dialogs)) return 1;
    if (folder.installed) prepareUserFolder(executableFolder, programFolder);
    shell::installFontSubstitution();
    platform::QtClock clock;
    platform::Platform p{clock, dialogs, programFolder, [](QWidget* parent, const QString& folder) {
                             return std::make_unique<platform::QtWebView>(parent, folder);
                         }};
    Session session;
    MainWindow form(session, p);
    form.load();
    form.show();
    const auto offer = [&session, &p, &form](const QString& opened) {
        display_settings::offerImport(session, p, &form, opened);
    };
    const shell::ActivationListener secondStarts(
        programFolder, [&form] { form.bringForward(); }, offer);
    // A file this start was given is offered once the window stands.
    if (file) QTimer::singleShot(0, &form, [offer, opened = *file] { offer(opened); });
    // Reminders need the session bus; without one (or without a notification service) the
    // program works as before, and says nothing about it.
    reminders::Reminders reminders(
        session, p, QDBusConnection::sessionBus(),
        [&session] { return reminders::leadMinutes(session.settings.reminderLead); },
        [&form](std::chrono::year_month_day date) { form.showDay(date); }, QStringLiteral("kromo"));
    return app.exec();
}
