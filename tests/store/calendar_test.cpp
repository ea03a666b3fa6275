// The calendar table: the days of a month with their weekdays and holidays, the prefill of
// thirteen months, the July-2004 correction, and whole months on failure.
#include <gtest/gtest.h>

#include <QFile>
#include <QSet>

#include "common/date.h"
#include "store/calendar.h"
#include "store/database.h"
#include "store/lookups.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using store::Database;
constexpr auto kTable = store::HolidayRules::Table;
constexpr auto kLaw = store::HolidayRules::Law;
using testing_support::Env;

struct CalendarFixture : ::testing::Test {
    Env env;
    std::unique_ptr<Database> db =
        Database::openWithoutJetConversion(env.makeDatabase(), store::password());

    int rowsLike(const QString& pattern) {
        auto rs = db->openRecordset(QStringLiteral("SELECT count(*) FROM 日付 WHERE 日付 LIKE ? ;"),
                                    {pattern});
        return rs.firstText().toInt();
    }
    // "曜日/色" of the day, or "missing"; "twice" when the day has more than one row.
    QString day(const QString& key) {
        const auto rs =
            db->openRecordset(QStringLiteral("SELECT 曜日,色 FROM 日付 WHERE 日付 = ? ;"), {key});
        if (rs.empty()) return QStringLiteral("missing");
        if (rs.size() > 1) return QStringLiteral("twice");
        return rs[0].text(0) + QLatin1Char('/') + rs[0].text(1);
    }
    void insertDay(const QString& key, const QString& w, const QString& color) {
        db->execute(QStringLiteral("INSERT INTO 日付 (日付,曜日,色) VALUES (?,?,?) ;"),
                    {key, w, color});
    }
    // Every row of 日付 in ID order, "ID key 曜日 色".
    QStringList allRows() {
        QStringList out;
        for (const store::Row& row :
             db->openRecordset(QStringLiteral("SELECT ID,日付,曜日,色 FROM 日付 ORDER BY ID ;")))
            out << row.text(0) + u' ' + row.text(1) + u' ' + row.text(2) + u' ' + row.text(3);
        return out;
    }
    // The rows of 日付 in ID order, one line per month: "yyyymm", a space, and for each day its
    // 曜日 and the first letter of its 色 ("?" for a word that is none of Red, Blue, None). A
    // row whose key is not the next day of its month shows as "!!".
    QStringList monthLines() {
        QStringList out;
        QString month;
        int next = 1;
        for (const store::Row& row :
             db->openRecordset(QStringLiteral("SELECT 日付,曜日,色 FROM 日付 ORDER BY ID ;"))) {
            const QString key = row.text(0), color = row.text(2);
            if (key.left(6) != month) {
                month = key.left(6);
                out << month + u' ';
                next = 1;
            }
            if (key != month + QStringLiteral("%1").arg(next++, 2, 10, QLatin1Char('0'))) {
                out.back() += QStringLiteral("!!");
                continue;
            }
            out.back() += row.text(1) + (color == QLatin1String("Red")    ? u'R'
                                         : color == QLatin1String("Blue") ? u'B'
                                         : color == QLatin1String("None") ? u'N'
                                                                          : u'?');
        }
        return out;
    }
    // Many months are built at once here; what a crash would leave does not matter.
    void fastWrites() { db->execute(QStringLiteral("PRAGMA synchronous = OFF ;")); }
};

