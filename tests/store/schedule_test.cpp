// The appointments table's own functions, checked against the rows in the database, and the
// time of day as the table stores it.
#include "store/schedule.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "store/database.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using store::AppointmentRow;
using store::TimeOfDay;
using testing_support::Env;
using testing_support::Row;
using testing_support::StoredRow;

Row asTestRow(const AppointmentRow& r) {
    return {r.date, r.start, r.end, r.title, r.remarks, r.flag};
}

AppointmentRow row(const char* date, const char* start, const char* end, const char* title,
                   const char* flag = "1") {
    return {QString::fromUtf8(date),  QString::fromUtf8(start), QString::fromUtf8(end),
            QString::fromUtf8(title), QStringLiteral(" "),      QString::fromUtf8(flag)};
}

struct ScheduleFixture : ::testing::Test {
    Env env;
    std::unique_ptr<store::Database> db =
        store::Database::openWithoutJetConversion(env.makeDatabase(), store::password());

    qint64 add(const AppointmentRow& r) {
        return testing_support::addAppointment(*db, asTestRow(r));
    }
    std::vector<qint64> idsOf(const std::vector<store::StoredRow>& rows) {
        std::vector<qint64> ids;
        for (const auto& r : rows) ids.push_back(r.id);
        return ids;
    }
    std::vector<qint64> idsOf(const std::vector<store::Appointment>& found) {
        std::vector<qint64> ids;
        for (const auto& a : found) ids.push_back(a.firstId());
        return ids;
    }
};

TEST_F(ScheduleFixture, InsertUpdateDeleteAndReadById) {
    const AppointmentRow a = row("20240605", "0900", "1000", "会議");
    const qint64 id = store::insertRow(*db, a);
    const qint64 other = add(row("20240606", "1200", "1300", "昼食"));
    ASSERT_EQ(
        testing_support::storedRows(*db),
        (std::vector<StoredRow>{{id, asTestRow(a)},
                                {other, asTestRow(row("20240606", "1200", "1300", "昼食"))}}));
    EXPECT_EQ(store::readRow(*db, id), a);

    AppointmentRow changed = row("20240607", "0000", "2400", "終日 & <b>", "3");
    changed.remarks = QStringLiteral("備考\r\n二行目");
    store::updateRow(*db, id, changed);
    EXPECT_EQ(store::readRow(*db, id), changed);
    EXPECT_EQ(testing_support::storedRows(*db)[1].row,
              asTestRow(row("20240606", "1200", "1300", "昼食")));

    store::deleteRow(*db, id);
    EXPECT_EQ(store::readRow(*db, id), std::nullopt);
    ASSERT_EQ(testing_support::storedRows(*db).size(), 1u);
    EXPECT_EQ(testing_support::storedRows(*db)[0].id, other);

    // A row that is gone: nothing is written, nothing raised.
    store::updateRow(*db, id, changed);
    store::deleteRow(*db, id);
    EXPECT_EQ(testing_support::storedRows(*db).size(), 1u);
    // IDs only grow: a new row never takes the number of a deleted one.
    EXPECT_GT(store::insertRow(*db, a), other);
}

// Many rows at once take the numbers one row at a time would have: past a deleted last row
// (the engine never gives its number again), across more rows than one statement holds, and
// the next single row goes on after them.
TEST_F(ScheduleFixture, ManyRowsAtOnceTakeTheIdsOfOneRowAtATime) {
    EXPECT_TRUE(store::insertRows(*db, {}).empty());
    const qint64 first = store::insertRow(*db, row("20240601", "0900", "1000", "先"));
    const qint64 deleted = store::insertRow(*db, row("20240601", "1000", "1100", "消す"));
    store::deleteRow(*db, deleted);

    std::vector<AppointmentRow> rows;
    for (int i = 0; i < 333; ++i) {
        AppointmentRow r = row("20240602", "0800", "0900", "繰り返し");
        r.date = QStringLiteral("2024%1").arg(1000 + i);
        r.remarks = QStringLiteral("備考 %1").arg(i);
        rows.push_back(r);
    }
    store::Transaction tx(*db);
    const std::vector<qint64> ids = store::insertRows(*db, rows);
    tx.commit();
    ASSERT_EQ(ids.size(), rows.size());
    std::vector<StoredRow> expected{{first, asTestRow(row("20240601", "0900", "1000", "先"))}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(ids[i], deleted + 1 + static_cast<qint64>(i));
        expected.push_back({ids[i], asTestRow(rows[i])});
    }
    EXPECT_EQ(testing_support::storedRows(*db), expected);
    EXPECT_EQ(store::insertRow(*db, row("20240603", "0900", "1000", "後")), ids.back() + 1);
}

