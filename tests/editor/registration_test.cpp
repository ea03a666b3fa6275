// What "登 録" and "削 除" write: the checks, the rows of an appointment over its days and its
// repetition, update and deletion, and the rule that a refused statement leaves nothing behind.
#include <gtest/gtest.h>

#include <QSet>
#include <chrono>
#include <string>
#include <vector>

#include "common/date.h"
#include "editor/registration.h"
#include "store/appointment_days.h"
#include "store/database.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using editor::Entries;
using store::Database;
using testing_support::Env;
using testing_support::Row;
using testing_support::StoredRow;
using namespace std::chrono;

enum Kind { kDaily = 0, kEveryN = 1, kWeekly = 2, kMonthly = 3, kNone = 4 };

// Holidays other than Sundays in the calendar the tests use; 23 November 2024 is a Saturday.
const QSet<QString> kHolidays = {
    QStringLiteral("20230102"), QStringLiteral("20230211"), QStringLiteral("20240212"),
    QStringLiteral("20240916"), QStringLiteral("20240923"), QStringLiteral("20241104"),
    QStringLiteral("20241123"),
};

// Calendar rows from `from` to `to` (DateKeys, both included) with 曜日 and 色 as the calendar
// builder marks them.
void addCalendar(Database& db, const char* from, const char* to) {
    const sys_days first{*common::parseDateKey(QString::fromLatin1(from))};
    const sys_days last{*common::parseDateKey(QString::fromLatin1(to))};
    store::Transaction tx(db);
    for (sys_days d = first; d <= last; d += days{1}) {
        const year_month_day ymd{d};
        const QString key = common::dateKey(ymd);
        const int wd = common::weekdayNumber(ymd);
        const char* color = (wd == 1 || kHolidays.contains(key)) ? "Red"
                            : wd == 7                            ? "Blue"
                                                                 : "None";
        db.execute(QStringLiteral("INSERT INTO 日付 (日付,曜日,色) VALUES (?,?,?) ;"),
                   {key, QString::number(wd), QString::fromLatin1(color)});
    }
    tx.commit();
}

// Entries as the window reads them for an appointment from `start` to `end` (yyyymmddHHMM).
Entries span(const char* start, const char* end) {
    const QString s = QString::fromLatin1(start);
    const QString f = QString::fromLatin1(end);
    Entries e;
    e.startYear = s.mid(0, 4);
    e.startMonth = s.mid(4, 2);
    e.startDay = s.mid(6, 2);
    e.startHour = s.mid(8, 2);
    e.startMinute = s.mid(10, 2);
    e.endYear = f.mid(0, 4);
    e.endMonth = f.mid(4, 2);
    e.endDay = f.mid(6, 2);
    e.endHour = f.mid(8, 2);
    e.endMinute = f.mid(10, 2);
    e.title = QStringLiteral("会議");
    e.remarks = QStringLiteral("第二会議室");
    e.color = 2;
    return e;
}

std::vector<StoredRow> stored(Database& db) {
    return testing_support::storedRows(db);
}

// "yyyymmdd HHMM-HHMM" for each stored row, in ID order.
std::vector<std::string> days(Database& db) {
    std::vector<std::string> out;
    for (const StoredRow& s : stored(db))
        out.push_back((s.row.date + ' ' + s.row.start + '-' + s.row.end).toStdString());
    return out;
}

// The same with the ID in front: "12:yyyymmdd HHMM-HHMM".
std::vector<std::string> idDays(Database& db) {
    std::vector<std::string> out;
    for (const StoredRow& s : stored(db))
        out.push_back(
            (QString::number(s.id) + ':' + s.row.date + ' ' + s.row.start + '-' + s.row.end)
                .toStdString());
    return out;
}

void insertRow(Database& db, const Row& r) {
    testing_support::addAppointment(db, r);
}

struct Book {
    Env env;
    std::unique_ptr<Database> db;
    Book() {
        db = Database::openWithoutJetConversion(env.makeDatabase(), store::password());
        addCalendar(*db, "20221101", "20221110");
        addCalendar(*db, "20221115", "20221130");  // a gap, then the calendar goes on
        addCalendar(*db, "20230101", "20241231");
    }
};

// --- Checks -------------------------------------------------------------------------------

const QString kNoDate = QStringLiteral("日付が入力されていません。");
const QString kNoTime = QStringLiteral("時間が正しく設定されていません。設定してください。");
const QString kBadDate = QStringLiteral("日付が正しく設定されていません。設定してください。");
const QString kNoTitle = QStringLiteral("予定内容が入力されていません。入力してください。");
const QString kPeriod = QStringLiteral(
    "期間が正しくに設定されていません。期間がないかもしくは逆転しています。再設定してください。");
