// The lunisolar calendar and 六曜 against the published Japanese 旧暦, the instants it is made
// of against the published times, and its rule of months over 1900-2100, in every zone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>

#include "koyomi/astronomy.h"
#include "koyomi/lunisolar.h"

namespace {

using namespace std::chrono;

std::string iso(const year_month_day& d) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(d.year()),
                  static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
    return text;
}

year_month_day parseIso(const char* text) {
    int y = 0;
    unsigned m = 0, d = 0;
    std::sscanf(text, "%d-%u-%u", &y, &m, &d);
    return year{y} / month{m} / day{d};
}

// The JST day and minute of an instant.
std::string jstMinute(koyomi::JulianDayUt instant) {
    const double minutes = std::round((instant - 2440587.5) * 1440.0) + 9 * 60;
    const auto dayNumber = static_cast<int>(std::floor(minutes / 1440.0));
    const int minuteOfDay = static_cast<int>(minutes - dayNumber * 1440.0);
    char text[32];
    std::snprintf(text, sizeof text, "%s %02d:%02d",
                  iso(year_month_day{sys_days{days{dayNumber}}}).c_str(), minuteOfDay / 60,
                  minuteOfDay % 60);
    return text;
}

// Each case of the suite runs in a process of its own (CTest runs the discovered cases one by
// one), so the calendar computed under one zone is not the one remembered from another.
class LunisolarTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        setenv("TZ", GetParam(), 1);
        tzset();
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }
};

// Days of the calendars printed in Japan: 旧正月, the leap months as they begin, the ends of
// the months around them, and the years of 2033-2034 as the calendar makers publish them
// (日本カレンダー暦文化振興協会, 2015: 閏11月).
TEST_P(LunisolarTest, AgreesWithThePublishedCalendar) {
    struct Case {
        const char* date;
        int year, month, day;
        bool leap;
        const char* why;
    } cases[] = {
        {"2023-01-22", 2023, 1, 1, false, "旧正月 2023"},
        {"2024-02-10", 2024, 1, 1, false, "旧正月 2024"},
        {"2025-01-29", 2025, 1, 1, false, "旧正月 2025"},
        {"2026-02-17", 2026, 1, 1, false, "旧正月 2026"},
        {"2026-02-16", 2025, 12, 29, false, "大晦日 of the lunar year 2025"},
        {"2023-03-21", 2023, 2, 30, false, "the last day of 2月 2023"},
        {"2023-03-22", 2023, 2, 1, true, "閏2月 2023 begins"},
        {"2023-04-20", 2023, 3, 1, false, "3月 after the leap month"},
        {"2012-04-21", 2012, 3, 1, true,
         "閏3月 2012: 小満 at 00:16 JST falls before the new moon of 05-21 in Japan; at "
         "China's meridian it is on 05-20, so there the leap month is 閏4月"},
        {"2012-05-21", 2012, 4, 1, false, "4月 2012 holds 小満 on its first day"},
        {"2014-10-24", 2014, 9, 1, true, "閏9月 2014"},
        {"2017-06-24", 2017, 5, 1, true, "閏5月 2017"},
        {"2020-05-23", 2020, 4, 1, true, "閏4月 2020"},
        {"2025-07-25", 2025, 6, 1, true, "閏6月 2025"},
        {"2033-08-25", 2033, 8, 1, false, "2033: 8月"},
        {"2033-09-23", 2033, 9, 1, false, "2033: 9月, which holds no 中気"},
        {"2033-10-23", 2033, 10, 1, false, "2033: 10月, which holds 霜降 and 小雪"},
        {"2033-11-22", 2033, 11, 1, false, "2033: 11月 holds 冬至"},
        {"2033-12-22", 2033, 11, 1, true, "2033: 閏11月"},
        {"2034-01-20", 2033, 12, 1, false, "2034: 12月"},
        {"2034-02-19", 2034, 1, 1, false, "2034: 正月"},
    };
    for (const Case& c : cases) {
        const auto got = koyomi::lunarDate(parseIso(c.date));
        ASSERT_TRUE(got) << c.date;
        EXPECT_EQ(*got, (koyomi::LunarDate{c.year, c.month, c.day, c.leap}))
            << c.date << " (" << c.why << "): got " << got->year << " " << (got->leap ? "閏" : "")
            << got->month << "/" << got->day;
    }
}

TEST_P(LunisolarTest, RokuyoByMonthAndDay) {
    struct Case {
        const char* date;
        const char* rokuyo;
        const char* why;
    } cases[] = {
        {"2023-01-22", "先勝", "正月1日 is always 先勝"},
        {"2023-02-20", "友引", "2月1日 is always 友引"},
        {"2023-03-22", "友引", "閏2月1日 counts as 2月"},
        {"2023-03-21", "先勝", "2月30日: 32 mod 6 = 2"},
        {"2023-04-20", "先負", "3月1日"},
        {"2023-05-20", "仏滅", "4月1日"},
        {"2023-06-18", "大安", "5月1日"},
        {"2023-07-18", "赤口", "6月1日"},
        {"2024-01-01", "赤口", "元日 2024 is 11月20日"},
        {"2033-12-22", "大安", "閏11月1日 counts as 11月"},
        {"2034-01-20", "赤口", "12月1日 after the leap month"},
    };
    for (const Case& c : cases) {
        const auto got = koyomi::rokuyo(parseIso(c.date));
        ASSERT_TRUE(got) << c.date;
        EXPECT_EQ(koyomi::rokuyoName(*got).toStdString(), c.rokuyo)
            << c.date << " (" << c.why << ")";
    }
}