TEST_F(ScheduleFixture, RowsOfDayByStartThenIdAndAllRows) {
    const qint64 late = add(row("20240605", "1300", "1400", "後"));
    const qint64 firstAtNine = add(row("20240605", "0900", "1000", "先"));
    const qint64 otherDay = add(row("20240606", "0800", "0900", "翌日"));
    const qint64 secondAtNine = add(row("20240605", "0900", "0930", "次"));

    using namespace std::chrono;
    const std::vector<store::Appointment> day = store::appointmentsOnDay(*db, 2024y / June / 5);
    EXPECT_EQ(idsOf(day), (std::vector<qint64>{firstAtNine, secondAtNine, late}));
    EXPECT_EQ(store::rowOf(day[1], day[1].first()), row("20240605", "0900", "0930", "次"));
    EXPECT_TRUE(store::appointmentsOnDay(*db, 2024y / June / 7).empty());

    std::vector<qint64> all = idsOf(store::allRows(*db));
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<qint64>{late, firstAtNine, otherDay, secondAtNine}));
}

TEST_F(ScheduleFixture, RepetitionsFromARow) {
    const AppointmentRow weekly = row("20240603", "0900", "1000", "朝会");
    const qint64 first = add(weekly);
    const qint64 second = add(row("20240610", "0900", "1000", "朝会"));
    const qint64 third = add(row("20240617", "0900", "1000", "朝会"));
    const qint64 other = add(row("20240610", "0900", "1030", "朝会"));  // other end time

    // Equal in all six values, the day included: the rows of other weeks are not.
    EXPECT_EQ(store::countEqualRows(*db, weekly), 1);
    add(weekly);
    AppointmentRow otherRemarks = weekly;
    otherRemarks.remarks = QStringLiteral("議事録");
    add(otherRemarks);
    EXPECT_EQ(store::countEqualRows(*db, weekly), 2);
    store::deleteRow(*db, testing_support::storedRows(*db).back().id);
    store::deleteRow(*db, testing_support::storedRows(*db).back().id);

    EXPECT_EQ(store::laterRepetitionCount(*db, first, weekly), 2);
    EXPECT_EQ(store::laterRepetitionCount(*db, third, weekly), 0);
    store::deleteRepetitionsFrom(*db, second, weekly);
    std::vector<qint64> left;
    for (const StoredRow& r : testing_support::storedRows(*db)) left.push_back(r.id);
    EXPECT_EQ(left, (std::vector<qint64>{first, other}));
}

TEST_F(ScheduleFixture, RowsMatchingLatestDayFirstUpToTheLimit) {
    add(row("20240101", "0900", "1000", "歯医者"));
    const qint64 lateDay = add(row("20240301", "1000", "1100", "歯医者"));
    const qint64 early = add(row("20240301", "0800", "0900", "歯医者 再診"));
    add(row("20240401", "0800", "0900", "買い物"));
    AppointmentRow byRemarks = row("20240201", "0800", "0900", "通院");
    byRemarks.remarks = QStringLiteral("歯医者へ");
    add(byRemarks);

    const auto holdsDentist = [](std::span<const std::string_view> t) {
        return (std::string(t[0]) + std::string(t[1])).find("歯医者") != std::string::npos;
    };
    const store::MatchingRows found = store::rowsMatching(*db, holdsDentist, 2);
    EXPECT_EQ(found.total, 4);
    EXPECT_EQ(idsOf(found.rows), (std::vector<qint64>{early, lateDay}));
    EXPECT_EQ(found.rows[0].title, QStringLiteral("歯医者 再診"));
    EXPECT_EQ(found.rows[0].first().start, TimeOfDay::parse(QStringLiteral("0800")));
    EXPECT_EQ(found.rows[0].first().date,
              std::chrono::year_month_day(std::chrono::year{2024} / 3 / 1));
    EXPECT_EQ(store::rowsMatching(*db, holdsDentist, 1000).rows.size(), 4u);
}

