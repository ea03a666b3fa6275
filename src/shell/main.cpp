// The program: one Module1, one Platform, the main window.
#include <QApplication>
#include <QDBusConnection>
#include <QTextStream>

#include "platform/instance_lock.h"
#include "platform/qt_platform.h"
#include "reminders/reminders.h"
#include "shell/form1.h"
#include "shell/pdf_command.h"
#include "shell/single_instance.h"
#include "shell/translations.h"

namespace {

// kromo --pdf FILE [--date YYYYMMDD]; the web engine lays the page out on a screen that
// shows nothing.
int pdfMain(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QTextStream out(stdout), err(stderr);
    QString file, date;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--pdf") && i + 1 < args.size())
            file = args[++i];
        else if (args[i] == QStringLiteral("--date") && i + 1 < args.size())
            date = args[++i];
        else
            file.clear(), i = args.size();
    }
    if (file.isEmpty()) {
        err << QStringLiteral("使い方: kromo --pdf FILE [--date YYYYMMDD]") << Qt::endl;
        return 2;
    }
    platform::QtClock clock;
    return shell::pdfCommand(QCoreApplication::applicationDirPath(), file, date, clock.today(), out,
                             err);
}

}  // namespace

int main(int argc, char** argv) {
    platform::prepareWebEngineEnvironment();
    if (argc > 1 && qstrcmp(argv[1], "--pdf") == 0) return pdfMain(argc, argv);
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
    // Reminders need the session bus; without one (or without a notification service) the
    // program works as before, and says nothing about it.
    reminders::Reminders reminders(
        m, p, QDBusConnection::sessionBus(),
        [&m] { return reminders::leadMinutes(m.settings.ntf); },
        [&form](const QString& date) { form.showDay(date); }, QStringLiteral("kromo"));
    return app.exec();
}
