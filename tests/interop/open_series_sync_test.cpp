// A synchronised series without an end in the months built after it came in: its rows there
// belong to its event, so that the next synchronisation neither sends them as new appointments
// nor loses them, and sends a change to one of them as a change of that occurrence.
#include "interop/open_series.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "interop/caldav_sync.h"
#include "interop/dav_client.h"
#include "radicale_server.h"
#include "store/calendar.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using testing_support::Env;
using testing_support::RadicaleServer;
using testing_support::Row;

// The weekly meeting at 10:00 Tokyo time on Mondays from 8 January 2024, without an end.
const QByteArray kWeekly =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\nBEGIN:VEVENT\r\nUID:weekly\r\n"
    "DTSTAMP:20240101T000000Z\r\nDTSTART;TZID=Asia/Tokyo:20240108T100000\r\n"
    "DTEND;TZID=Asia/Tokyo:20240108T110000\r\nRRULE:FREQ=WEEKLY\r\nSUMMARY:定例\r\n"
    "END:VEVENT\r\nEND:VCALENDAR\r\n";

class OpenSeriesSync : public ::testing::TestWithParam<const char*> {
  protected:
    RadicaleServer server;
    QUrl cal = server.makeCalendar();
    interop::dav::Client phone{cal, server.user(), server.password(), 5000};
    Env env;

    void SetUp() override {
        env.openDatabase(env.makeDatabase());
        testing_support::addPlainCalendar(db(), QStringLiteral("20240101"),
                                          QStringLiteral("20241231"));
    }
    store::Database& db() { return *env.m.db; }
    QString zoneId() const { return QString::fromLatin1(GetParam()); }
    interop::caldav::Result sync(std::optional<QDate> today = std::nullopt) {
        interop::caldav::Options o;
        o.zoneId = zoneId();
        o.timeoutMs = 5000;
        if (today) o.today = *today;
        return interop::caldav::synchronise(db(), {cal, server.user(), server.password()}, o);
    }
    // Builds a month as moving the view there does.
    void buildMonth(const QString& yyyymm) {
        store::Transaction tx(db());
        const QStringList built =
            store::buildMissingMonths(db(), yyyymm + "01", yyyymm + "28", store::HolidayRules::Law);
        interop::expandOpenSeries(db(), built, interop::localZone(zoneId()));
        tx.commit();
    }
    std::vector<testing_support::StoredRow> rowsOf(const QString& yyyymm) {
        std::vector<testing_support::StoredRow> out;
        for (const auto& r : testing_support::storedRows(db()))
            if (r.row.date.startsWith(yyyymm)) out.push_back(r);
        return out;
    }
    // The meeting of `day` (Tokyo) as a row of this zone.
    Row meeting(QDate day) const {
        const QDateTime s = QDateTime(day, QTime(10, 0), QTimeZone("Asia/Tokyo"))
                                .toTimeZone(QTimeZone(zoneId().toUtf8()));
        return {s.date().toString("yyyyMMdd"),
                s.time().toString("HHmm"),
                s.addSecs(3600).time().toString("HHmm"),
                QStringLiteral("定例"),
                QStringLiteral(" "),
                QStringLiteral("1")};
    }
};

TEST_P(OpenSeriesSync, RowsOfMonthsBuiltLaterStayTheEventsOwn) {
    ASSERT_TRUE(phone.put(phone.resolve("weekly.ics"), kWeekly, {}).ok());
    const auto first = sync();
    ASSERT_TRUE(first.ok) << first.message.toStdString();

    buildMonth(QStringLiteral("202906"));
    std::vector<Row> june;
    for (const auto& r : rowsOf(QStringLiteral("202906"))) june.push_back(r.row);
    std::vector<Row> expected;
    for (int d : {4, 11, 18, 25}) expected.push_back(meeting(QDate(2029, 6, d)));
    EXPECT_EQ(june, expected);

    // Nothing new here for the server, nothing lost here.
    const auto again = sync();
    ASSERT_TRUE(again.ok) << again.message.toStdString();
    EXPECT_EQ(again.sent + again.updated + again.received + again.deletedLocal, 0)
        << again.message.toStdString();
    EXPECT_EQ(rowsOf(QStringLiteral("202906")).size(), 4u);

    // One of them moved an hour here goes back as that occurrence changed.
    const qint64 moved = rowsOf(QStringLiteral("202906")).at(1).id;
    db().execute(
        QStringLiteral("UPDATE スケジュール SET スケジュール = '定例（延長）' WHERE ID = ?"),
        {moved});
    const auto changed = sync();
    ASSERT_TRUE(changed.ok) << changed.message.toStdString();
    EXPECT_EQ(changed.sent, 0);
    EXPECT_EQ(changed.updated, 1);
    const QByteArray text = phone.get(phone.resolve("weekly.ics")).body;
    EXPECT_TRUE(text.contains("RECURRENCE-ID;TZID=Asia/Tokyo:20290611T100000"))
        << text.toStdString();

    // The event deleted on the server takes its rows of later months with it, and a month
    // built afterwards gets none.
    ASSERT_TRUE(phone.remove(phone.resolve("weekly.ics"), {}).ok());
    const auto gone = sync();
    ASSERT_TRUE(gone.ok) << gone.message.toStdString();
    EXPECT_TRUE(rowsOf(QStringLiteral("202906")).empty());
    buildMonth(QStringLiteral("203001"));
    EXPECT_TRUE(rowsOf(QStringLiteral("203001")).empty());
}

TEST_P(OpenSeriesSync, WithoutACalendarRowsGoAsFarAsTheStartWouldPrepareFromToday) {
    // No day in 日付 yet: the series is expanded up to the end of the twelfth month after
    // today by the program's clock, not the machine's.
    db().execute(QStringLiteral("DELETE FROM 日付 ;"));
    ASSERT_TRUE(phone.put(phone.resolve("weekly.ics"), kWeekly, {}).ok());
    const auto r = sync(QDate(2024, 1, 10));
    ASSERT_TRUE(r.ok) << r.message.toStdString();

    std::vector<Row> expected;
    for (QDate d(2024, 1, 8); d <= QDate(2025, 1, 31); d = d.addDays(7))
        expected.push_back(meeting(d));
    EXPECT_EQ(testing_support::rows(db()), expected);
}

INSTANTIATE_TEST_SUITE_P(Zones, OpenSeriesSync,
                         ::testing::Values("Asia/Tokyo", "UTC", "America/New_York"));

}  // namespace