const QString kNoInterval = QStringLiteral("日毎が設定されていません。設定してください。");

TEST(RegistrationCheckTest, RefusesWithTheFirstFailingMessage) {
    struct Case {
        const char* name;
        const char* start;
        const char* end;
        void (*change)(Entries&);
        QString message;
    } cases[] = {
        {"start year empty", "202405010900", "202405011000", [](Entries& e) { e.startYear = ""; },
         kNoDate},
        {"start month empty", "202405010900", "202405011000", [](Entries& e) { e.startMonth = ""; },
         kNoDate},
        {"start day empty", "202405010900", "202405011000", [](Entries& e) { e.startDay = ""; },
         kNoDate},
        {"end day empty", "202405010900", "202405011000", [](Entries& e) { e.endDay = ""; },
         kNoDate},
        {"start hour empty", "202405010900", "202405011000", [](Entries& e) { e.startHour = ""; },
         kNoTime},
        {"start minute empty", "202405010900", "202405011000",
         [](Entries& e) { e.startMinute = ""; }, kNoTime},
        {"end hour empty", "202405010900", "202405011000", [](Entries& e) { e.endHour = ""; },
         kNoTime},
        {"end minute empty", "202405010900", "202405011000", [](Entries& e) { e.endMinute = ""; },
         kNoTime},
        {"date before time", "202405010900", "202405011000",
         [](Entries& e) {
             e.startDay = "";
             e.endHour = "";
         },
         kNoDate},
        {"31 April start", "202404310900", "202405011000", [](Entries&) {}, kBadDate},
        {"30 February end", "202402010900", "202402301000", [](Entries&) {}, kBadDate},
        {"29 February of 2023", "202302290900", "202302291000", [](Entries&) {}, kBadDate},
        {"time before a bad date", "202404310900", "202405011000",
         [](Entries& e) { e.startMinute = ""; }, kNoTime},
        {"bad date before title", "202404310900", "202405011000", [](Entries& e) { e.title = ""; },
         kBadDate},
        {"empty title", "202405010900", "202405011000", [](Entries& e) { e.title = ""; }, kNoTitle},
        {"title before period", "202405010900", "202405010900", [](Entries& e) { e.title = ""; },
         kNoTitle},
        {"start equals end", "202405010900", "202405010900", [](Entries&) {}, kPeriod},
        {"end before start same day", "202405011000", "202405010930", [](Entries&) {}, kPeriod},
        {"end date before start date", "202405030900", "202405021000", [](Entries&) {}, kPeriod},
        {"stored 0000 to 0000 row", "202405020000", "202405020000", [](Entries&) {}, kPeriod},
        {"every N days without N", "202405010900", "202405011000",
         [](Entries& e) { e.repeatKind = kEveryN; }, kNoInterval},
        {"every N days without N and count", "202405010900", "202405011000",
         [](Entries& e) {
             e.repeatKind = kEveryN;
             e.count = "5";
         },
         kNoInterval},
        {"period before interval", "202405010900", "202405010900",
         [](Entries& e) { e.repeatKind = kEveryN; }, kPeriod},
    };
    for (const Case& c : cases) {
        Entries e = span(c.start, c.end);
        c.change(e);
        const common::Status refused = editor::check(e);
        EXPECT_EQ(refused.kind(), common::Status::Kind::Usage) << c.name;
        EXPECT_EQ(refused.message().toStdString(), c.message.toStdString()) << c.name;
    }
}

TEST(RegistrationCheckTest, PassesValidEntries) {
    struct Case {
        const char* name;
        const char* start;
        const char* end;
        void (*change)(Entries&);
    } cases[] = {
        {"one hour", "202405010900", "202405011000", [](Entries&) {}},
        {"title of spaces", "202405010900", "202405011000", [](Entries& e) { e.title = "   "; }},
        {"29 February 2024", "202402292300", "202403010100", [](Entries&) {}},
        {"ends at 24", "202405010900", "202405012400", [](Entries&) {}},
        {"ends at midnight next day", "202405012200", "202405020000", [](Entries&) {}},
        {"every N days with N", "202405010900", "202405011000",
         [](Entries& e) {
             e.repeatKind = kEveryN;
             e.interval = "3";
         }},
        {"daily without count", "202405010900", "202405011000",
         [](Entries& e) { e.repeatKind = kDaily; }},
        {"empty remarks", "202405010900", "202405011000", [](Entries& e) { e.remarks = ""; }},
    };
    for (const Case& c : cases) {
        Entries e = span(c.start, c.end);
        c.change(e);
        const common::Status passed = editor::check(e);
        EXPECT_TRUE(passed.isOk()) << c.name << ": " << passed.message().toStdString();
    }
}

// --- Registration ---------------------------------------------------------------------------

