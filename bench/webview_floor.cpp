// The floor the toolkit sets for a start: a bare QWebEngineView that loads index.html from
// its own folder and ends when the page has loaded.
#include <QApplication>
#include <QUrl>
#include <QWebEngineView>
#include <cstdio>

#include "platform/qt_platform.h"

int main(int argc, char** argv) {
    platform::prepareWebEngineEnvironment();
    QApplication app(argc, argv);
    QWebEngineView view;
    view.resize(625, 395);
    QObject::connect(&view, &QWebEngineView::loadFinished, &app, [](bool ok) {
        std::printf("loaded %d\n", ok ? 1 : 0);
        QCoreApplication::exit(ok ? 0 : 1);
    });
    view.setUrl(QUrl::fromLocalFile(QCoreApplication::applicationDirPath() +
                                    QStringLiteral("/index.html")));
    view.show();
    return app.exec();
}