TEST_F(ScheduleFixture, RowsWithIdsAreThoseStillThereInIdOrder) {
    std::vector<qint64> ids;
    // More than one statement's worth of IDs.
    store::Transaction t(*db);
    for (int i = 0; i < 1203; ++i) ids.push_back(add(row("20240605", "0900", "1000", "会議")));
    t.commit();
    db->execute(QStringLiteral("DELETE FROM スケジュール WHERE ID = ? ;"), {ids[700]});
    std::vector<qint64> asked(ids.rbegin(), ids.rend());
    asked.push_back(999999);  // no such row
    const std::vector<store::StoredRow> rows = store::rowsWithIds(*db, asked);
    std::vector<qint64> expected = ids;
    expected.erase(expected.begin() + 700);
    EXPECT_EQ(idsOf(rows), expected);
    EXPECT_EQ(rows.front().row, row("20240605", "0900", "1000", "会議"));
    EXPECT_TRUE(store::rowsWithIds(*db, {}).empty());
}

struct TimeCase {
    const char* text;
    int hour, minute;
    bool withinDay;
};

TEST(TimeOfDayTest, ParsesFourDigitsAndSaysWhetherADayHasThem) {
    const TimeCase cases[] = {
        {"0000", 0, 0, true},   {"0905", 9, 5, true},   {"2359", 23, 59, true},
        {"2400", 24, 0, true},  {"2401", 24, 1, false}, {"2430", 24, 30, false},
        {"0960", 9, 60, false}, {"2500", 25, 0, false}, {"9999", 99, 99, false},
    };
    for (const TimeCase& c : cases) {
        const auto t = TimeOfDay::parse(QString::fromLatin1(c.text));
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(t->hour(), c.hour) << c.text;
        EXPECT_EQ(t->minute(), c.minute) << c.text;
        EXPECT_EQ(t->minutes(), c.hour * 60 + c.minute) << c.text;
        EXPECT_EQ(t->isWithinDay(), c.withinDay) << c.text;
        EXPECT_EQ(t->text(), QString::fromLatin1(c.text)) << c.text;
    }
}

TEST(TimeOfDayTest, RefusesTextThatIsNotFourDigits) {
    for (const QString& bad :
         {QString(), QStringLiteral("900"), QStringLiteral("09000"), QStringLiteral("09:0"),
          QStringLiteral(" 900"), QStringLiteral("-100"), QStringLiteral("１２００"),
          QStringLiteral("12a0")})
        EXPECT_EQ(TimeOfDay::parse(bad), std::nullopt) << bad.toStdString();
}

TEST(TimeOfDayTest, FromMinutesTextAndShown) {
    EXPECT_EQ(TimeOfDay::fromMinutes(0).text(), QStringLiteral("0000"));
    EXPECT_EQ(TimeOfDay::fromMinutes(545).text(), QStringLiteral("0905"));
    EXPECT_EQ(TimeOfDay::fromMinutes(1440).text(), QStringLiteral("2400"));
    EXPECT_TRUE(TimeOfDay::fromMinutes(1440).isWithinDay());
    EXPECT_EQ(TimeOfDay::fromMinutes(1439), TimeOfDay::parse(QStringLiteral("2359")));
    EXPECT_EQ(TimeOfDay::fromMinutes(545).shown(), QStringLiteral("09:05"));
    EXPECT_EQ(store::shownTime(TimeOfDay::parse(QStringLiteral("2460"))), QStringLiteral("24:60"));
    EXPECT_EQ(store::shownTime(std::nullopt), QString());
}