TEST(RegistrationInsertTest, SplitsAnAppointmentIntoOneRowPerDay) {
    struct Case {
        const char* name;
        const char* start;
        const char* end;
        std::vector<std::string> rows;
    } cases[] = {
        {"three days",
         "202405012200",
         "202405031000",
         {"20240501 2200-2400", "20240502 0000-2400", "20240503 0000-1000"}},
        // No row from "0000" to "0000": it covers no time and the page cannot lay it.
        {"ends at midnight of the next day",
         "202405012200",
         "202405020000",
         {"20240501 2200-2400"}},
        {"ends at midnight two days later",
         "202405012200",
         "202405030000",
         {"20240501 2200-2400", "20240502 0000-2400"}},
        {"ends at 24 of its day", "202405010900", "202405012400", {"20240501 0900-2400"}},
        {"one day", "202405010900", "202405011030", {"20240501 0900-1030"}},
        {"over the year's end",
         "202312302300",
         "202401020100",
         {"20231230 2300-2400", "20231231 0000-2400", "20240101 0000-2400", "20240102 0000-0100"}},
        {"over a leap day",
         "202402281200",
         "202403011200",
         {"20240228 1200-2400", "20240229 0000-2400", "20240301 0000-1200"}},
        // The split goes by the dates, not by the calendar table.
        {"outside the calendar",
         "203001010900",
         "203001021000",
         {"20300101 0900-2400", "20300102 0000-1000"}},
    };
    for (const Case& c : cases) {
        Book b;
        const Entries e = span(c.start, c.end);
        ASSERT_TRUE(editor::registerInsert(*b.db, e).isOk());
        EXPECT_EQ(days(*b.db), c.rows) << c.name;
        for (const StoredRow& s : stored(*b.db)) {
            EXPECT_EQ(s.row.title, e.title) << c.name;
            EXPECT_EQ(s.row.remarks, e.remarks) << c.name;
            EXPECT_EQ(s.row.flag, "2") << c.name;
        }
    }
}

struct Repeat {
    const char* name;
    const char* start;
    const char* end;
    int kind;
    const char* interval;
    const char* count;
    bool holidays, saturdays, sundays;
    std::vector<std::string> rows;
};

Entries entriesOf(const Repeat& r) {
    Entries e = span(r.start, r.end);
    e.repeatKind = r.kind;
    e.interval = QString::fromLatin1(r.interval);
    e.count = QString::fromLatin1(r.count);
    e.skipHolidays = r.holidays;
    e.skipSaturdays = r.saturdays;
    e.skipSundays = r.sundays;
    return e;
}

