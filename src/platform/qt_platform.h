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
    void warning(QWidget* parent, const QString& text) override;
    bool ask(QWidget* parent, const QString& text) override;
    std::optional<int> chooseColor(QWidget* parent, int initial) override;
    std::optional<QString> openFile(QWidget* parent, const QString& startFile,
                                    const QString& filter) override;
    std::optional<QString> askPassword(QWidget* parent, const QString& text) override;
    bool choosePrinter(QWidget* parent, QPrinter& printer) override;
    std::optional<QString> saveFile(QWidget* parent, const QString& startFile,
                                    const QString& filter) override;
};

// "description|pattern" as a QFileDialog name filter, "description (pattern)".
QString qtFileFilter(const QString& filter);

// The page of the schedule view, on the time scale of addTimeScale. It loads only the address the
// program itself asked for (expect), once, and only index.html in the program folder. A click on a
// link to that file (any query) is handed to `clicked` instead of being loaded; every other
// navigation, a refresh, a redirect, a form, a frame, a link elsewhere, is refused.
class SafePage : public QWebEnginePage {
  public:
    SafePage(const QString& programFolder, QObject* parent);
    static bool isAllowed(const QUrl& url, const QString& programFolder);
    void expect(const QUrl& url) { expected_ = url; }
    std::function<void(const QUrl& url)> clicked;

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

  private:
    QString programFolder_;
    QUrl expected_;
};

// JavaScript, plugins and remote access off for the page's settings.
void lockDown(QWebEnginePage* page);

// What the page's file does not say but the view shows, for every page loaded from now on:
// all days on one time scale (equal half-hour columns, the hours of every day at the same x),
// titles cut short with an ellipsis in their cell and shown whole as its tooltip on the
// screen, wrapped inside it on paper. The page's file is not touched. SafePage adds it, so
// the screen, a print and a PDF all show it.
void addTimeScale(QWebEnginePage* page);

class QtWebView : public WebView {
  public:
    QtWebView(QWidget* parent, const QString& programFolder);
    QWidget* widget() override;
    void navigate(const QString& localPath, Scroll scroll) override;
    void warmUp() override;
    // The view, with its page.
    QWebEngineView* view();

  private:
    // The page is made at its first use: making it starts the web engine, which a start lets
    // run beside its own work (warmUp).
    SafePage* page();
    // Whether a page of the program is shown (or being loaded), not the blank one of warmUp.
    bool showsPage() const;
    // By value: the address may be waiting_, which it clears.
    void load(QUrl url);
    // Replaces the script that marks today's heading by one for the key `today` gives now.
    void markToday();

    QWebEngineView* view_;
    QString programFolder_;
    SafePage* page_ = nullptr;
    QUrl waiting_;  // the page that waits for the old one to scroll to its top
    // The bytes of the page last asked for, and the day it was asked on (today's mark).
    QByteArray shownDigest_;
    QString shownDay_;
    bool rendererGone_ = false;
};

// Whether Chromium's sandbox must be turned off for a process of effective user `euid`: only
// for root (0), which Chromium refuses to run sandboxed; every other user keeps it.
bool sandboxMustBeOff(unsigned euid);

// Must run before the QApplication exists: sets QTWEBENGINE_DISABLE_SANDBOX=1 when
// sandboxMustBeOff holds for this process, and touches nothing otherwise.
void prepareWebEngineEnvironment();

}  // namespace platform