// What the texts of a row become in the model, and what the model writes back: rows of our
// own writers come back as they were; odd texts of other programs keep what can be kept.
TEST(AppointmentOfRowsTest, TextsBecomeDatesTimesAndAColourAndGoBack) {
    using namespace std::chrono;
    const struct Case {
        const char* name;
        AppointmentRow row;
        year_month_day date;
        std::optional<TimeOfDay> start, end;
        QString remarks;
        int color;
        AppointmentRow written;  // rowOf of what was read
    } cases[] = {
        {"a plain row",
         {"20240605", "0915", "2400", "会議", "議題\r\n二つ", "3"},
         2024y / June / 5,
         TimeOfDay::fromMinutes(555),
         TimeOfDay::fromMinutes(1440),
         "議題\r\n二つ",
         3,
         {"20240605", "0915", "2400", "会議", "議題\r\n二つ", "3"}},
        {"a single space is no remarks",
         {"20240605", "0900", "1000", "t", " ", "1"},
         2024y / June / 5,
         TimeOfDay::fromMinutes(540),
         TimeOfDay::fromMinutes(600),
         "",
         1,
         {"20240605", "0900", "1000", "t", " ", "1"}},
        {"no real day keeps its digits",
         {"20240431", "2460", "2500", "t", "", "7"},
         year_month_day{year{2024}, month{4}, day{31}},
         TimeOfDay::parse("2460"),
         TimeOfDay::parse("2500"),
         "",
         0,
         {"20240431", "2460", "2500", "t", " ", "4"}},
        {"texts that are no date or time",
         {"2024/6/5", "9:00", "", "t", "x", ""},
         year_month_day{year{0}, month{0}, day{0}},
         std::nullopt,
         std::nullopt,
         "x",
         0,
         {"00000000", "", "", "t", "x", "4"}},
    };
    for (const Case& c : cases) {
        const store::Appointment a = store::appointmentOfRows({{7, c.row}});
        ASSERT_EQ(a.days.size(), 1) << c.name;
        EXPECT_EQ(a.firstId(), 7) << c.name;
        EXPECT_EQ(a.first().date, c.date) << c.name;
        EXPECT_EQ(a.first().date.ok(), c.date.ok()) << c.name;
        EXPECT_EQ(a.first().start, c.start) << c.name;
        EXPECT_EQ(a.first().end, c.end) << c.name;
        EXPECT_EQ(a.title, c.row.title) << c.name;
        EXPECT_EQ(a.remarks, c.remarks) << c.name;
        EXPECT_EQ(a.color, c.color) << c.name;
        EXPECT_EQ(store::rowOf(a, a.first()), c.written) << c.name;
    }
}

TEST(AppointmentOfRowsTest, DaysInOrderWithTheFirstRowsTexts) {
    using namespace std::chrono;
    const store::Appointment trip =
        store::appointmentOfRows({{3, {"20240601", "1500", "2400", "出張", " ", "2"}},
                                  {4, {"20240602", "0000", "2400", "出張", " ", "2"}},
                                  {9, {"20240603", "0000", "1200", "出張（帰り）", " ", "1"}}});
    EXPECT_EQ(trip.ids(), (std::vector<qint64>{3, 4, 9}));
    EXPECT_EQ(trip.last().date, 2024y / June / 3);
    EXPECT_EQ(trip.title, QStringLiteral("出張"));
    EXPECT_EQ(trip.color, 2);
    EXPECT_EQ(trip.startMinutes(), 15 * 60);
    EXPECT_EQ(trip.endMinutes(), 12 * 60);
    EXPECT_FALSE(trip.allDay());
    EXPECT_TRUE(store::appointmentOfRows({{1, {"20240601", "0000", "2400", "休", " ", "1"}},
                                          {2, {"20240602", "0000", "2400", "休", " ", "1"}}})
                    .allDay());
    // A time no day has is no start or end of the appointment.
    const store::Appointment odd =
        store::appointmentOfRows({{1, {"20240431", "2460", "2401", "t", " ", "1"}}});
    EXPECT_EQ(odd.startMinutes(), std::nullopt);
    EXPECT_EQ(odd.endMinutes(), std::nullopt);
    EXPECT_FALSE(odd.first().date.ok());
}

}  // namespace