TEST(RegistrationInsertTest, RepeatsFromTheStartDateWithItsSkips) {
    const Repeat cases[] = {
        {"daily skipping weekends",
         "202408290900",
         "202408291000",
         kDaily,
         "",
         "5",
         false,
         true,
         true,
         {"20240829 0900-1000", "20240830 0900-1000", "20240902 0900-1000"}},
        {"count 1",
         "202408290900",
         "202408291000",
         kDaily,
         "",
         "1",
         false,
         false,
         false,
         {"20240829 0900-1000"}},
        {"no count chosen",
         "202408290900",
         "202408291000",
         kWeekly,
         "",
         "",
         false,
         false,
         false,
         {"20240829 0900-1000"}},
        {"monthly from 31 January 2024",
         "202401310900",
         "202401311000",
         kMonthly,
         "",
         "4",
         false,
         false,
         false,
         {"20240131 0900-1000", "20240302 0900-1000", "20240331 0900-1000", "20240501 0900-1000"}},
        {"monthly from 31 January 2023",
         "202301310900",
         "202301311000",
         kMonthly,
         "",
         "4",
         false,
         false,
         false,
         {"20230131 0900-1000", "20230303 0900-1000", "20230331 0900-1000", "20230501 0900-1000"}},
        {"monthly from 29 January 2023",
         "202301290900",
         "202301291000",
         kMonthly,
         "",
         "3",
         false,
         false,
         false,
         {"20230129 0900-1000", "20230301 0900-1000", "20230329 0900-1000"}},
        {"monthly from 29 January 2024",
         "202401290900",
         "202401291000",
         kMonthly,
         "",
         "3",
         false,
         false,
         false,
         {"20240129 0900-1000", "20240229 0900-1000", "20240329 0900-1000"}},
        {"monthly over the year's end",
         "202411150900",
         "202411151000",
         kMonthly,
         "",
         "3",
         false,
         false,
         false,
         {"20241115 0900-1000", "20241215 0900-1000", "20250115 0900-1000"}},
        {"every 10 days",
         "202409010900",
         "202409011000",
         kEveryN,
         "10",
         "4",
         false,
         false,
         false,
         {"20240901 0900-1000", "20240911 0900-1000", "20240921 0900-1000", "20241001 0900-1000"}},
        {"weekly",
         "202402260900",
         "202402261000",
         kWeekly,
         "",
         "3",
         false,
         false,
         false,
         {"20240226 0900-1000", "20240304 0900-1000", "20240311 0900-1000"}},
        // The months a repetition reaches past the calendar are built for it, by the law.
        {"past the calendar's end",
         "202412280900",
         "202412281000",
         kDaily,
         "",
         "10",
         false,
         false,
         false,
         {"20241228 0900-1000", "20241229 0900-1000", "20241230 0900-1000", "20241231 0900-1000",
          "20250101 0900-1000", "20250102 0900-1000", "20250103 0900-1000", "20250104 0900-1000",
          "20250105 0900-1000", "20250106 0900-1000"}},
        {"first candidate past the calendar",
         "202412310900",
         "202412311000",
         kDaily,
         "",
         "5",
         false,
         false,
         false,
         {"20241231 0900-1000", "20250101 0900-1000", "20250102 0900-1000", "20250103 0900-1000",
          "20250104 0900-1000"}},
        {"a built month's holidays are skipped",
         "202412300900",
         "202412301000",
         kDaily,
         "",
         "4",
         true,
         false,
         false,
         {"20241230 0900-1000", "20241231 0900-1000", "20250102 0900-1000"}},
        {"monthly a year past the calendar",
         "202412150900",
         "202412151000",
         kMonthly,
         "",
         "12",
         false,
         false,
         false,
         {"20241215 0900-1000", "20250115 0900-1000", "20250215 0900-1000", "20250315 0900-1000",
          "20250415 0900-1000", "20250515 0900-1000", "20250615 0900-1000", "20250715 0900-1000",
          "20250815 0900-1000", "20250915 0900-1000", "20251015 0900-1000", "20251115 0900-1000"}},
        {"start long before the calendar",
         "201001010900",
         "201001011000",
         kDaily,
         "",
         "5",
         false,
         false,
         false,
         {"20100101 0900-1000", "20100102 0900-1000", "20100103 0900-1000", "20100104 0900-1000",
          "20100105 0900-1000"}},
        {"stops at the first missing day",
         "202211080900",
         "202211081000",
         kDaily,
         "",
         "20",
         false,
         false,
         false,
         {"20221108 0900-1000", "20221109 0900-1000", "20221110 0900-1000"}},
        {"a skipped day still counts",
         "202408300900",
         "202408301000",
         kDaily,
         "",
         "3",
         false,
         true,
         true,
         {"20240830 0900-1000"}},
        {"holiday on a Saturday skipped as a holiday",
         "202411090900",
         "202411091000",
         kWeekly,
         "",
         "4",
         true,
         false,
         false,
         {"20241109 0900-1000", "20241116 0900-1000", "20241130 0900-1000"}},
        {"holiday on a Saturday skipped as a Saturday",
         "202411220900",
         "202411221000",
         kDaily,
         "",
         "3",
         false,
         true,
         false,
         {"20241122 0900-1000", "20241124 0900-1000"}},
        {"holidays alone keep Sundays and Saturdays",
         "202409130900",
         "202409131000",
         kDaily,
         "",
         "5",
         true,
         false,
         false,
         {"20240913 0900-1000", "20240914 0900-1000", "20240915 0900-1000", "20240917 0900-1000"}},
        {"Sundays alone keep Monday holidays",
         "202409130900",
         "202409131000",
         kDaily,
         "",
         "5",
         false,
         false,
         true,
         {"20240913 0900-1000", "20240914 0900-1000", "20240916 0900-1000", "20240917 0900-1000"}},
        {"first occurrence on a skipped kind of day",
         "202409010900",
         "202409011000",
         kDaily,
         "",
         "2",
         false,
         false,
         true,
         {"20240901 0900-1000", "20240902 0900-1000"}},
        // The repetition fields are disabled over several days; a count left chosen there would
        // add rows from 22:00 to 10:00.
        {"count left chosen on a several-day appointment",
         "202405012200",
         "202405031000",
         kDaily,
         "",
         "3",
         false,
         false,
         false,
         {"20240501 2200-2400", "20240502 0000-2400", "20240503 0000-1000"}},
    };
    for (const Repeat& c : cases) {
        Book b;
        const Entries e = entriesOf(c);
        ASSERT_TRUE(editor::check(e).isOk()) << c.name;
        ASSERT_TRUE(editor::registerInsert(*b.db, e).isOk());
        EXPECT_EQ(days(*b.db), c.rows) << c.name;
        for (const StoredRow& s : stored(*b.db)) {
            EXPECT_EQ(s.row.title, "会議") << c.name;
            EXPECT_EQ(s.row.remarks, "第二会議室") << c.name;
            EXPECT_EQ(s.row.flag, "2") << c.name;
        }
    }
}

