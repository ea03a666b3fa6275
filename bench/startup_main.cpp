// The whole program, started as a user starts it, that ends itself when the first page has
// loaded: the time to that moment is what the user waits for at every start.
#include <QApplication>
#include <QWebEngineView>
#include <cstdio>

#include "platform/qt_platform.h"
#include "platform/web_view.h"
#include "shell/main_window.h"

int main(int argc, char** argv) {
    platform::prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    shell::installFontSubstitution();
    platform::QtClock clock;
    platform::QtDialogs dialogs;
    platform::Platform p{clock, dialogs, QCoreApplication::applicationDirPath(),
                         [](QWidget* parent, const QString& folder) {
                             auto v = std::make_unique<platform::QtWebView>(parent, folder);
                             // The blank document that starts the renderer early is not
                             // the page.
                             auto* view = static_cast<QWebEngineView*>(v->widget());
                             QObject::connect(view, &QWebEngineView::loadFinished, qApp,
                                              [view](bool ok) {
                                                  if (!view->url().isLocalFile()) return;
                                                  std::printf("loaded %d\n", ok ? 1 : 0);
                                                  QCoreApplication::exit(ok ? 0 : 1);
                                              });
                             return v;
                         }};
    Session m;
    MainWindow form(m, p);
    form.load();
    form.show();
    return app.exec();
}
