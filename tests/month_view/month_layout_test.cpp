// The month's weeks and the place of every appointment in them: the weeks of a month from
// either first weekday, the holidays' names, and the lines, bars and 「他 N 件」 as a table.
#include <gtest/gtest.h>

#include "common/date.h"
#include "month_view/month_layout.h"
#include "support/testutil.h"

namespace {

using namespace std::chrono;
using month_view::Entry;
using month_view::MonthLayout;

year_month_day ymd(int y, unsigned m, unsigned d) {
    return year{y} / month{m} / day{d};
}

struct WeeksCase {
    const char* name;
    int year, month;
    bool mondayFirst;
    year_month_day first;
    int weeks;
};

const WeeksCase kWeeks[] = {
    {"January2027FromSundayNeedsSixWeeks", 2027, 1, false, ymd(2026, 12, 27), 6},
    {"January2027FromMondayNeedsFive", 2027, 1, true, ymd(2026, 12, 28), 5},
    {"February2026FromSundayIsFourWholeWeeks", 2026, 2, false, ymd(2026, 2, 1), 4},
    {"February2026FromMondayBeginsInJanuary", 2026, 2, true, ymd(2026, 1, 26), 5},
    {"MonthBeginningOnMondayFromMonday", 2027, 3, true, ymd(2027, 3, 1), 5},
};

TEST(MonthDaysTest, WholeWeeksAroundTheMonth) {
    for (const WeeksCase& c : kWeeks) {
        const auto days = month_view::monthDays(c.year, c.month, c.mondayFirst);
        ASSERT_EQ(days.size(), static_cast<std::size_t>(c.weeks) * 7) << c.name;
        EXPECT_EQ(days.front(), c.first) << c.name;
        EXPECT_EQ(weekday{sys_days{days.front()}}, c.mondayFirst ? Monday : Sunday) << c.name;
        for (std::size_t i = 1; i < days.size(); ++i)
            ASSERT_EQ(sys_days{days[i]} - sys_days{days[i - 1]}, std::chrono::days{1}) << c.name;
        // The month's first and last day are both shown.
        EXPECT_LE(sys_days{days.front()}, sys_days{ymd(c.year, unsigned(c.month), 1)}) << c.name;
        EXPECT_GE(sys_days{days.back()},
                  sys_days{year_month_day_last{year{c.year} / month{unsigned(c.month)} / last}})
            << c.name;
    }
}

TEST(MonthLayoutTest, DaysOfTheMonthAndHolidaysByName) {
    const MonthLayout m = month_view::layOutMonth(2026, 5, false, {}, 3);
    std::map<QString, QString> named;
    int inMonth = 0;
    for (const month_view::Day& d : m.days) {
        if (d.inMonth) ++inMonth;
        if (!d.holiday.isEmpty()) named[common::dateKey(d.date)] = d.holiday;
    }
    EXPECT_EQ(inMonth, 31);
    // 3 May 2026 is a Sunday: the 6th is its substitute.
    const std::map<QString, QString> expected = {
        {QStringLiteral("20260429"), QStringLiteral("昭和の日")},
        {QStringLiteral("20260503"), QStringLiteral("憲法記念日")},
        {QStringLiteral("20260504"), QStringLiteral("みどりの日")},
        {QStringLiteral("20260505"), QStringLiteral("こどもの日")},
        {QStringLiteral("20260506"), QStringLiteral("振替休日")},
    };
    EXPECT_EQ(named, expected);
}

// One line per thing shown: "20270106 L1 09:00 会議" for a day's line (「他 N 件」 included),
// "bar w1 c3-5 L0 旅行" for a bar, with "<" and ">" where it goes on past its week.
QStringList describe(const MonthLayout& m) {
    QStringList out;
    for (const month_view::Day& d : m.days)
        for (const month_view::Line& l : d.lines)
            out << QStringLiteral("%1 L%2 %3").arg(common::dateKey(d.date)).arg(l.lane).arg(l.text);
    for (const month_view::Bar& b : m.bars)
        out << QStringLiteral("bar w%1 c%2-%3 L%4 %5%6%7")
                   .arg(b.week)
                   .arg(b.firstColumn)
                   .arg(b.lastColumn)
                   .arg(b.lane)
                   .arg(b.continuesBefore ? QStringLiteral("<") : QString())
                   .arg(b.text)
                   .arg(b.continuesAfter ? QStringLiteral(">") : QString());
    return out;
}

// An appointment of one day at `start` (minutes), or over days with allDay or a later `last`.
Entry single(qint64 id, year_month_day d, int start, const char* title) {
    return {id, d, d, start, QString::fromUtf8(title), 1, false};
}
Entry over(qint64 id, year_month_day first, year_month_day last, int start, bool allDay,
           const char* title) {
    return {id, first, last, start, QString::fromUtf8(title), 2, allDay};
}

struct LayoutCase {
    const char* name;
    int lanes;
    std::vector<Entry> entries;
    QStringList expected;  // in describe's order: days' lines by day, then bars by week
};

// January 2027 from Sunday: week 1 is 3 to 9 January, Wednesday the 6th is its column 3.
const LayoutCase kLayouts[] = {
    {"LinesByStartThenIdWithTheirTimes",
     4,
     {single(7, ymd(2027, 1, 6), 600, "B"), single(5, ymd(2027, 1, 6), 540, "A"),
      single(3, ymd(2027, 1, 6), 600, "C")},
     {"20270106 L0 09:00 A", "20270106 L1 10:00 C", "20270106 L2 10:00 B"}},
    {"MoreThanFitsShowsTheRestCounted",
     3,
     {single(1, ymd(2027, 1, 6), 540, "A"), single(2, ymd(2027, 1, 6), 600, "B"),
      single(3, ymd(2027, 1, 6), 660, "C"), single(4, ymd(2027, 1, 6), 720, "D"),
      single(5, ymd(2027, 1, 6), 780, "E")},
     {"20270106 L0 09:00 A", "20270106 L1 10:00 B", "20270106 L2 他 3 件"}},
    {"ExactlyAsManyAsFitNeedNoMore",
     2,
     {single(1, ymd(2027, 1, 6), 540, "A"), single(2, ymd(2027, 1, 6), 600, "B")},
     {"20270106 L0 09:00 A", "20270106 L1 10:00 B"}},
    {"BarAcrossItsDaysAboveTheLines",
     3,
     {over(9, ymd(2027, 1, 6), ymd(2027, 1, 8), 0, true, "出張"),
      single(1, ymd(2027, 1, 7), 540, "A")},
     {"20270107 L1 09:00 A", "bar w1 c3-5 L0 出張"}},
    {"BarOverAWeekendGoesOnInTheNextWeek",
     2,
     {over(9, ymd(2027, 1, 8), ymd(2027, 1, 11), 1320, false, "旅行")},
     {"bar w1 c5-6 L0 22:00 旅行>", "bar w2 c0-1 L0 <22:00 旅行"}},
    {"AllDayOfOneDayIsABarWithoutTime",
     2,
     {over(4, ymd(2027, 1, 6), ymd(2027, 1, 6), 0, true, "休み")},
     {"bar w1 c3-3 L0 休み"}},
    {"LongerBarFirstEachInTheLowestFreeLane",
     3,
     {over(2, ymd(2027, 1, 5), ymd(2027, 1, 5), 0, true, "短"),
      over(3, ymd(2027, 1, 5), ymd(2027, 1, 7), 0, true, "長"),
      over(4, ymd(2027, 1, 7), ymd(2027, 1, 8), 0, true, "次")},
     {"bar w1 c2-4 L0 長", "bar w1 c2-2 L1 短", "bar w1 c4-5 L1 次"}},
    // Tuesday needs 「他」 in the last lane, where the bar from Monday stands: the bar is not shown
    // in that week, and Monday counts it too.
    {"BarInTheLaneOfMoreIsCountedOnEveryDay",
     2,
     {over(1, ymd(2027, 1, 3), ymd(2027, 1, 4), 0, true, "B"),
      over(2, ymd(2027, 1, 4), ymd(2027, 1, 5), 0, true, "A"),
      single(3, ymd(2027, 1, 5), 540, "s1"), single(4, ymd(2027, 1, 5), 600, "s2")},
     {"20270104 L1 他 1 件", "20270105 L0 09:00 s1", "20270105 L1 他 2 件", "bar w1 c0-1 L0 B"}},
    {"OneLaneHoldsOnlyTheCount",
     1,
     {over(1, ymd(2027, 1, 6), ymd(2027, 1, 7), 0, true, "A"),
      single(2, ymd(2027, 1, 7), 540, "s")},
     {"20270106 L0 他 1 件", "20270107 L0 他 2 件"}},
    {"AppointmentsOutsideTheWeeksAreLeftOut",
     2,
     {single(1, ymd(2026, 12, 26), 540, "before"), single(2, ymd(2027, 2, 7), 540, "after"),
      single(3, ymd(2026, 12, 27), 540, "first"), single(4, ymd(2027, 2, 6), 540, "last"),
      over(5, ymd(2026, 12, 20), ymd(2026, 12, 28), 0, true, "long")},
     {"20261227 L1 09:00 first", "20270206 L0 09:00 last", "bar w0 c0-1 L0 <long"}},
};

TEST(MonthLayoutTest, LinesBarsAndTheRestCounted) {
    for (const LayoutCase& c : kLayouts) {
        const MonthLayout m = month_view::layOutMonth(2027, 1, false, c.entries, c.lanes);
        EXPECT_EQ(describe(m), c.expected) << c.name;
    }
}

TEST(MonthLayoutTest, MondayFirstPutsSundayLast) {
    const MonthLayout m = month_view::layOutMonth(
        2027, 1, true, {over(1, ymd(2027, 1, 9), ymd(2027, 1, 11), 0, true, "連休")}, 2);
    // 9 and 10 January end the week of the 4th; the 11th begins the next.
    EXPECT_EQ(describe(m), QStringList({"bar w1 c5-6 L0 連休>", "bar w2 c0-0 L0 <連休"}));
    EXPECT_EQ(m.days[14].holiday, QStringLiteral("成人の日"));
}

}  // namespace
