// A QWebEngineView locked down to the program folder's index.html: the web view of the seams.
// Only the window that shows the schedule, the print and their tests link it.
#pragma once

#include <QUrl>
#include <QWebEnginePage>
#include <functional>

#include "platform/platform.h"

class QWebEngineView;

namespace platform {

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
// screen, wrapped inside it on paper, and the weekdays of the day headings in Japanese
// （月）. The page's file is not touched. SafePage adds it, so the screen, a print and a PDF all
// show it.
void addTimeScale(QWebEnginePage* page);

// Replaces the script that shows, under each day heading of `pageText` loaded into `page`
// from now on, the words `note` gives for its DateKey (the page's file is not touched). A
// page without such words, or an unset `note`, gets no script. Returns the words put in, one
// "key=words" a line in the order of the page, so that a caller can tell whether they changed.
QString addDayNotes(QWebEnginePage* page, const QByteArray& pageText, const DayNote& note);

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
    // Replaces the script that marks today's heading, for the key `today` gives now, and names
    // the holidays of the page last asked for in their headings' tooltips.
    void markToday();

    QWebEngineView* view_;
    QString programFolder_;
    SafePage* page_ = nullptr;
    QUrl waiting_;  // the page that waits for the old one to scroll to its top
    // The bytes of the page last asked for, and the day it was asked on (today's mark).
    QByteArray shownDigest_;
    QString shownDay_;
    QByteArray holidayNames_;  // the JSON of the holidays the page's headings show
    QString shownNotes_;       // what addDayNotes put in for it
    bool rendererGone_ = false;
};

}  // namespace platform
