// An appointment changed over its days keeps each row's link to the event it stands for, and the
// days added go up with that event.
#include "model/appointments.h"

#include <gtest/gtest.h>

#include "interop/sync_state.h"
#include "store/appointment_days.h"
#include "store/database.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using store::AppointmentRow;

AppointmentRow day(const char* date, const char* start, const char* end) {
    return {QString::fromLatin1(date), QString::fromLatin1(start), QString::fromLatin1(end),
            QStringLiteral("出張"),    QStringLiteral(" "),        QStringLiteral("2")};
}

struct AppointmentsTest : ::testing::Test {
    testing_support::Env env;
    std::unique_ptr<store::Database> db =
        store::Database::openWithoutJetConversion(env.makeDatabase(), store::password());

    QString hrefOf(qint64 id) {
        const std::optional<interop::caldav::LinkedRow> link = interop::caldav::linkOf(*db, id);
        return link ? link->href : QStringLiteral("-");
    }
};

TEST_F(AppointmentsTest, AnUpdateOverMoreDaysKeepsTheRowsAndLinksTheDaysAdded) {
    const qint64 first = store::insertRow(*db, day("20240605", "0900", "1800"));
    interop::caldav::linkRow(*db, first, QStringLiteral("trip.ics"), QString());
    const qint64 other = store::insertRow(*db, day("20240605", "1900", "2000"));

    const std::vector<qint64> added =
        model::updateAppointment(*db, {first},
                                 {day("20240605", "0900", "2400"), day("20240606", "0000", "2400"),
                                  day("20240607", "0000", "1200")},
                                 {});

    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(hrefOf(first), QStringLiteral("trip.ics"));
    for (qint64 id : added) EXPECT_EQ(hrefOf(id), QStringLiteral("trip.ics"));
    EXPECT_EQ(hrefOf(other), QStringLiteral("-"));
    const std::optional<store::Appointment> trip = store::appointmentOf(*db, added.back());
    ASSERT_TRUE(trip);
    EXPECT_EQ(trip->ids(), (std::vector<qint64>{first, added[0], added[1]}));
    EXPECT_EQ(store::readRow(*db, first), day("20240605", "0900", "2400"));

    // Back to one day: the rows left over go, the first keeps its link.
    EXPECT_TRUE(
        model::updateAppointment(*db, trip->ids(), {day("20240605", "1000", "1100")}, {}).empty());
    EXPECT_FALSE(store::readRow(*db, added[0]));
    EXPECT_FALSE(store::readRow(*db, added[1]));
    EXPECT_EQ(hrefOf(first), QStringLiteral("trip.ics"));
    EXPECT_EQ(store::appointmentOf(*db, first)->ids(), std::vector<qint64>{first});
}

TEST_F(AppointmentsTest, ARowMayChangeUnlessItsCalendarIsReadOnly) {
    const qint64 id = store::insertRow(*db, day("20240605", "0900", "1000"));
    EXPECT_EQ(model::whyUnchangeable(*db, id), std::nullopt);
    interop::caldav::linkRow(*db, id, QStringLiteral("a.ics"), QString());
    EXPECT_EQ(model::whyUnchangeable(*db, id), std::nullopt);
    // The run found the synchronised calendar read-only.
    db->execute(
        QStringLiteral("INSERT OR REPLACE INTO 同期情報 (項目, 値) VALUES ('readonly', '1')"));
    EXPECT_EQ(model::whyUnchangeable(*db, id),
              QStringLiteral("読み取り専用のカレンダーの予定です。"));
}

}  // namespace