TEST(RegistrationInsertTest, StoresTitleAndRemarksExactlyAsTyped) {
    struct Case {
        const char* name;
        QString title;
        QString remarks;
        QString storedRemarks;
    } cases[] = {
        {"single quote", QStringLiteral("O'Brien's 'meeting'"), QStringLiteral("it's"),
         QStringLiteral("it's")},
        {"double quote", QStringLiteral("say \"hi\""), QStringLiteral("\"\""),
         QStringLiteral("\"\"")},
        {"line breaks", QStringLiteral("a"), QStringLiteral("line 1\r\nline 2\nline 3\r"),
         QStringLiteral("line 1\r\nline 2\nline 3\r")},
        {"HTML", QStringLiteral("<b>bold</b> &amp; <script>x()</script>"),
         QStringLiteral("<td>cell</td>"), QStringLiteral("<td>cell</td>")},
        {"emoji", QStringLiteral("誕生日 🎂👨‍👩‍👧"), QStringLiteral("🎉"),
         QStringLiteral("🎉")},
        {"title of spaces", QStringLiteral("   "), QStringLiteral(""), QStringLiteral(" ")},
        {"SQL in the text", QStringLiteral("x'); DELETE FROM スケジュール; --"),
         QStringLiteral("' OR '1'='1"), QStringLiteral("' OR '1'='1")},
        {"empty remarks", QStringLiteral("会議"), QStringLiteral(""), QStringLiteral(" ")},
        {"remarks of spaces kept", QStringLiteral("会議"), QStringLiteral("  "),
         QStringLiteral("  ")},
    };
    for (const Case& c : cases) {
        Book b;
        // Two days, then a repetition of one day: every row carries the same texts.
        Entries e = span("202409022300", "202409030100");
        e.title = c.title;
        e.remarks = c.remarks;
        e.color = 1;
        ASSERT_TRUE(editor::check(e).isOk()) << c.name;
        ASSERT_TRUE(editor::registerInsert(*b.db, e).isOk());
        e = span("202409100900", "202409101000");
        e.title = c.title;
        e.remarks = c.remarks;
        e.color = 1;
        e.repeatKind = kDaily;
        e.count = "2";
        ASSERT_TRUE(editor::registerInsert(*b.db, e).isOk());
        const auto rows = stored(*b.db);
        ASSERT_EQ(rows.size(), 4u) << c.name;
        for (const StoredRow& s : rows) {
            EXPECT_EQ(s.row.title, c.title) << c.name;
            EXPECT_EQ(s.row.remarks, c.storedRemarks) << c.name;
            EXPECT_EQ(s.row.flag, "1") << c.name;
        }
    }
}

// --- Update and deletion --------------------------------------------------------------------

Row row(const char* date, const char* start, const char* end, const char* title = "朝会",
        const char* remarks = " ", const char* flag = "3") {
    return {QString::fromLatin1(date), QString::fromLatin1(start), QString::fromLatin1(end),
            QString::fromUtf8(title),  QString::fromUtf8(remarks), QString::fromLatin1(flag)};
}

TEST(DeleteLaterRepetitionsTest, DeletesEqualRowsFromTheCurrentIdOn) {
    struct Case {
        const char* name;
        std::vector<Row> rows;  // inserted in order, IDs from 1
        qint64 from;
        std::vector<qint64> left;
    } cases[] = {
        {"daily repetition, from its third row",
         {row("20240101", "0800", "0900", "other"), row("20240101", "0800", "0900", "other"),
          row("20240101", "0800", "0900", "other"), row("20240101", "0800", "0900", "other"),
          row("20240101", "0800", "0900", "other"), row("20240101", "0800", "0900", "other"),
          row("20240101", "0800", "0900", "other"), row("20240101", "0800", "0900", "other"),
          row("20240101", "0800", "0900", "other"), row("20240902", "0900", "1000"),
          row("20240903", "0900", "1000"), row("20240904", "0900", "1000"),
          row("20240905", "0900", "1000"), row("20240906", "0900", "1000")},
         12,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"a later row on an earlier day goes, a smaller ID stays",
         {row("20241201", "0900", "1000"), row("20240902", "0900", "1000"),
          row("20240903", "0900", "1000"), row("20240904", "0900", "1000"),
          row("20240101", "0900", "1000")},
         3,
         {1, 2}},
        {"first day of a three-day appointment",
         {row("20240501", "2200", "2400"), row("20240502", "0000", "2400"),
          row("20240503", "0000", "1000"), row("20240508", "2200", "2400")},
         1,
         {2, 3}},
        {"each of the five values must be equal",
         {row("20240902", "0900", "1000"), row("20240903", "0930", "1000"),
          row("20240904", "0900", "1030"), row("20240905", "0900", "1000", "朝会 "),
          row("20240906", "0900", "1000", "朝会", "  "),
          row("20240907", "0900", "1000", "朝会", " ", "4"), row("20240908", "0900", "1000")},
         1,
         {2, 3, 4, 5, 6}},
        {"texts with quotes match",
         {row("20240902", "0900", "1000", "it's \"x\"", "a'\r\nb"),
          row("20240903", "0900", "1000", "it's \"x\"", "a'\r\nb"),
          row("20240904", "0900", "1000", "it's", "a'\r\nb")},
         1,
         {3}},
        {"the last row of a repetition alone",
         {row("20240902", "0900", "1000"), row("20240903", "0900", "1000")},
         2,
         {1}},
        {"an ID that is gone deletes nothing",
         {row("20240902", "0900", "1000"), row("20240903", "0900", "1000")},
         7,
         {1, 2}},
    };
    for (const Case& c : cases) {
        Book b;
        for (const Row& r : c.rows) insertRow(*b.db, r);
        ASSERT_TRUE(editor::deleteLaterRepetitions(*b.db, c.from).isOk());
        std::vector<qint64> left;
        for (const StoredRow& s : stored(*b.db)) left.push_back(s.id);
        EXPECT_EQ(left, c.left) << c.name;
    }
}

