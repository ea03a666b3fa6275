// Printing the schedule page: to a printer, or to a PDF file, on paper of the user's choice.
#pragma once

#include <QByteArray>
#include <QPageLayout>
#include <QPageRanges>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "common/status.h"
#include "common/types.h"
#include "platform/platform.h"
#include "settings/param_keys.h"
#include "store/database.h"

class QPrinter;
class QTemporaryDir;
class QWebEnginePage;
class QWebEngineView;

namespace print {

// The page text with a style for paper put in front: a day block is not cut across two
// sheets where it fits on one. The screen page (index.html) is left as it is.
QByteArray printText(const QByteArray& pageText);

// The page text of the period from `first` as `s` lays it out (view::pageText), read from `db`
// for printing, the months it lacks built first; index.html is left alone. A refused query fails
// (Database) in the words store::messageFor gives its kind.
common::Result<QByteArray> periodPage(const settings::Settings& s, ViewDate first,
                                      store::Database& db);
// The same page, with the months the period lacks built first (view::preparePeriod), handed to
// `use`; the months are kept only when `use` returns true, so a command that fails with the
// page leaves the database as it was. False when `use` did; a failure as periodPage's.
common::Result<bool> withPeriodPage(const settings::Settings& s, ViewDate first,
                                    store::Database& db,
                                    const std::function<bool(const QByteArray& page)>& use);

// A4 landscape with margins of 10 mm: the default paper.
QPageLayout defaultLayout();

// The heading of a printout of the `days` days from `first` (unnormalised allowed):
// "2024年1月8日～2024年1月14日（7日間）"; with `eraYears`, each date with its era year,
// "2027年（令和9年）1月4日～2027年（令和9年）1月10日（7日間）".
QString periodHeading(int year, int month, int day, int days, bool eraYears = false);

// Loads a page text, without showing it, into a web page of its own (in a temporary folder
// with p.gif from `programFolder`, never touching index.html) and prints it. One job per
// PagePrinter. `done` is called once, on the GUI thread, with true when the output was made.
class PagePrinter {
  public:
    using Done = std::function<void(bool ok)>;
    // `dayNote` gives the words under each day heading, as the screen shows them.
    PagePrinter(const QByteArray& pageText, const QString& programFolder,
                const platform::DayNote& dayNote = {});
    ~PagePrinter();
    PagePrinter(const PagePrinter&) = delete;
    PagePrinter& operator=(const PagePrinter&) = delete;

    // A PDF file at `file`, its sheets of `layout`, only the sheets of `ranges` when given,
    // written as platform::writeChosenFile writes (never onto one of `keep`).
    void toPdf(const QString& file, const QPageLayout& layout, Done done,
               const QPageRanges& ranges = {}, const QStringList& keep = {});
    // The printer as the print dialog left it; a printer set to PDF output gets a PDF file
    // with its text kept (the web view would otherwise send it pictures of the sheets).
    void toPrinter(QPrinter* printer, Done done, const QStringList& keep = {});
    // Every sheet then begins with `heading` and its number, "1 / 3 ページ", on one line; the
    // days are laid out on sheets of the paper's size before the output is made. Without a
    // heading the page is printed as it is.
    void setHeading(const QString& heading) { heading_ = heading; }

  private:
    void whenLoaded(std::function<void(bool)> then);
    // Lays the loaded page out on sheets of `layout` with the heading, then runs `then`.
    void paginate(const QPageLayout& layout, std::function<void()> then);

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<QWebEngineView> view_;
    QWebEnginePage* page_ = nullptr;
    bool loaded_ = false;
    bool loadOk_ = false;
    std::function<void(bool)> pending_;
    QString heading_;
};

// Writes the PDF of `pageText` to `file` and waits for it (at most `timeoutMs`). True when the
// file was written; a file that existed is replaced only then. Refuses what toPdf refuses.
bool writePdf(const QByteArray& pageText, const QString& programFolder, const QString& file,
              const QStringList& keep = {}, int timeoutMs = 60000,
              const QString& heading = QString(), const platform::DayNote& dayNote = {});

}  // namespace print
