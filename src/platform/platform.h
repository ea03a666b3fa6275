// The seams to the outside world: clock, program folder, message boxes and dialogs, the web
// view. Production uses Qt (qt_platform.h); tests hand in fakes that record and answer.
#pragma once

#include <QDate>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "common/status.h"

class QPrinter;
class QWidget;

namespace platform {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual QDate today() const = 0;
    // Time of day in whole seconds since midnight.
    virtual int secondsSinceMidnight() const = 0;
};

// Every box is titled "メッセージ".
class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // A box with one OK button.
    virtual void message(QWidget* parent, const QString& text) = 0;
    // The same box for what failed or was refused, with the warning icon instead of the
    // information one; a seam that tells them apart no further shows it as a message.
    virtual void warning(QWidget* parent, const QString& text) { message(parent, text); }
    // The words of a failure in a warning box; nothing for an ok status.
    void showFailure(QWidget* parent, const common::Status& status) {
        if (!status.isOk()) warning(parent, status.message());
    }
    // Each notice in its box, in order.
    void tell(QWidget* parent, const common::Notices& notices) {
        for (const common::Notice& n : notices) {
            if (n.box == common::Notice::Box::Warning)
                warning(parent, n.text);
            else
                message(parent, n.text);
        }
    }
    // A box with Yes and No; true only for Yes.
    virtual bool ask(QWidget* parent, const QString& text) = 0;
    // The colour dialog starting at `initial` (a colour value, red + 256 green + 65536 blue);
    // the chosen colour value, or nothing when the user cancelled.
    virtual std::optional<int> chooseColor(QWidget* parent, int initial) = 0;
    // The file-open dialog; `filter` is in the form "description|pattern". The chosen full
    // path, or nothing when the user cancelled.
    virtual std::optional<QString> openFile(QWidget* parent, const QString& startFile,
                                            const QString& filter) = 0;
    // A small box asking for a password with `text` above a field that shows no characters;
    // the typed password, or nothing when the user cancelled (all that a seam without one
    // does).
    virtual std::optional<QString> askPassword(QWidget* /*parent*/, const QString& /*text*/) {
        return std::nullopt;
    }
    // The print dialog for `printer` (a printer, or a PDF file); true when the user chose to
    // print, `printer` then set as chosen. A Dialogs that offers no printing answers false.
    virtual bool choosePrinter(QWidget* parent, QPrinter& printer);
    // The file-save dialog, which asks before a file is replaced; the same filter form. The
    // chosen full path, or nothing when the user cancelled (all that a seam without one does).
    virtual std::optional<QString> saveFile(QWidget* /*parent*/, const QString& /*startFile*/,
                                            const QString& /*filter*/) {
        return std::nullopt;
    }
};

// The words shown under a day's heading, by its DateKey; empty for none.
using DayNote = std::function<QString(const QString& dateKey)>;

// Where a page the web view loads anew stands: at its top, or where the user had scrolled
// the page it replaces.
enum class Scroll { Top, Keep };

// The main window's web view. It loads only what navigate asks for; a link the user clicks is
// not loaded but reported by linkClicked with its full address, query included, and the page
// shown stays as it is. documentComplete is raised with the full address of every document it
// finishes loading.
class WebView {
  public:
    virtual ~WebView() = default;
    virtual QWidget* widget() = 0;
    virtual void navigate(const QString& localPath, Scroll scroll) = 0;
    // Starts what the first page will need (for a web engine, the engine and a renderer
    // process) while the caller does its own work before asking for that page; nothing is
    // shown and documentComplete is not raised for it. A view with nothing to start does
    // nothing.
    virtual void warmUp() {}
    std::function<void(const QString& url)> documentComplete;
    std::function<void(const QString& url)> linkClicked;
    // The DateKey of today, read at every load: the view marks that day's heading. Unset, or
    // an empty key, marks no day.
    std::function<QString()> today;
    // The words the view shows under a day's heading (its 六曜), by DateKey, read at every load;
    // the page's file keeps its own text. Unset, or an empty text for a day, shows none.
    DayNote dayNote;
};

struct Platform {
    Clock& clock;
    Dialogs& dialogs;
    // The folder that holds the program (param.ini, dum.ini, index.html, p.gif, data.mdb).
    QString programFolder;
    // Builds pageView for the main window; the window keeps the result in `webView`.
    std::function<std::unique_ptr<WebView>(QWidget* parent, const QString& programFolder)>
        makeWebView;
    WebView* webView = nullptr;

    QString file(const QString& name) const { return programFolder + QLatin1Char('/') + name; }
};

}  // namespace platform
