// The holidays by law: the published list of 1970-2050 both ways, and the edge cases of each
// rule, including the years before the list begins.
#include <gtest/gtest.h>

#include <QFile>
#include <QTextStream>
#include <map>

#include "holidays/holidays.h"
#include "support/testutil.h"

namespace {

using namespace std::chrono;

// "yyyy-mm-dd" as the list writes a date; nothing when the text names no day.
std::optional<year_month_day> parseIso(const QString& iso) {
    // The length is tested first, so the || chain stops before iso[4] or iso[7] could index past
    // the end of a shorter string. The slices below depend on this fixed layout: "2019-5-3" has
    // eight characters and is turned away here.
    if (iso.size() != 10 || iso[4] != QLatin1Char('-') || iso[7] != QLatin1Char('-'))
        return std::nullopt;
    // toInt and toUInt give 0 for text that is no number. A month or day of 0 then makes the date
    // invalid, so "2019-xx-03" needs no check of its own.
    const year_month_day d{year{iso.left(4).toInt()}, month{iso.mid(5, 2).toUInt()},
                           day{iso.mid(8, 2).toUInt()}};
    // ok() also knows the length of each month: 2020-02-29 passes, 2021-02-29 does not.
    if (!d.ok()) return std::nullopt;
    return d;
}

// The reverse of parseIso, used in failure messages. Month and day are padded with zeros to two
// digits, so 5 January 1970 reads "1970-01-05" and can be searched for in the list as it stands.
QString iso(const year_month_day& d) {
    return QStringLiteral("%1-%2-%3")
        .arg(static_cast<int>(d.year()))
        .arg(static_cast<unsigned>(d.month()), 2, 10, QLatin1Char('0'))
        .arg(static_cast<unsigned>(d.day()), 2, 10, QLatin1Char('0'));
}

TEST(HolidaysTest, AgreeWithThePublishedListFrom1970To2050) {
    QFile file(QStringLiteral(KROMO_TESTDATA_DIR "/holidays-1970-2050.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    // Keyed by a plain count of days, so that the loop below can look up the date it steps to
    // without converting it.
    std::map<sys_days, QString> listed;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        const QStringList parts = line.split(QLatin1Char(','));
        // split returns at least one part even without a comma, so parts[0] exists before the size
        // is checked. A name that itself held a comma would give three parts and stop the test at
        // the next line.
        const auto d = parseIso(parts[0]);
        ASSERT_TRUE(parts.size() == 2 && d) << line.toStdString();
        // emplace keeps the old entry and returns false when the date is already there. Without
        // this check a repeated date with a different name would go unnoticed.
        ASSERT_TRUE(listed.emplace(sys_days{*d}, parts[1]).second)
            << "listed twice: " << line.toStdString();
    }
    // A list cut short stops the test here, instead of reporting each holiday it lacks as a
    // separate failure.
    ASSERT_GT(listed.size(), 1300u);

    // Every day of the 81 years: a listed day has its name, any other day none.
    int missing = 0, extra = 0;
    // The steps are taken on sys_days because year_month_day has no addition of days. Both ends
    // are included.
    for (sys_days d = sys_days{1970y / January / 1}; d <= sys_days{2050y / December / 31};
         d += days{1}) {
        const auto it = listed.find(d);
        // A null QString compares equal to an empty one, so an unlisted day agrees with either
        // form of "no name".
        const QString expected = it == listed.end() ? QString() : it->second;
        const QString got = holidays::holidayName(year_month_day{d});
        if (got == expected) continue;
        // A listed day that gets no name counts as missing. A name on an unlisted day counts as
        // extra, and so does a wrong name on a listed day.
        ++(got.isEmpty() ? missing : extra);
        // ADD_FAILURE lets the loop go on, so one run shows all the days that disagree, and the
        // two counts sum them up.
        ADD_FAILURE() << iso(year_month_day{d}).toStdString() << ": expected \""
                      << expected.toStdString() << "\", got \"" << got.toStdString() << "\"";
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(extra, 0);
}

// Many rows come in pairs on either side of a change, so a rule that starts a year early or late
// fails one of the two. Others need several rules at once: in September 2026 the third Monday is
// the 21st and the equinox the 23rd, which makes the 22nd a holiday.
TEST(HolidaysTest, EdgeCasesOfEachRule) {
    struct Case {
        const char* date;
        const char* name;  // "" for an ordinary day
        const char* why;
    } cases[] = {
        {"1948-05-03", "", "before the Act took effect on 20 July 1948"},
        {"1948-09-23", "秋分の日", "the first holiday of the Act"},
        {"1949-01-15", "成人の日", "fixed before 2000"},
        {"1959-04-10", "皇太子明仁親王の結婚の儀", "one-off day"},
        {"1966-02-11", "", "建国記念の日 only from 1967"},
        {"1967-02-11", "建国記念の日", "its first year"},
        {"1966-09-15", "敬老の日", "its first year"},
        {"1966-10-10", "体育の日", "its first year"},
        {"1973-02-12", "", "no substitute before 12 April 1973"},
        {"1973-04-30", "振替休日", "the first substitute (29 April a Sunday)"},
        {"1985-05-04", "", "no 国民の休日 before 27 December 1985"},
        {"1988-05-04", "国民の休日", "the first 国民の休日"},
        {"1987-05-04", "振替休日", "3 May a Sunday: a substitute, not a 国民の休日"},
        {"1997-05-04", "", "a Sunday between two holidays is no 国民の休日"},
        {"1988-04-29", "天皇誕生日", "the Showa Emperor's birthday"},
        {"1989-02-24", "昭和天皇の大喪の礼", "one-off day"},
        {"1989-04-29", "みどりの日", "the birthday becomes みどりの日"},
        {"1989-12-23", "天皇誕生日", "the new birthday, on a Saturday"},
        {"1990-11-12", "即位礼正殿の儀", "one-off day"},
        {"1993-06-09", "皇太子徳仁親王の結婚の儀", "one-off day"},
        {"1995-07-20", "", "海の日 only from 1996"},
        {"1996-07-20", "海の日", "fixed before 2003"},
        {"1999-10-10", "体育の日", "fixed before 2000"},
        {"2000-10-09", "体育の日", "the second Monday from 2000"},
        {"2000-01-15", "", "成人の日 has moved to the second Monday"},
        {"2003-07-21", "海の日", "the third Monday from 2003"},
        {"2003-09-15", "敬老の日", "the third Monday from 2003"},
        {"2003-05-06", "", "4 May a Sunday before 2007: no holiday to substitute"},
        {"2006-05-04", "国民の休日", "4 May between two holidays"},
        {"2007-04-29", "昭和の日", "from 2007"},
        {"2007-05-04", "みどりの日", "from 2007"},
        {"2008-05-06", "振替休日", "4 May a Sunday from 2007: the substitute moves past 5 May"},
        {"2009-09-22", "国民の休日", "between 敬老の日 and 秋分の日"},
        {"2015-09-22", "国民の休日", "between 敬老の日 and 秋分の日"},
        {"2026-09-22", "国民の休日", "between 敬老の日 and 秋分の日"},
        {"2015-08-11", "", "山の日 only from 2016"},
        {"2016-08-11", "山の日", "its first year"},
        {"2018-12-23", "天皇誕生日", "the last 23 December birthday, a Sunday"},
        {"2018-12-24", "振替休日", "its substitute"},
        {"2019-04-27", "", "Saturday"},
        {"2019-04-28", "", "Sunday"},
        {"2019-04-29", "昭和の日", "first of 2019's ten days"},
        {"2019-04-30", "国民の休日", "between 昭和の日 and the accession"},
        {"2019-05-01", "天皇の即位の日", "one-off day"},
        {"2019-05-02", "国民の休日", "between the accession and 憲法記念日"},
        {"2019-05-03", "憲法記念日", ""},
        {"2019-05-04", "みどりの日", "a Saturday"},
        {"2019-05-05", "こどもの日", "a Sunday"},
        {"2019-05-06", "振替休日", "for こどもの日"},
        {"2019-10-22", "即位礼正殿の儀の行われる日", "one-off day"},
        {"2019-12-23", "", "no emperor's birthday in 2019"},
        {"2020-02-23", "天皇誕生日", "the new birthday, a Sunday"},
        {"2020-02-24", "振替休日", "its substitute"},
        {"2020-07-20", "", "海の日 moved for the Olympics"},
        {"2020-07-23", "海の日", "moved"},
        {"2020-07-24", "スポーツの日", "moved, and renamed from 体育の日"},
        {"2020-08-10", "山の日", "moved"},
        {"2020-08-11", "", "moved away"},
        {"2020-10-12", "", "スポーツの日 moved away"},
        {"2021-07-19", "", "海の日 moved again"},
        {"2021-07-22", "海の日", "moved"},
        {"2021-07-23", "スポーツの日", "moved"},
        {"2021-08-08", "山の日", "moved, a Sunday"},
        {"2021-08-09", "振替休日", "its substitute"},
        {"2021-08-11", "", "moved away"},
        {"2021-10-11", "", "スポーツの日 moved away"},
        {"2022-10-10", "スポーツの日", "the second Monday again"},
        {"2026-02-23", "天皇誕生日", ""},
        {"2026-03-20", "春分の日", "the equinox, not the table's 21st"},
        {"2026-03-21", "", "a Saturday, no holiday"},
        {"2026-05-06", "振替休日", "3 May a Sunday"},
        {"2026-12-23", "", "no holiday since 2019"},
        {"2099-03-20", "春分の日", "the formula's last year"},
        {"2099-09-23", "秋分の日", "the formula's last year"},
    };
    for (const auto& c : cases) {
        const auto d = parseIso(QString::fromLatin1(c.date));
        // Guards the dereferences below: a mistyped date in the table ends the test with that date
        // shown.
        ASSERT_TRUE(d) << c.date;
        EXPECT_EQ(holidays::holidayName(*d), QString::fromUtf8(c.name)) << c.date << ": " << c.why;
        // An empty name has the terminator as its first byte, so the row's name also gives the
        // expected answer here. This holds isHoliday to the same verdict as holidayName.
        EXPECT_EQ(holidays::isHoliday(*d), *c.name != '\0') << c.date;
    }
}

TEST(HolidaysTest, EquinoxesByTheStandardFormula) {
    // Days announced up to this year, the formula's step in the leap years before 1980, and
    // beyond this year what the formula gives (2092 the first 19 March).
    struct Case {
        // Days of the month, in March for vernal and in September for autumnal. The equinox comes
        // about a quarter of a day later each year and a leap day pulls it back, as in the step
        // from 21 March 2023 to 20 March 2024.
        int year, vernal, autumnal;
    } cases[] = {
        {1949, 21, 23}, {1960, 20, 23}, {1971, 21, 24}, {1979, 21, 24}, {1980, 20, 23},
        {1993, 20, 23}, {2012, 20, 22}, {2023, 21, 23}, {2024, 20, 22}, {2025, 20, 23},
        {2026, 20, 23}, {2044, 20, 22}, {2045, 20, 22}, {2092, 19, 22}, {2099, 20, 23},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(holidays::vernalEquinoxDay(c.year), c.vernal) << c.year;
        EXPECT_EQ(holidays::autumnalEquinoxDay(c.year), c.autumnal) << c.year;
    }
}

}  // namespace