TEST(DeleteLaterRepetitionsTest, EmptyRemarksMatchAsASpace) {
    Book b;
    Entries e = span("202409020900", "202409021000");
    e.remarks = "";
    e.repeatKind = kDaily;
    e.count = "3";
    ASSERT_TRUE(editor::registerInsert(*b.db, e).isOk());
    e.remarks = "x";
    e.count = "";
    ASSERT_TRUE(editor::registerInsert(*b.db, e).isOk());
    ASSERT_TRUE(editor::deleteLaterRepetitions(*b.db, 1).isOk());
    EXPECT_EQ(idDays(*b.db), std::vector<std::string>{"4:20240902 0900-1000"});
}

TEST(RegisterUpdateTest, RewritesTheCurrentRowAndInsertsTheOtherDays) {
    struct Case {
        const char* name;
        std::vector<Row> rows;
        qint64 id;
        Repeat entries;
        std::vector<std::string> after;
    } cases[] = {
        {"moving one row of a repetition",
         {row("20240902", "0900", "1000"), row("20240903", "0900", "1000"),
          row("20240904", "0900", "1000")},
         2,
         {"", "202409100900", "202409101000", kNone, "", "", false, false, false, {}},
         {"1:20240902 0900-1000", "2:20240910 0900-1000", "3:20240904 0900-1000"}},
        {"saving a row into several days",
         {row("20240902", "0900", "1000"), row("20240903", "0900", "1000")},
         1,
         {"", "202409022200", "202409041000", kNone, "", "", false, false, false, {}},
         {"1:20240902 2200-2400", "2:20240903 0900-1000", "3:20240903 0000-2400",
          "4:20240904 0000-1000"}},
        {"the earlier several-day version stays",
         {row("20240501", "2200", "2400"), row("20240502", "0000", "2400"),
          row("20240503", "0000", "1000")},
         1,
         {"", "202405012300", "202405030900", kNone, "", "", false, false, false, {}},
         {"1:20240501 2300-2400", "2:20240502 0000-2400", "3:20240503 0000-1000",
          "4:20240502 0000-2400", "5:20240503 0000-0900"}},
        {"saving unchanged",
         {row("20240902", "0900", "1000"), row("20240903", "0930", "1000")},
         2,
         {"", "202409030930", "202409031000", kNone, "", "", false, false, false, {}},
         {"1:20240902 0900-1000", "2:20240903 0930-1000"}},
        {"given a repetition when saved",
         {row("20240913", "0900", "1000")},
         1,
         {"", "202409130900", "202409131000", kDaily, "", "5", true, false, true, {}},
         {"1:20240913 0900-1000", "2:20240914 0900-1000", "3:20240917 0900-1000"}},
        {"a count left chosen on several days repeats nothing",
         {row("20240902", "0900", "1000")},
         1,
         {"", "202409020900", "202409031000", kWeekly, "", "2", false, false, false, {}},
         {"1:20240902 0900-2400", "2:20240903 0000-1000"}},
        {"ends at midnight of the next day",
         {row("20240902", "0900", "1000")},
         1,
         {"", "202409022200", "202409030000", kNone, "", "", false, false, false, {}},
         {"1:20240902 2200-2400"}},
    };
    for (const Case& c : cases) {
        Book b;
        for (const Row& r : c.rows) insertRow(*b.db, r);
        Entries e = entriesOf(c.entries);
        e.title = "朝会";
        e.remarks = "";
        e.color = 3;
        ASSERT_TRUE(editor::check(e).isOk()) << c.name;
        ASSERT_TRUE(editor::registerUpdate(*b.db, c.id, e).isOk());
        EXPECT_EQ(idDays(*b.db), c.after) << c.name;
        for (const StoredRow& s : stored(*b.db)) {
            EXPECT_EQ(s.row.title, "朝会") << c.name;
            EXPECT_EQ(s.row.remarks, " ") << c.name;
            EXPECT_EQ(s.row.flag, "3") << c.name;
        }
    }
}

