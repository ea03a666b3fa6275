// The schedule page: index.html for the period that begins at the ViewDate.
#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <vector>

#include "common/status.h"
#include "common/types.h"
#include "platform/platform.h"
#include "settings/session.h"
#include "store/appointment.h"
#include "store/database.h"

namespace view {

// The page text, byte for byte, for `days` days from `first`. `overflow` is set when the
// calendar lacks a day to be shown. Raises store::Error when a query is refused.
QByteArray pageText(const settings::Settings& s, ViewDate first, store::Database& db,
                    bool* overflow = nullptr);

// What writePage says when the page cannot be read from the database, or not be written.
inline const QString kPageUnreadable =
    QStringLiteral("データベースを読み込めませんでした。予定表を作れません。");
inline const QString kPageUnwritable =
    QStringLiteral("予定表のページ（index.html）を書き込めませんでした。");

// What writing the page came to: what failed, if anything (the old page then stays), and
// whether the period shows a day the calendar lacks (the main window marks it "OverFlow").
struct [[nodiscard]] PageOutcome {
    common::Status status;
    bool lacksDays = false;
};

// Writes index.html in the program folder and sends the web view to it. Does nothing while
// no database is open. A query the engine refuses fails with kPageUnreadable (Database), a page
// that cannot be written with kPageUnwritable (Io, lacksDays still set as the period needs);
// either way the old page stays. The new page stands at its top unless `scroll` keeps it where
// the user had scrolled (the auto-refresh).
PageOutcome writePage(Session& session, platform::Platform& p,
                      platform::Scroll scroll = platform::Scroll::Top);

// Builds the months of 日付 that the period from `first` needs and lacks (before today's month as
// after it, by the holidays `s` chooses), and writes into them the occurrences of the kept
// series without an end, all in one transaction: the window, print and a PDF then show the same
// days and appointments. Raises store::Error with nothing built.
void preparePeriod(const settings::Settings& s, ViewDate first, store::Database& db);

// The start-up's calendar: the current month and the twelve after it (store::prefill), with
// the occurrences of the kept series without an end in each month it builds, in one
// transaction. Raises store::Error with nothing built.
void prefillCalendar(Session& session, int year, int month);

// One day of the period: its 日付 row and its appointments (each the one row of that day: the
// page lays out its times, title, colour and ID), one list per pass (one pass, or four for the
// colours 1 to 4 when sort is "1"), each in the order of 開始時間, equal times in ID order. With
// sort "1" an appointment of any other colour is in no pass.
struct PageDay {
    std::chrono::year_month_day date;
    QString weekday;  // 曜日
    QString color;    // 色
    std::vector<std::vector<store::Appointment>> passes;
};

// The rows the page of `first` shows, read from db: the days of the period up to, not
// including, the first one missing from the calendar (then `overflow` is set). Raises
// store::Error when a query is refused.
std::vector<PageDay> readPeriod(const settings::Settings& s, ViewDate first, store::Database& db,
                                bool* overflow = nullptr);

// The page text of `days`, which needs nothing but the rows: pageText is
// pageTextOf(s, readPeriod(...)).
//
// Rows the system's own writers never store are still laid out: a time off the half-hour
// grid stands at the half hour that contains it, a time that is nothing (stored as no four
// digits) or has an hour past 24 or minutes past 59 leaves its appointment out, and every boundary
// is kept within 0 to 48. A row whose end is not after its start ("0000" to "0000", an inverted
// row) covers the half hour that begins at its start, or the last one of the day for a start at
// 24:00, and is placed like any other cell of that span: no cell has span 0. A title's &, <,
// > and " are written as character references, every other character as stored. An
// unknown 色 gives no heading colour, an unknown 曜日 an empty weekday name, an unknown
// colour (0) the grid colour tableColor. Any number of appointments of a day is laid out.
QByteArray pageTextOf(const settings::Settings& s, const std::vector<PageDay>& days);

}  // namespace view
