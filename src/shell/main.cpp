// The program: one Module1, one Platform, the main window.
#include <QApplication>

#include "platform/qt_platform.h"
#include "shell/form1.h"

int main(int argc, char** argv) {
    platform::prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    shell::installFontSubstitution();
    platform::QtClock clock;
    platform::QtDialogs dialogs;
    platform::Platform p{clock, dialogs, QCoreApplication::applicationDirPath(),
                         [](QWidget* parent, const QString& folder) {
                             return std::make_unique<platform::QtWebView>(parent, folder);
                         }};
    Module1 m;
    Form1 form(m, p);
    form.Form_Load();
    form.show();
    return app.exec();
}