TEST(RegisterUpdateTest, WritesTheNewTextsAndColor) {
    Book b;
    insertRow(*b.db, row("20240902", "0900", "1000"));
    insertRow(*b.db, row("20240903", "0900", "1000"));
    Entries e = span("202409020900", "202409021000");
    e.title = "it's \"new\"\r\n<b>";
    e.remarks = "🎉";
    e.color = 1;
    ASSERT_TRUE(editor::registerUpdate(*b.db, 1, e).isOk());
    const auto rows = stored(*b.db);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].row, (Row{"20240902", "0900", "1000", e.title, "🎉", "1"}));
    EXPECT_EQ(rows[1].row, row("20240903", "0900", "1000"));
}

TEST(DeleteRowTest, DeletesTheCurrentRowAlone) {
    struct Case {
        const char* name;
        const char* start;
        const char* end;
        qint64 id;
        std::vector<std::string> left;
    } cases[] = {
        {"last day of a three-day appointment",
         "202405012200",
         "202405031000",
         3,
         {"1:20240501 2200-2400", "2:20240502 0000-2400"}},
        {"middle day",
         "202405012200",
         "202405031000",
         2,
         {"1:20240501 2200-2400", "3:20240503 0000-1000"}},
        {"a 0000 to 0000 row", "202405012200", "202405020000", 2, {"1:20240501 2200-2400"}},
    };
    for (const Case& c : cases) {
        Book b;
        ASSERT_TRUE(editor::registerInsert(*b.db, span(c.start, c.end)).isOk());
        ASSERT_TRUE(editor::deleteRow(*b.db, c.id).isOk());
        EXPECT_EQ(idDays(*b.db), c.left) << c.name;
    }
}

TEST(DeleteRowTest, ZeroToZeroRowIsRefusedOnSaveButDeleted) {
    Book b;
    ASSERT_TRUE(editor::registerInsert(*b.db, span("202405012200", "202405020000")).isOk());
    // The window loads the row's own day and times.
    const Entries loaded = span("202405020000", "202405020000");
    EXPECT_EQ(editor::check(loaded).message(), kPeriod);
    ASSERT_TRUE(editor::deleteRow(*b.db, 2).isOk());
    EXPECT_EQ(idDays(*b.db), std::vector<std::string>{"1:20240501 2200-2400"});
}

// --- The days of one appointment --------------------------------------------------------------

// The row IDs of each appointment, as everything that reads the rows groups them.
std::vector<std::vector<qint64>> appointments(Database& db) {
    std::vector<std::vector<qint64>> out;
    for (const store::Appointment& a : store::appointmentsOf(db, store::allRows(db)))
        out.push_back(a.ids());
    return out;
}

TEST(AppointmentDaysTest, WhatRegistrationWritesOverSeveralDaysIsOneAppointment) {
    using Groups = std::vector<std::vector<qint64>>;
    struct Case {
        const char* name;
        Repeat inserted;
        std::vector<qint64> updated;  // the rows saved again with `to`; none: no update
        Repeat to;
        Groups groups;
    };
    const Repeat trip{"", "202405012200", "202405031000", kNone, "", "", false, false, false, {}};
    const Case cases[] = {
        {"a trip of three days", trip, {}, {}, {{1, 2, 3}}},
        {"a whole day repeated daily",
         {"", "202409020000", "202409022400", kDaily, "", "3", false, false, false, {}},
         {},
         {},
         {{1}, {2}, {3}}},
        {"the trip a day longer",
         trip,
         {1, 2, 3},
         {"", "202405012200", "202405041000", kNone, "", "", false, false, false, {}},
         {{1, 2, 3, 4}}},
        {"the trip down to one day",
         trip,
         {1, 2, 3},
         {"", "202405010900", "202405011000", kNone, "", "", false, false, false, {}},
         {{1}}},
        {"one day saved over two",
         {"", "202405010900", "202405011000", kNone, "", "", false, false, false, {}},
         {1},
         {"", "202405012200", "202405020600", kNone, "", "", false, false, false, {}},
         {{1, 2}}},
    };
    for (const Case& c : cases) {
        Book b;
        ASSERT_TRUE(editor::registerInsert(*b.db, entriesOf(c.inserted)).isOk());
        if (!c.updated.empty()) {
            ASSERT_TRUE(editor::registerGroupUpdate(*b.db, c.updated, entriesOf(c.to)).isOk());
        }
        EXPECT_EQ(appointments(*b.db), c.groups) << c.name;
    }
}