QStringList testdataLines(const char* name) {
    QFile file(QStringLiteral(KROMO_TESTDATA_DIR "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    QStringList lines;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty() && !line.startsWith('#')) lines << QString::fromUtf8(line);
    return lines;
}

using BuildMonthTest = CalendarFixture;

TEST_F(BuildMonthTest, DaysHaveTheirWeekdayAndColor) {
    const char* months[][2] = {
        {"2000", "03"}, {"2004", "07"}, {"2005", "01"}, {"2012", "09"}, {"2020", "05"},
        {"2023", "01"}, {"2024", "01"}, {"2024", "02"}, {"2024", "03"}, {"2024", "04"},
        {"2024", "05"}, {"2024", "07"}, {"2024", "09"}, {"2024", "10"}, {"2024", "11"},
        {"2024", "12"}, {"2025", "03"}, {"2025", "05"}, {"2100", "03"},
    };
    for (const auto& ym : months)
        store::buildMonth(*db, QString::fromLatin1(ym[0]), QString::fromLatin1(ym[1]), kTable);

    struct Row {
        const char* key;
        const char* expected;  // 曜日/色
        const char* why;
    } rows[] = {
        {"20240101", "2/Red", "New Year on a Monday"},
        {"20240102", "3/None", "ordinary Tuesday"},
        {"20240106", "7/Blue", "Saturday"},
        {"20240107", "1/Red", "Sunday"},
        {"20240108", "2/Red", "second Monday, month begins on a Monday"},
        {"20240115", "2/None", "third Monday of January is no holiday"},
        {"20050101", "7/Red", "holiday on a Saturday is Red, not Blue"},
        {"20050102", "1/Red", "Sunday"},
        {"20050103", "2/None", "no substitute for a Saturday holiday"},
        {"20050110", "2/Red", "second Monday, month begins on a Saturday"},
        {"20050117", "2/None", "third Monday, month begins on a Saturday"},
        {"20230101", "1/Red", "New Year on a Sunday"},
        {"20230102", "2/Red", "substitute for New Year"},
        {"20230103", "3/None", "no second substitute"},
        {"20230109", "2/Red", "second Monday"},
        {"20240320", "4/Red", "March day in a leap year"},
        {"20240321", "5/None", "not the March day in a leap year"},
        {"20250320", "5/None", "not the March day in an ordinary year"},
        {"20250321", "6/Red", "March day in an ordinary year"},
        {"20000320", "2/Red", "2000 is a leap year (divisible by 400)"},
        {"20000321", "3/None", "2000 is a leap year"},
        {"21000320", "7/Blue", "2100 is no leap year (divisible by 100)"},
        {"21000321", "1/Red", "March day of 2100 on a Sunday"},
        {"21000322", "2/Red", "its substitute"},
        {"20040719", "2/Red", "third Monday of July 2004"},
        {"20040721", "4/None", "21 July 2004 is no holiday"},
        {"20240715", "2/Red", "third Monday of July, month begins on a Monday"},
        {"20240916", "2/Red", "third Monday, month begins on a Sunday"},
        {"20240922", "1/Red", "Sunday"},
        {"20240923", "2/Red", "September 23rd"},
        {"20240924", "3/None", "no substitute for a Monday"},
        {"20240909", "2/None", "second Monday of September"},
        {"20120917", "2/Red", "third Monday, month begins on a Saturday"},
        {"20120923", "1/Red", "September 23rd on a Sunday"},
        {"20120924", "2/Red", "its substitute"},
        {"20120925", "3/None", "no second substitute"},
        {"20241014", "2/Red", "second Monday of October"},
        {"20241007", "2/None", "first Monday of October"},
        {"20240211", "1/Red", "11 February on a Sunday"},
        {"20240212", "2/Red", "its substitute"},
        {"20240213", "3/None", "ordinary Tuesday"},
        {"20240429", "2/Red", "29 April"},
        {"20200502", "7/Blue", "Saturday"},
        {"20200503", "1/Red", "3 May on a Sunday"},
        {"20200504", "2/Red", "4 May, and a substitute that adds nothing"},
        {"20200505", "3/Red", "5 May"},
        {"20200506", "4/None", "no substitute moves further on"},
        {"20250503", "7/Red", "3 May on a Saturday"},
        {"20250504", "1/Red", "4 May on a Sunday"},
        {"20250505", "2/Red", "5 May"},
        {"20250506", "3/None", "no substitute moves further on"},
        {"20240505", "1/Red", "5 May on a Sunday"},
        {"20240506", "2/Red", "its substitute"},
        {"20240507", "3/None", "ordinary Tuesday"},
        {"20241103", "1/Red", "3 November on a Sunday"},
        {"20241104", "2/Red", "its substitute"},
        {"20241123", "7/Red", "23 November on a Saturday"},
        {"20241223", "2/Red", "23 December"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(day(QString::fromLatin1(r.key)), QString::fromLatin1(r.expected))
            << r.key << ": " << r.why;
}

// The table's calendar of 1948 to 2100 as the builder wrote it before it used the calendar of
// <chrono> and knew the law: stored calendars hold these rows, and without the choice of the
// law every month is built exactly so.
TEST_F(BuildMonthTest, TableRulesBuildEveryMonthAsBefore) {
    const QStringList expected = testdataLines("calendar-table-1948-2100.txt");
    ASSERT_EQ(expected.size(), (2100 - 1948 + 1) * 12);
    fastWrites();
    store::buildMonths(*db, 1948, 1, static_cast<int>(expected.size()), kTable);
    const QStringList got = monthLines();
    ASSERT_EQ(got.size(), expected.size());
    int wrong = 0;
    for (qsizetype i = 0; i < got.size() && wrong < 10; ++i)
        if (got[i] != expected[i]) {
            ++wrong;
            ADD_FAILURE() << "expected " << expected[i].toStdString() << "\n     got "
                          << got[i].toStdString();
        }
}

// Under the law every listed holiday and every Sunday is "Red", also on a Saturday, another
// Saturday "Blue", every other day "None", across all 81 years of the published list.
TEST_F(BuildMonthTest, LawRulesColorTheListedHolidays) {
    QSet<QString> listed;
    for (const QString& line : testdataLines("holidays-1970-2050.csv"))
        listed << line.left(10).remove(u'-');
    ASSERT_GT(listed.size(), 1300);
    fastWrites();
    store::buildMonths(*db, 1970, 1, 81 * 12, kLaw);

    int days = 0, wrong = 0;
    for (const store::Row& row :
         db->openRecordset(QStringLiteral("SELECT 日付,曜日,色 FROM 日付 ORDER BY ID ;"))) {
        ++days;
        const QString key = row.text(0);
        const int w = common::weekdayNumber(*common::parseDateKey(key));
        const QString expected = listed.contains(key) || w == 1 ? QStringLiteral("Red")
                                 : w == 7                       ? QStringLiteral("Blue")
                                                                : QStringLiteral("None");
        if (row.text(1) == QString::number(w) && row.text(2) == expected) continue;
        if (++wrong <= 10)
            ADD_FAILURE() << key.toStdString() << ": " << row.text(1).toStdString() << "/"
                          << row.text(2).toStdString() << ", expected " << w << "/"
                          << expected.toStdString();
    }
    EXPECT_EQ(days, 29585);  // 1 January 1970 to 31 December 2050
    EXPECT_EQ(wrong, 0);

    // The days by which a user sees the difference from the table.
    struct Row {
        const char* key;
        const char* expected;
    } rows[] = {
        {"20260506", "4/Red"}, {"20261223", "4/None"}, {"20260321", "7/Blue"},
        {"20260320", "6/Red"}, {"20260223", "2/Red"},  {"20260922", "3/Red"},
        {"20250503", "7/Red"}, {"20211011", "2/None"}, {"20190501", "4/Red"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(day(QString::fromLatin1(r.key)), QString::fromLatin1(r.expected)) << r.key;
}

TEST_F(BuildMonthTest, MonthLengthsAndLeapFebruaries) {
    struct Case {
        const char* year;
        const char* month;
        int rows;
    } cases[] = {
        {"2000", "02", 29}, {"2024", "02", 29}, {"2100", "02", 28}, {"2023", "02", 28},
        {"2024", "01", 31}, {"2024", "04", 30}, {"2024", "06", 30}, {"2024", "12", 31},
    };
    for (const auto& c : cases) {
        const QString year = QString::fromLatin1(c.year), month = QString::fromLatin1(c.month);
        store::buildMonth(*db, year, month, kTable);
        EXPECT_EQ(rowsLike(year + month + QLatin1Char('*')), c.rows) << c.year << c.month;
        // The rows are the days 01 to N, each once, inserted in day order.
        const auto rs = db->openRecordset(
            QStringLiteral("SELECT 日付 FROM 日付 WHERE 日付 LIKE ? ORDER BY ID ;"),
            {year + month + QLatin1Char('*')});
        ASSERT_EQ(rs.size(), static_cast<std::size_t>(c.rows)) << c.year << c.month;
        for (int d = 1; d <= c.rows; ++d)
            ASSERT_EQ(rs[static_cast<std::size_t>(d - 1)].text(0),
                      year + month + QStringLiteral("%1").arg(d, 2, 10, QLatin1Char('0')))
                << c.year << c.month;
    }
}

TEST_F(BuildMonthTest, JuneAndAugustAreRedOnlyOnSundays) {
    store::buildMonth(*db, QStringLiteral("2024"), QStringLiteral("06"), kTable);
    store::buildMonth(*db, QStringLiteral("2024"), QStringLiteral("08"), kTable);
    auto red = db->openRecordset(
        QStringLiteral("SELECT count(*) FROM 日付 WHERE 色 = 'Red' AND 曜日 <> '1' ;"));
    EXPECT_EQ(red.firstText(), "0");
    auto sundays = db->openRecordset(
        QStringLiteral("SELECT count(*) FROM 日付 WHERE 色 = 'Red' AND 曜日 = '1' ;"));
    EXPECT_EQ(sundays.firstText(), "9");  // 5 in June 2024, 4 in August 2024
}

TEST_F(BuildMonthTest, AFailureMidwayLeavesTheMonthAbsent) {
    db->execute(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON 日付 WHEN NEW.日付 = '20240315' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    EXPECT_THROW(store::buildMonth(*db, QStringLiteral("2024"), QStringLiteral("03"), kTable),
                 store::Error);
    EXPECT_EQ(rowsLike(QStringLiteral("202403*")), 0);

    // The prefill stops at the failing month; the months before it are whole.
    EXPECT_THROW(store::prefill(*db, 2024, 1, kTable), store::Error);
    EXPECT_EQ(rowsLike(QStringLiteral("202401*")), 31);
    EXPECT_EQ(rowsLike(QStringLiteral("202402*")), 29);
    EXPECT_EQ(rowsLike(QStringLiteral("202403*")), 0);

    // The next start builds the month whole and leaves the others as they are.
    db->execute(QStringLiteral("DROP TRIGGER refuse;"));
    store::prefill(*db, 2024, 1, kTable);
    EXPECT_EQ(rowsLike(QStringLiteral("202401*")), 31);
    EXPECT_EQ(rowsLike(QStringLiteral("202403*")), 31);
    EXPECT_EQ(rowsLike(QStringLiteral("2025*")), 31);
}

TEST_F(BuildMonthTest, AMonthItCannotNameIsAProgrammingError) {
    // Only the program names months; a wrong one stops a debug build and builds nothing in
    // a release build.
    for (const char* month : {"3", "13", "00", "ab", ""})
        EXPECT_DEBUG_DEATH(
            store::buildMonth(*db, QStringLiteral("2024"), QString::fromLatin1(month), kLaw),
            "no such month")
            << month;
    EXPECT_EQ(rowsLike(QStringLiteral("*")), 0);
}

using PrefillTest = CalendarFixture;

TEST_F(PrefillTest, BuildsThirteenMonthsRollingOverTheYearEnd) {
    store::prefill(*db, 2024, 12, kTable);
    EXPECT_EQ(rowsLike(QStringLiteral("202411*")), 0);
    EXPECT_EQ(rowsLike(QStringLiteral("202412*")), 31);
    EXPECT_EQ(rowsLike(QStringLiteral("202501*")), 31);
    EXPECT_EQ(rowsLike(QStringLiteral("202502*")), 28);
    EXPECT_EQ(rowsLike(QStringLiteral("202512*")), 31);
    EXPECT_EQ(rowsLike(QStringLiteral("202601*")), 0);
    EXPECT_EQ(rowsLike(QStringLiteral("*")), 365 + 31);
    EXPECT_EQ(day(QStringLiteral("20250113")), "2/Red");  // second Monday of January 2025
}

TEST_F(PrefillTest, BuildMonthsBuildsEachMonthWholeAcrossTheYearEnd) {
    store::buildMonths(*db, 2024, 11, 3);
    EXPECT_EQ(rowsLike(QStringLiteral("202411*")), 30);
    EXPECT_EQ(rowsLike(QStringLiteral("202412*")), 31);
    EXPECT_EQ(rowsLike(QStringLiteral("202501*")), 31);
    EXPECT_EQ(rowsLike(QStringLiteral("*")), 92);
}

TEST_F(PrefillTest, LeavesMonthsWithTheirFirstDayAlone) {
    // A month holding only its first day (with an odd value) and one holding a full month
    // stay exactly as they are; the others are built.
    insertDay(QStringLiteral("20240301"), QStringLiteral("9"), QStringLiteral("Green"));
    store::buildMonth(*db, QStringLiteral("2024"), QStringLiteral("05"), kTable);
    store::prefill(*db, 2024, 1, kTable);
    EXPECT_EQ(rowsLike(QStringLiteral("202403*")), 1);
    EXPECT_EQ(day(QStringLiteral("20240301")), "9/Green");
    EXPECT_EQ(rowsLike(QStringLiteral("202405*")), 31);
    EXPECT_EQ(day(QStringLiteral("20240506")), "2/Red");
    EXPECT_EQ(rowsLike(QStringLiteral("202401*")), 31);
    EXPECT_EQ(rowsLike(QStringLiteral("202501*")), 31);

    // Once every first day is there, the prefill changes nothing.
    const int before = rowsLike(QStringLiteral("*"));
    store::prefill(*db, 2024, 1, kTable);
    EXPECT_EQ(rowsLike(QStringLiteral("*")), before);
}

TEST_F(PrefillTest, BuildsUnderTheChosenRules) {
    store::prefill(*db, 2026, 12, kLaw);
    EXPECT_EQ(rowsLike(QStringLiteral("*")), 31 + 365);
    EXPECT_EQ(day(QStringLiteral("20261223")), "4/None");
    EXPECT_EQ(day(QStringLiteral("20270223")), "3/Red");
    EXPECT_EQ(day(QStringLiteral("20270321")), "1/Red");
    EXPECT_EQ(day(QStringLiteral("20270322")), "2/Red");  // 春分の日 on a Sunday
}

struct RebuildTest : CalendarFixture {
    // Fourteen months under the table, January 2026 to February 2027, and one appointment.
    void SetUp() override {
        store::buildMonths(*db, 2026, 1, 14, kTable);
        testing_support::addAppointment(
            *db, {QStringLiteral("20260506"), QStringLiteral("0900"), QStringLiteral("1000"),
                  QStringLiteral("歯医者"), QString(), QStringLiteral("1")});
    }
    // The rows of the months before May 2026, with their IDs.
    QStringList beforeMay() {
        QStringList out;
        for (const QString& row : allRows())
            if (row.section(u' ', 1, 1) < QLatin1String("20260501")) out << row;
        return out;
    }
};

TEST_F(RebuildTest, ReplacesTheMonthsFromTheGivenOneOn) {
    const QStringList earlier = beforeMay();
    const QStringList tableLines = monthLines();
    const auto appointments = testing_support::storedRows(*db);

    store::rebuildFrom(*db, 2026, 5, kLaw);
    EXPECT_EQ(beforeMay(), earlier);
    EXPECT_EQ(testing_support::storedRows(*db), appointments);
    EXPECT_EQ(rowsLike(QStringLiteral("*")), 365 + 31 + 28);
    EXPECT_EQ(day(QStringLiteral("20260506")), "4/Red");
    EXPECT_EQ(day(QStringLiteral("20260922")), "3/Red");
    EXPECT_EQ(day(QStringLiteral("20261223")), "4/None");
    EXPECT_EQ(day(QStringLiteral("20270223")), "3/Red");  // the last prepared month
    EXPECT_EQ(rowsLike(QStringLiteral("202703*")), 0);
    EXPECT_EQ(day(QStringLiteral("20260321")), "7/Red");  // before May: the table's day

    // Back to the table: the calendar is what it was, row for row.
    store::rebuildFrom(*db, 2026, 5, kTable);
    EXPECT_EQ(monthLines(), tableLines);
    EXPECT_EQ(beforeMay(), earlier);
}

TEST_F(RebuildTest, LeavesMonthsWithoutRowsAndOtherKeysAlone) {
    db->execute(QStringLiteral("DELETE FROM 日付 WHERE 日付 LIKE '202608*' ;"));
    db->execute(
        QStringLiteral("DELETE FROM 日付 WHERE 日付 LIKE '202610*' AND 日付 <> '20261001' ;"));
    insertDay(QStringLiteral("2026ab01"), QStringLiteral("1"), QStringLiteral("Red"));
    insertDay(QStringLiteral("20261301"), QStringLiteral("1"), QStringLiteral("Red"));

    store::rebuildFrom(*db, 2026, 5, kLaw);
    EXPECT_EQ(rowsLike(QStringLiteral("202608*")), 0);
    EXPECT_EQ(rowsLike(QStringLiteral("202610*")), 31);  // a month with a row is made whole
    EXPECT_EQ(day(QStringLiteral("20261012")), "2/Red");
    EXPECT_EQ(day(QStringLiteral("2026ab01")), "1/Red");
    EXPECT_EQ(day(QStringLiteral("20261301")), "1/Red");
    EXPECT_EQ(day(QStringLiteral("20260506")), "4/Red");
}

TEST_F(RebuildTest, AFailureLeavesTheCalendarAsItWas) {
    db->execute(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON 日付 WHEN NEW.日付 = '20261215' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    const QStringList before = allRows();
    EXPECT_THROW(store::rebuildFrom(*db, 2026, 5, kLaw), store::Error);
    EXPECT_EQ(allRows(), before);
}

// A calendar built by the table, before the law became the default, gets the law's colours
// from the current month on at the first start that prefills under the law, and only then.
TEST_F(RebuildTest, PrefillUnderTheLawRebuildsATableCalendarOnce) {
    const QStringList earlier = beforeMay();
    const auto appointments = testing_support::storedRows(*db);

    // The table chosen: nothing is rebuilt, and nothing is recorded either.
    store::prefill(*db, 2026, 5, kTable);
    EXPECT_EQ(day(QStringLiteral("20261223")), "4/Red");

    store::prefill(*db, 2026, 5, kLaw);
    EXPECT_EQ(beforeMay(), earlier);
    EXPECT_EQ(day(QStringLiteral("20260321")), "7/Red");  // before May: the table's day
    EXPECT_EQ(day(QStringLiteral("20260506")), "4/Red");
    EXPECT_EQ(day(QStringLiteral("20261223")), "4/None");
    EXPECT_EQ(day(QStringLiteral("20270223")), "3/Red");
    EXPECT_EQ(day(QStringLiteral("20270322")), "2/Red");  // a month the prefill added
    EXPECT_EQ(rowsLike(QStringLiteral("*")), 365 + 31 + 28 + 31 + 30 + 31);
    EXPECT_EQ(testing_support::storedRows(*db), appointments);

    // Done once for the file: a later start, on the file opened anew, leaves the calendar as
    // it finds it.
    db->execute(QStringLiteral("UPDATE 日付 SET 色 = 'Red' WHERE 日付 = '20261223' ;"));
    const QStringList after = allRows();
    db.reset();
    db =
        Database::openWithoutJetConversion(env.file(QStringLiteral("data.mdb")), store::password());
    store::prefill(*db, 2026, 5, kLaw);
    EXPECT_EQ(allRows(), after);
}

TEST_F(RebuildTest, AFailedRebuildOfThePrefillIsTriedAgain) {
    db->execute(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON 日付 WHEN NEW.日付 = '20261215' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    const QStringList before = allRows();
    EXPECT_THROW(store::prefill(*db, 2026, 5, kLaw), store::Error);
    EXPECT_EQ(allRows(), before);
    db->execute(QStringLiteral("DROP TRIGGER refuse ;"));
    store::prefill(*db, 2026, 5, kLaw);
    EXPECT_EQ(day(QStringLiteral("20261223")), "4/None");
}

using July2004Test = CalendarFixture;

TEST_F(July2004Test, DeletesJuly2004OnlyWhenThe21stIsRed) {
    // An older builder marked 21 July 2004 as a holiday.
    for (int d = 1; d <= 31; ++d)
        insertDay(QStringLiteral("200407%1").arg(d, 2, 10, QLatin1Char('0')), QStringLiteral("1"),
                  d == 21 ? QStringLiteral("Red") : QStringLiteral("None"));
    store::buildMonth(*db, QStringLiteral("2004"), QStringLiteral("08"), kTable);
    store::buildMonth(*db, QStringLiteral("2014"), QStringLiteral("07"), kTable);
    store::july2004Correction(*db);
    EXPECT_EQ(rowsLike(QStringLiteral("200407*")), 0);
    EXPECT_EQ(rowsLike(QStringLiteral("200408*")), 31);
    EXPECT_EQ(rowsLike(QStringLiteral("201407*")), 31);

    // A July 2004 of this builder (the 21st "None") is never touched.
    store::buildMonth(*db, QStringLiteral("2004"), QStringLiteral("07"), kTable);
    store::july2004Correction(*db);
    EXPECT_EQ(rowsLike(QStringLiteral("200407*")), 31);
}

TEST_F(July2004Test, RebuiltByThePrefillOnlyWithinThirteenMonths) {
    struct Case {
        int year, month;
        int rowsOfJuly;
    } cases[] = {{2004, 8, 0}, {2010, 1, 0}, {2003, 7, 31}, {2004, 7, 31}};
    for (const auto& c : cases) {
        db->execute(QStringLiteral("DELETE FROM 日付 ;"));
        insertDay(QStringLiteral("20040701"), QStringLiteral("5"), QStringLiteral("None"));
        insertDay(QStringLiteral("20040721"), QStringLiteral("4"), QStringLiteral("Red"));
        store::july2004Correction(*db);
        store::prefill(*db, c.year, c.month, kTable);
        EXPECT_EQ(rowsLike(QStringLiteral("200407*")), c.rowsOfJuly) << c.year << "-" << c.month;
        if (c.rowsOfJuly) {
            EXPECT_EQ(day(QStringLiteral("20040719")), "2/Red");
            EXPECT_EQ(day(QStringLiteral("20040721")), "4/None");
        }
    }
}

using LookupDaysTest = CalendarFixture;

// The days of a span in one read, as lookupDay reads each of them: a day written twice (a Jet
// file may hold one) gives its first row, and the ends of the span are included.
TEST_F(LookupDaysTest, ASpanGivesEachDayAsLookupDayDoes) {
    insertDay(QStringLiteral("20240228"), QStringLiteral("4"), QStringLiteral("None"));
    insertDay(QStringLiteral("20240229"), QStringLiteral("5"), QStringLiteral("Red"));
    insertDay(QStringLiteral("20240229"), QStringLiteral("5"), QStringLiteral("None"));
    insertDay(QStringLiteral("20240301"), QStringLiteral("6"), QStringLiteral("Blue"));
    insertDay(QStringLiteral("20240303"), QStringLiteral("1"), QStringLiteral("Red"));
    insertDay(QStringLiteral("20240304"), QStringLiteral("2"), QStringLiteral("None"));
    const QHash<QString, store::CalendarDay> days =
        store::lookupDaysBetween(*db, QStringLiteral("20240229"), QStringLiteral("20240303"));
    QStringList keys = days.keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("20240229"), QStringLiteral("20240301"),
                                 QStringLiteral("20240303")}));
    for (const QString& key : keys) {
        const std::optional<store::CalendarDay> one = store::lookupDay(*db, key);
        ASSERT_TRUE(one) << key.toStdString();
        EXPECT_EQ(days[key].weekday, one->weekday) << key.toStdString();
        EXPECT_EQ(days[key].color, one->color) << key.toStdString();
    }
    EXPECT_EQ(days[QStringLiteral("20240229")].color, QStringLiteral("Red"));
}

}  // namespace
