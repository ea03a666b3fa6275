// The era year of a day at each change of era, and the days before there was one to print.
#include <gtest/gtest.h>

#include "koyomi/era.h"

namespace {

using namespace std::chrono;

TEST(EraTest, YearTextAtEachBoundary) {
    struct Case {
        year_month_day date;
        const char* text;
    } cases[] = {
        {1873y / January / 1, "明治6年"},    {1900y / January / 1, "明治33年"},
        {1912y / July / 29, "明治45年"},     {1912y / July / 30, "大正元年"},
        {1913y / January / 1, "大正2年"},    {1926y / December / 24, "大正15年"},
        {1926y / December / 25, "昭和元年"}, {1927y / January / 1, "昭和2年"},
        {1989y / January / 7, "昭和64年"},   {1989y / January / 8, "平成元年"},
        {1990y / January / 1, "平成2年"},    {2019y / April / 30, "平成31年"},
        {2019y / May / 1, "令和元年"},       {2019y / December / 31, "令和元年"},
        {2020y / January / 1, "令和2年"},    {2027y / January / 4, "令和9年"},
        {2100y / December / 31, "令和82年"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(koyomi::eraYearText(c.date).toStdString(), c.text)
            << static_cast<int>(c.date.year()) << "-" << static_cast<unsigned>(c.date.month())
            << "-" << static_cast<unsigned>(c.date.day());
    }
}

TEST(EraTest, NoTextBeforeTheGregorianCalendarOrForAnInvalidDay) {
    EXPECT_TRUE(koyomi::eraYearText(1872y / December / 31).isEmpty());
    EXPECT_TRUE(koyomi::eraYearText(2019y / February / 29).isEmpty());
}

}  // namespace