// --- A database that refuses writes ------------------------------------------------------------

// Refuses the insert that would make the table hold more than `rows` rows.
void refuseInsertsBeyond(Database& db, int rows) {
    db.execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON スケジュール WHEN (SELECT "
                              "count(*) FROM スケジュール) >= %1 BEGIN SELECT RAISE(ABORT, "
                              "'database or disk is full'); END;")
                   .arg(rows));
}

TEST(RegistrationFailureTest, RefusedStatementLeavesNothingOfTheRegistration) {
    struct Case {
        const char* name;
        void (*refuse)(Database&);
        Repeat entries;
    } cases[] = {
        {"third day of a split refused",
         [](Database& db) { refuseInsertsBeyond(db, 3); },
         {"", "202405012200", "202405051000", kNone, "", "", false, false, false, {}}},
        {"third row of a repetition refused",
         [](Database& db) { refuseInsertsBeyond(db, 3); },
         {"", "202409020900", "202409021000", kDaily, "", "5", false, false, false, {}}},
        {"read-only connection",
         [](Database& db) { db.execute(QStringLiteral("PRAGMA query_only = 1;")); },
         {"", "202409020900", "202409021000", kDaily, "", "5", false, false, false, {}}},
    };
    for (const Case& c : cases) {
        Book b;
        insertRow(*b.db, row("20240101", "0800", "0900"));
        c.refuse(*b.db);
        EXPECT_EQ(editor::registerInsert(*b.db, entriesOf(c.entries)).message(),
                  editor::kSaveFailed)
            << c.name;
        EXPECT_EQ(idDays(*b.db), std::vector<std::string>{"1:20240101 0800-0900"}) << c.name;
        // No transaction is left open: once writes are accepted again, registering works.
        b.db->execute(QStringLiteral("DROP TRIGGER IF EXISTS refuse;"));
        b.db->execute(QStringLiteral("PRAGMA query_only = 0;"));
        ASSERT_TRUE(editor::registerInsert(*b.db, span("202409020900", "202409021000")).isOk());
        EXPECT_EQ(stored(*b.db).size(), 2u) << c.name;
    }
}

TEST(RegistrationFailureTest, RefusedStatementLeavesTheUpdatedRowAsItWas) {
    struct Case {
        const char* name;
        void (*refuse)(Database&);
        Repeat entries;
    } cases[] = {
        {"a day of the split refused",
         [](Database& db) { refuseInsertsBeyond(db, 3); },
         {"", "202409022200", "202409061000", kNone, "", "", false, false, false, {}}},
        {"a repetition row refused",
         [](Database& db) { refuseInsertsBeyond(db, 2); },
         {"", "202409020900", "202409021000", kDaily, "", "4", false, false, false, {}}},
        {"read-only connection",
         [](Database& db) { db.execute(QStringLiteral("PRAGMA query_only = 1;")); },
         {"", "202409020900", "202409021000", kNone, "", "", false, false, false, {}}},
    };
    for (const Case& c : cases) {
        Book b;
        insertRow(*b.db, row("20240101", "0800", "0900"));
        c.refuse(*b.db);
        Entries e = entriesOf(c.entries);
        e.title = "changed";
        EXPECT_EQ(editor::registerUpdate(*b.db, 1, e).message(), editor::kSaveFailed) << c.name;
        const auto rows = stored(*b.db);
        ASSERT_EQ(rows.size(), 1u) << c.name;
        EXPECT_EQ(rows[0].row, row("20240101", "0800", "0900")) << c.name;
    }
}

TEST(RegistrationFailureTest, RefusedDeletionDeletesNothing) {
    Book b;
    for (const char* d : {"20240902", "20240903", "20240904"})
        insertRow(*b.db, row(d, "0900", "1000"));
    b.db->execute(
        QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON スケジュール WHEN OLD.ID = 3 "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    EXPECT_EQ(editor::deleteLaterRepetitions(*b.db, 1).message(), editor::kDeleteFailed);
    EXPECT_EQ(stored(*b.db).size(), 3u);
    b.db->execute(QStringLiteral("PRAGMA query_only = 1;"));
    EXPECT_EQ(editor::deleteRow(*b.db, 1).message(), editor::kDeleteFailed);
    EXPECT_EQ(stored(*b.db).size(), 3u);
}

}  // namespace
