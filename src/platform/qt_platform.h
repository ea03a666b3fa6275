// The production side of the seams: the system clock, Qt's message boxes and dialogs, and a
// QWebEngineView locked down to the program folder's index.html.
#pragma once

#include <QUrl>
#include <QWebEnginePage>

#include "platform/platform.h"

class QWebEngineView;

namespace platform {

class QtClock : public Clock {
  public:
    QDate today() const override;
    int secondsSinceMidnight() const override;
};

class QtDialogs : public Dialogs {
  public:
    void message(QWidget* parent, const QString& text) override;
    bool ask(QWidget* parent, const QString& text) override;
    std::optional<int> chooseColor(QWidget* parent, int initial) override;
    std::optional<QString> openFile(QWidget* parent, const QString& startFile,
                                    const QString& filter) override;
    bool choosePrinter(QWidget* parent, QPrinter& printer) override;
};

// "description|pattern" as a QFileDialog name filter, "description (pattern)".
QString qtFileFilter(const QString& filter);

// The page of the schedule view: it allows navigation only to index.html in the program
// folder (any query), and refuses every other address.
class SafePage : public QWebEnginePage {
  public:
    SafePage(const QString& programFolder, QObject* parent);
    static bool isAllowed(const QUrl& url, const QString& programFolder);

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

  private:
    QString programFolder_;
};

// JavaScript, plugins and remote access off for the page's settings.
void lockDown(QWebEnginePage* page);

class QtWebView : public WebView {
  public:
    QtWebView(QWidget* parent, const QString& programFolder);
    QWidget* widget() override;
    void navigate(const QString& localPath) override;
    QWebEngineView* view() const { return view_; }

  private:
    QWebEngineView* view_;
};

// Whether Chromium's sandbox must be turned off for a process of effective user `euid`: only
// for root (0), which Chromium refuses to run sandboxed; every other user keeps it.
bool sandboxMustBeOff(unsigned euid);

// Must run before the QApplication exists: sets QTWEBENGINE_DISABLE_SANDBOX=1 when
// sandboxMustBeOff holds for this process, and touches nothing otherwise.
void prepareWebEngineEnvironment();

}  // namespace platform