TEST_P(LunisolarTest, NothingOutsideTheRangeOrForAnInvalidDay) {
    EXPECT_TRUE(koyomi::lunarDate(koyomi::kFirstDay));
    EXPECT_TRUE(koyomi::lunarDate(koyomi::kLastDay));
    EXPECT_FALSE(koyomi::lunarDate(1899y / December / 31));
    EXPECT_FALSE(koyomi::lunarDate(2101y / January / 1));
    EXPECT_FALSE(koyomi::lunarDate(2023y / February / 30));
    EXPECT_FALSE(koyomi::rokuyo(2101y / January / 1));
}

// The instants the months are made of, against the times the almanac prints to the minute
// (new moons and 中気 of spring 2012, the equinoxes of 2023 and 2024, the solstice of 2033).
TEST_P(LunisolarTest, InstantsAgreeWithThePublishedTimesToTheMinute) {
    struct Case {
        const char* what;
        koyomi::JulianDayUt instant;
        const char* jst;
    };
    const int k = koyomi::lunationAt(2456010.5);  // 2012-03-23 00:00 UT
    const Case cases[] = {
        {"new moon", koyomi::newMoon(k), "2012-03-22 23:37"},
        {"new moon", koyomi::newMoon(k + 1), "2012-04-21 16:18"},
        {"new moon", koyomi::newMoon(k + 2), "2012-05-21 08:47"},
        {"new moon", koyomi::newMoon(k + 3), "2012-06-20 00:02"},
        {"new moon", koyomi::newMoon(koyomi::lunationAt(2459967.0)), "2023-01-22 05:53"},
        {"穀雨", koyomi::solarLongitudeTime(30, 2456037), "2012-04-20 01:12"},
        {"小満", koyomi::solarLongitudeTime(60, 2456068), "2012-05-21 00:16"},
        {"夏至", koyomi::solarLongitudeTime(90, 2456099), "2012-06-21 08:09"},
        {"春分", koyomi::solarLongitudeTime(0, 2460025), "2023-03-21 06:24"},
        {"春分", koyomi::solarLongitudeTime(0, 2460390), "2024-03-20 12:06"},
        {"冬至", koyomi::solarLongitudeTime(270, 2463953), "2033-12-21 22:46"},
    };
    for (const Case& c : cases) EXPECT_EQ(jstMinute(c.instant), c.jst) << c.what;
}

// Over the whole range: every month is 29 or 30 days and follows the one before in number (a
// leap month repeats it), a leap month holds no 中気, and the months holding 春分, 夏至, 秋分
// and 冬至 are 2月, 5月, 8月 and 11月, as the rule of the Tenpō calendar (平山規則) requires.
// From autumn 2033 to spring 2034 that rule cannot be kept (閏11月 holds no 中気, but 冬至's
// month is then not the one after 10月...): that stretch is checked by the table above only.
TEST_P(LunisolarTest, MonthsFollowTheRuleFrom1900To2100) {
    std::map<sys_days, int> termMonth;  // the JST day of each 中気, and for 春分, 夏至, 秋分 and
                                        // 冬至 the month it names (0 for the others)
    for (int y = 1899; y <= 2101; ++y) {
        const double yearStart =
            2440587.5 + sys_days{year{y} / January / 1}.time_since_epoch().count();
        for (int i = 0; i < 12; ++i) {
            const double longitude = 30.0 * i;  // 春分 names 2月
            const auto instant = koyomi::solarLongitudeTime(longitude, yearStart + 79 + 30.44 * i);
            const auto dayNumber = static_cast<int>(std::floor(instant - 2440587.5 + 9.0 / 24));
            termMonth[sys_days{days{dayNumber}}] = i % 3 == 0 ? (i + 1) % 12 + 1 : 0;
        }
    }
    const year_month_day problemFirst = 2033y / August / 1, problemLast = 2034y / March / 31;
    int months = 0, leaps = 0;
    std::optional<koyomi::LunarDate> previous;
    sys_days monthStart{};
    for (sys_days d = sys_days{koyomi::kFirstDay}; d <= sys_days{koyomi::kLastDay}; d += days{1}) {
        const auto today = koyomi::lunarDate(year_month_day{d});
        ASSERT_TRUE(today) << iso(year_month_day{d});
        if (today->day == 1) {
            if (previous) {
                const auto length = (d - monthStart).count();
                ASSERT_TRUE(previous->day == length && (length == 29 || length == 30))
                    << iso(year_month_day{d}) << ": the month before had " << length << " days";
                const int expected = today->leap ? previous->month : previous->month % 12 + 1;
                ASSERT_EQ(today->month, expected) << iso(year_month_day{d});
                ASSERT_FALSE(today->leap && previous->leap) << iso(year_month_day{d});
            }
            monthStart = d;
            ++months;
            leaps += today->leap;
        } else {
            ASSERT_TRUE(previous && today->day == previous->day + 1 &&
                        today->month == previous->month && today->leap == previous->leap)
                << iso(year_month_day{d});
        }
        const auto term = termMonth.find(d);
        const year_month_day ymd{d};
        if (term != termMonth.end() && (ymd < problemFirst || ymd > problemLast)) {
            if (term->second != 0) {
                EXPECT_EQ(today->month, term->second) << iso(ymd);
            }
            EXPECT_FALSE(today->leap) << iso(ymd) << " holds a 中気";
        }
        previous = today;
    }
    // 201 years of 12 months and 7 leap months in 19 years.
    EXPECT_NEAR(leaps, 201 * 7 / 19, 2);
    EXPECT_NEAR(months, 201 * 12 + leaps, 1);
}

INSTANTIATE_TEST_SUITE_P(Zones, LunisolarTest,
                         ::testing::Values("Asia/Tokyo", "UTC", "America/New_York"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '/') c = '_';
                             return name;
                         });

}  // namespace
