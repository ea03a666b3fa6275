// Date arithmetic: out-of-range months and days carry as the Jump box and repetition need.
#include <gtest/gtest.h>

#include "common/date.h"

namespace {

struct NormalisedCase {
    int y, m, d;
    const char* key;
};

// The month carries into the year first, then the day counts on from the first of that month:
// 2024, 13, 45 is day 45 from 1 January 2025, so 14 February. Zero and negative numbers step back
// the same way: day 0 is the last day of the month before.
TEST(DateTest, NormalisesOutOfRangeMonthsAndDays) {
    const NormalisedCase cases[] = {
        {2024, 2, 31, "20240302"},  {2023, 2, 31, "20230303"},  {2024, 13, 5, "20250105"},
        {2024, 4, 31, "20240501"},  {2024, 13, 45, "20250214"}, {2024, 1, 0, "20231231"},
        {2024, 0, 1, "20231201"},   {2024, -11, 1, "20230101"}, {2024, -12, 1, "20221201"},
        {2024, 1, -30, "20231201"}, {2024, 12, 32, "20250101"}, {2000, 2, 29, "20000229"},
        {2100, 2, 29, "21000301"},  {2024, 25, 1, "20260101"},  {2024, 3, 1 + 366, "20250302"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(common::dateKey(c.y, c.m, c.d), QString::fromLatin1(c.key))
            << c.y << "-" << c.m << "-" << c.d;
}

// The page's weekdayName reads the same numbering, "1" as Sun to "7" as Sat.
TEST(DateTest, WeekdayNumberRunsFromSundayOne) {
    EXPECT_EQ(common::weekdayNumber(common::normalised(2024, 1, 7)), 1);  // Sunday
    EXPECT_EQ(common::weekdayNumber(common::normalised(2024, 1, 1)), 2);  // Monday
    EXPECT_EQ(common::weekdayNumber(common::normalised(2005, 1, 1)), 7);  // Saturday
}

// Unlike dateKey, parseDateKey carries nothing: 20241345 is refused, not moved into 2025. The last
// text has eight digits too, but full-width ones.
TEST(DateTest, ParseDateKeyRefusesDaysThatDoNotExist) {
    EXPECT_TRUE(common::parseDateKey(QStringLiteral("20240229")).has_value());
    const char* bad[] = {"20240431", "20230229", "20240230", "2024011",         "202401011",
                         "2024/1/1", "20241345", "",         "２０２４０１０１"};
    for (const char* b : bad) EXPECT_FALSE(common::parseDateKey(QString::fromUtf8(b))) << b;
}

}  // namespace
