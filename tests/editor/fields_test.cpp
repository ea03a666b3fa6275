// The editor's rules without a window: what a choice of repetition kind offers, and what a
// stored row shows.
#include "editor/fields.h"

#include <gtest/gtest.h>

#include "store/schedule.h"

#include "support/testutil.h"

namespace {

using editor::BoxChange;
using editor::DayFlags;
using editor::RepetitionChange;

// Short names keep each expected value on one line of the table. In such a value the count comes
// first and the boxes follow as holidays, Saturdays, Sundays, the reverse of the order in
// DayFlags, which is Sunday, Saturday, holiday.
constexpr BoxChange E = BoxChange::Enable;
constexpr BoxChange K = BoxChange::Keep;
constexpr BoxChange C = BoxChange::DisableAndClear;

// A day's own kind of box is kept as it is while the others are enabled: from a Saturday, daily
// gives {300, E, K, E}. Clearing wins over keeping, so kind 4 from a Saturday still clears all
// three boxes.
TEST(RepetitionChangeTest, EachKindOffersItsCountAndTheBoxesOfOtherKindsOfDay) {
    const DayFlags plain{};
    const DayFlags saturday{false, true, false};
    const DayFlags sunday{true, false, false};
    const DayFlags holiday{false, false, true};
    struct Case {
        const char* name;
        int kind;
        DayFlags flags;
        RepetitionChange change;
    } const cases[] = {
        {"daily", 0, plain, {300, E, E, E}},
        {"every N days", 1, plain, {25, E, E, E}},
        {"weekly clears both weekend boxes", 2, plain, {50, E, C, C}},
        {"monthly", 3, plain, {12, E, E, E}},
        {"none", 4, plain, {0, C, C, C}},
        {"daily from a Saturday", 0, saturday, {300, E, K, E}},
        {"monthly from a Sunday", 3, sunday, {12, E, E, K}},
        {"every N days from a holiday", 1, holiday, {25, K, E, E}},
        {"weekly from a holiday", 2, holiday, {50, K, C, C}},
        {"none from a Saturday", 4, saturday, {0, C, C, C}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(editor::repetitionChange(c.kind, c.flags), c.change) << c.name;
}

// Red alone does not make a holiday: weekday "1" in Red sets sunflag and leaves holflag false,
// while "7" in Red sets both satflag and holflag. A day without a calendar row sets no flag.
TEST(RepetitionChangeTest, DayFlagsComeFromTheCalendarRow) {
    struct Case {
        const char* name;
        std::optional<store::CalendarDay> day;
        bool sun, sat, hol;
    } const cases[] = {
        {"Sunday", store::CalendarDay{"1", "Red"}, true, false, false},
        {"Saturday", store::CalendarDay{"7", "Blue"}, false, true, false},
        {"holiday on a Saturday", store::CalendarDay{"7", "Red"}, false, true, true},
        {"weekday", store::CalendarDay{"3", "None"}, false, false, false},
        {"a day the calendar lacks", std::nullopt, false, false, false},
    };
    for (const Case& c : cases) {
        const DayFlags f = editor::dayFlags(c.day);
        EXPECT_EQ(f.sunflag, c.sun) << c.name;
        EXPECT_EQ(f.satflag, c.sat) << c.name;
        EXPECT_EQ(f.holflag, c.hol) << c.name;
    }
}

// The entries of the appointment of one stored row, read as the store reads it.
editor::Entries shownRow(const store::AppointmentRow& row) {
    return editor::shownEntries(store::appointmentOfRows({{1, row}}));
}

TEST(ShownEntriesTest, AStoredRowShowsItsDayTimesTextsAndColor) {
    const editor::Entries e = shownRow({"20240603", "2230", "2400", "会議", " ", "7"});
    EXPECT_EQ(e.startYear + e.startMonth + e.startDay, QStringLiteral("20240603"));
    EXPECT_EQ(e.endYear + e.endMonth + e.endDay, QStringLiteral("20240603"));
    EXPECT_EQ(e.startHour + e.startMinute + e.endHour + e.endMinute, QStringLiteral("22302400"));
    EXPECT_EQ(e.title, QStringLiteral("会議"));
    EXPECT_EQ(e.remarks, QString());  // a single space stands for none
    EXPECT_EQ(e.color, 4);            // no writer makes 7; it shows as the fourth
    EXPECT_EQ(shownRow({"20240603", "0900", "1000", "t", "  ", "2"}).remarks, QStringLiteral("  "));
    EXPECT_EQ(shownRow({"20240603", "0900", "1000", "t", "x", "2"}).color, 2);
    // A time that is none shows no hour or minute; a day that is no real day its digits.
    const editor::Entries odd = shownRow({"20240431", "9:00", "2460", "t", " ", "1"});
    EXPECT_EQ(odd.startYear + odd.startMonth + odd.startDay, QStringLiteral("20240431"));
    EXPECT_EQ(odd.startHour + odd.startMinute, QString());
    EXPECT_EQ(odd.endHour + odd.endMinute, QStringLiteral("2460"));
}

TEST(ShownEntriesTest, AnAppointmentOverDaysRunsFromItsFirstStartToItsLastEnd) {
    const editor::Entries e = editor::shownEntries(
        store::appointmentOfRows({{5, {"20240630", "2200", "2400", "夜行", " ", "3"}},
                                  {6, {"20240701", "0000", "0630", "夜行", " ", "3"}}}));
    EXPECT_EQ(e.startYear + e.startMonth + e.startDay + e.startHour + e.startMinute,
              QStringLiteral("202406302200"));
    EXPECT_EQ(e.endYear + e.endMonth + e.endDay + e.endHour + e.endMinute,
              QStringLiteral("202407010630"));
    EXPECT_EQ(e.color, 3);
}

TEST(MinuteItemsTest, TheStoredMinuteJoinsTheFiveMinuteSteps) {
    const QStringList grid{"00", "05", "10", "15", "20", "25", "30", "35", "40", "45", "50", "55"};
    auto with = [&](const char* extra) {
        QStringList out = grid;
        out << QString::fromLatin1(extra);
        out.sort();
        return out;
    };
    const struct {
        const char* stored;
        QStringList items;
    } cases[] = {
        {"", grid},         {"00", grid},       {"15", grid},       {"55", grid},
        {"13", with("13")}, {"47", with("47")}, {"59", with("59")}, {"01", with("01")},
        {"60", grid},       {"5", grid},        {"x5", grid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(editor::minuteItems(QString::fromLatin1(c.stored)), c.items) << c.stored;
}

}  // namespace
