// The record of an appointment's days: made once for a file that predates it, from the runs of
// rows that are surely one appointment; kept when rows go; read back as appointments.
#include "store/appointment_days.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "store/database.h"
#include "store/open_database.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using testing_support::Env;
using testing_support::Row;

// The recorded appointments as sets of row IDs, sorted, for comparison.
std::vector<std::vector<qint64>> recorded(store::Database& db) {
    std::vector<std::vector<qint64>> out;
    qint64 number = -1;
    for (const store::Row& row :
         db.openRecordset(QStringLiteral("SELECT 予定, 行ID FROM 複数日 ORDER BY 予定, 行ID ;"))) {
        const qint64 n = row.text(0).toLongLong();
        if (n != number) out.emplace_back();
        number = n;
        out.back().push_back(row.text(1).toLongLong());
    }
    std::sort(out.begin(), out.end());
    return out;
}

QStringList schemaNames(store::Database& db) {
    QStringList names;
    for (const store::Row& row :
         db.openRecordset(QStringLiteral("SELECT type, name FROM sqlite_master ;")))
        if (row.text(1).startsWith(QStringLiteral("複数日")))
            names << row.text(0) + QLatin1Char(' ') + row.text(1);
    names.sort();
    return names;
}

// A file of the layout before the record (as a Jet conversion or an older release leaves it),
// holding `rows` in their order; their IDs in `ids`.
QString oldFile(Env& env, const std::vector<Row>& rows, std::vector<qint64>& ids) {
    const QString path = env.file(QStringLiteral("old.mdb"));
    testing_support::createFileWithoutDayRecords(path);
    auto db = store::Database::openWithoutJetConversion(path, store::password());
    for (const Row& r : rows) ids.push_back(testing_support::addAppointment(*db, r));
    return path;
}

TEST(AppointmentDaysMigrationTest, RecordsOnlyTheRunsThatAreSurelyOneAppointment) {
    Env env;
    std::vector<qint64> id;
    const QString path = oldFile(
        env,
        {
            // 0-2: a trip of three days, 15:00 to 12:00
            {"20240501", "1500", "2400", "出張", "大阪", "2"},
            {"20240502", "0000", "2400", "出張", "大阪", "2"},
            {"20240503", "0000", "1200", "出張", "大阪", "2"},
            // 3-7: five equal whole days, which may be a daily repetition
            {"20240610", "0000", "2400", "休暇", " ", "4"},
            {"20240611", "0000", "2400", "休暇", " ", "4"},
            {"20240612", "0000", "2400", "休暇", " ", "4"},
            {"20240613", "0000", "2400", "休暇", " ", "4"},
            {"20240614", "0000", "2400", "休暇", " ", "4"},
            // 8-9: equal rows on one day
            {"20240701", "0900", "1000", "会議", " ", "1"},
            {"20240701", "0900", "1000", "会議", " ", "1"},
            // 10-12: two equal evenings and one morning: one evening goes on into the morning
            {"20240801", "2200", "2400", "夜勤", " ", "3"},
            {"20240801", "2200", "2400", "夜勤", " ", "3"},
            {"20240802", "0000", "0600", "夜勤", " ", "3"},
            // 13-14: an evening and a morning that differ in colour
            {"20240901", "2200", "2400", "夜勤", " ", "3"},
            {"20240902", "0000", "0600", "夜勤", " ", "1"},
            // 15-16: whole days that end in a morning: one appointment
            {"20241001", "0000", "2400", "旅行", " ", "2"},
            {"20241002", "0000", "0900", "旅行", " ", "2"},
        },
        id);

    store::Opened opened = store::openDatabase(path);
    ASSERT_TRUE(opened);
    store::Database& db = *opened.db;
    const std::vector<std::vector<qint64>> want = {
        {id[0], id[1], id[2]}, {id[10], id[12]}, {id[15], id[16]}};
    EXPECT_EQ(recorded(db), want);
    EXPECT_EQ(schemaNames(db),
              (QStringList{QStringLiteral("index 複数日_予定"), QStringLiteral("table 複数日"),
                           QStringLiteral("trigger 複数日_削除")}));
    EXPECT_EQ(db.openRecordset(QStringLiteral("PRAGMA integrity_check ;")).firstText(),
              QStringLiteral("ok"));
    // The rows themselves are as they were.
    EXPECT_EQ(testing_support::rows(db).size(), 17u);

    // Opened again, nothing changes: a run written since without a record (by another program)
    // stays days of their own, and the record is not made twice.
    testing_support::addAppointment(db, {"20241101", "1800", "2400", "後から", " ", "1"});
    testing_support::addAppointment(db, {"20241102", "0000", "0100", "後から", " ", "1"});
    opened.db.reset();
    store::Opened again = store::openDatabase(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(recorded(*again.db), want);
}

TEST(AppointmentDaysMigrationTest, ANewFileHasTheRecordAndADeletedRowLeavesIt) {
    Env env;
    const QString path = env.makeDatabase();
    auto db = store::Database::openWithoutJetConversion(path, store::password());
    EXPECT_EQ(schemaNames(*db).size(), 3);
    const std::vector<qint64> trip = testing_support::addAppointmentOverDays(
        *db, {{"20240501", "1500", "2400", "出張", " ", "2"},
              {"20240502", "0000", "2400", "出張", " ", "2"},
              {"20240503", "0000", "1200", "出張", " ", "2"}});
    // Deleted by any statement: the record of the row goes with it, the others stay.
    db->execute(QStringLiteral("DELETE FROM スケジュール WHERE ID = ? ;"), {trip[0]});
    EXPECT_EQ(recorded(*db), (std::vector<std::vector<qint64>>{{trip[1], trip[2]}}));
}

// The rows' IDs of each appointment read back, in their order.
std::vector<std::vector<qint64>> grouped(store::Database& db) {
    std::vector<std::vector<qint64>> out;
    for (const store::Appointment& a : store::appointmentsOf(db, store::allRows(db)))
        out.push_back(a.ids());
    return out;
}

TEST(AppointmentDaysTest, ReadsRecordedDaysInDayOrderAndSplitsAtAMissingDay) {
    Env env;
    auto db = store::Database::openWithoutJetConversion(env.makeDatabase(), store::password());
    // Written out of day order (a day added to the front by the editor gets a later ID).
    const qint64 second =
        testing_support::addAppointment(*db, {"20240502", "0000", "1000", "旅", " ", "2"});
    const qint64 first =
        testing_support::addAppointment(*db, {"20240501", "2000", "2400", "旅", " ", "2"});
    const qint64 alone =
        testing_support::addAppointment(*db, {"20240501", "2000", "2400", "旅", " ", "2"});
    store::recordAppointmentDays(*db, {first, second});
    EXPECT_EQ(grouped(*db), (std::vector<std::vector<qint64>>{{first, second}, {alone}}));

    const std::optional<store::Appointment> a = store::appointmentOf(*db, second);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->ids(), (std::vector<qint64>{first, second}));
    EXPECT_EQ(a->startMinutes(), 20 * 60);
    EXPECT_EQ(a->endMinutes(), 10 * 60);
    EXPECT_EQ(a->color, 2);
    ASSERT_EQ(a->days.size(), 2);
    using namespace std::chrono;
    EXPECT_EQ(a->first().date, 2024y / May / 1);
    EXPECT_EQ(a->last().date, 2024y / May / 2);
    EXPECT_EQ(store::appointmentOf(*db, alone)->ids(), std::vector<qint64>{alone});
    EXPECT_FALSE(store::appointmentOf(*db, alone + 100));

    // A trip whose middle day went: the days on either side are no longer one stretch of time.
    const std::vector<qint64> trip = testing_support::addAppointmentOverDays(
        *db, {{"20240601", "1500", "2400", "出張", " ", "1"},
              {"20240602", "0000", "2400", "出張", " ", "1"},
              {"20240603", "0000", "1200", "出張", " ", "1"}});
    store::deleteRow(*db, trip[1]);
    EXPECT_EQ(store::appointmentOf(*db, trip[0])->ids(), std::vector<qint64>{trip[0]});
    EXPECT_EQ(store::appointmentOf(*db, trip[2])->ids(), std::vector<qint64>{trip[2]});

    // Recorded again with one row, it is a day of its own.
    store::recordAppointmentDays(*db, {second});
    EXPECT_EQ(store::appointmentOf(*db, first)->ids(), std::vector<qint64>{first});
}

