// The month as the month view shows it, without a widget: its weeks, each day's holiday, and
// where each appointment stands (a line of a day, or a bar across its days), with 「他 N 件」 for
// what does not fit.
#pragma once

#include <QString>
#include <QtGlobal>
#include <chrono>
#include <vector>

namespace month_view {

// One appointment as the month shows it: the days it covers among those read (one, or several
// for an appointment over several days), its start, its title and colour.
struct Entry {
    qint64 id = 0;  // the row of its first day, which 詳細内容確認 opens
    std::chrono::year_month_day first, last;
    int startMinutes = 0;  // minutes from midnight of its first day's start
    QString title;
    int color = 0;        // 1 to 4; 0 for a colour the page does not know
    bool allDay = false;  // every day from 00:00 to 24:00

    // Drawn as a bar across its days rather than as a line of one day.
    bool isBar() const { return allDay || first != last; }
};

// The weeks shown for `year`/`month`: whole weeks from the one holding the 1st to the one holding
// the last day, each beginning on Sunday, or on Monday when `mondayFirst`. Four to six weeks.
std::vector<std::chrono::year_month_day> monthDays(int year, int month, bool mondayFirst);

// One line of a day: an appointment of that day alone, or 「他 N 件」 (id 0, `more` set).
struct Line {
    int lane = 0;
    qint64 id = 0;
    QString text;  // "09:00 打合せ", or 「他 3 件」
    int color = 0;
    int more = 0;  // how many appointments of the day are not shown; 0 on an appointment's line
};

// A bar: an all-day appointment or one over several days, over the days of one week it covers.
struct Bar {
    int week = 0;
    int firstColumn = 0, lastColumn = 0;  // 0 to 6, both included
    int lane = 0;
    qint64 id = 0;
    QString text;  // the title; with its start time ("09:00 ") when it starts inside the day
    int color = 0;
    bool continuesBefore = false, continuesAfter = false;  // the appointment goes on past the week
};

struct Day {
    std::chrono::year_month_day date;
    bool inMonth = false;  // a day of the month shown, not of the weeks around it
    QString holiday;       // the holiday's name, empty for none
    std::vector<Line> lines;
};

struct MonthLayout {
    int year = 0, month = 0;
    bool mondayFirst = false;
    int weeks = 0;
    std::vector<Day> days;  // weeks × 7, row by row
    std::vector<Bar> bars;
};

// Lays `entries` out over the weeks of `year`/`month` with `lanes` lines to a day (at least
// one). In each week the bars take lanes first, longer ones before shorter ones that begin the
// same day, each the lowest lane free on all its days; the appointments of one day fill the lanes
// left, by start time (equal starts in ID order). A day with more than its lanes hold shows what
// fits and 「他 N 件」 in its last lane, N counting every appointment of the day not shown (a bar
// that would cross that lane is not shown in that week). Entries outside the weeks are left out;
// a bar is cut to the weeks shown. Holidays come from `holidayName` (the law's names, 「振替休日」
// for a substitute day).
MonthLayout layOutMonth(int year, int month, bool mondayFirst, const std::vector<Entry>& entries,
                        int lanes);

// 「他 N 件」.
QString moreText(int n);

}  // namespace month_view