// Many appointments recorded at once (an import) are recorded as one after another would be:
// a row recorded before leaves its appointment, a list of one row forgets its record, and each
// list of more is an appointment of its own.
TEST(AppointmentDaysTest, ManyRecordedAtOnceAreRecordedAsOneAfterAnother) {
    Env env;
    auto db = store::Database::openWithoutJetConversion(env.makeDatabase(), store::password());
    std::vector<qint64> id;
    for (int i = 0; i < 7; ++i)
        id.push_back(
            testing_support::addAppointment(*db, {"20240501", "1000", "1100", "会", " ", "1"}));
    store::recordAppointmentDays(*db, {id[0], id[1], id[2]});
    const std::vector<std::vector<qint64>> appointments = {
        {id[2], id[3]}, {id[1]}, {id[4], id[5], id[6]}, {}};
    store::recordAppointmentsDays(*db, appointments);
    EXPECT_EQ(recorded(*db),
              (std::vector<std::vector<qint64>>{{id[0]}, {id[2], id[3]}, {id[4], id[5], id[6]}}));
    // A second appointment made afterwards does not take the number of one of them.
    store::recordAppointmentDays(*db, {id[0], id[1]});
    EXPECT_EQ(recorded(*db), (std::vector<std::vector<qint64>>{
                                 {id[0], id[1]}, {id[2], id[3]}, {id[4], id[5], id[6]}}));
    // More rows than one statement holds.
    std::vector<std::vector<qint64>> pairs;
    for (qint64 n = 1000; n < 2000; n += 2) pairs.push_back({n, n + 1});
    store::recordAppointmentsDays(*db, pairs);
    EXPECT_EQ(recorded(*db).size(), 3u + pairs.size());
    EXPECT_EQ(recorded(*db).back(), (std::vector<qint64>{1998, 1999}));
}

}  // namespace
