// What other clients read of what we put on a real Radicale and a real Xandikos (which refuses
// what python3-icalendar cannot read), in the users' zone, in UTC and in zones with daylight
// saving: every object we upload is read by python3-icalendar with the times we meant, and an
// appointment of no length travels without an end and comes back as it left.
#include <gtest/gtest.h>

#include <libical/ical.h>

#include <QFile>
#include <QJsonObject>
#include <map>
#include <memory>

#include "interop/caldav_sync.h"
#include "interop/dav_client.h"
#include "peer_readers.h"
#include "radicale_server.h"
#include "support/fakes.h"
#include "support/testutil.h"
#include "sync_support.h"

namespace {

using interop::caldav::Result;
using testing_support::addAppointment;
using testing_support::Book;
using testing_support::Env;
using testing_support::RadicaleServer;
using testing_support::Row;

class UploadsReadByPeers : public ::testing::TestWithParam<std::tuple<const char*, const char*>> {
  protected:
    QString zone() const { return QString::fromLatin1(std::get<1>(GetParam())); }
    testing_support::ServerCalendar server{QString::fromLatin1(std::get<0>(GetParam()))};
};

// A series of another client (in UTC, as some write every time), with `oldDefinition` holding
// the definition an earlier version of this program added after changing an occurrence here:
// libical's own VTIMEZONE of `zone`, under libical's TZID, which no event names.
QByteArray series(const QString& zone, bool oldDefinition) {
    QByteArray definition;
    if (oldDefinition && zone != QLatin1String("UTC")) {
        char* text = icalcomponent_as_ical_string_r(icaltimezone_get_component(
            icaltimezone_get_builtin_timezone(zone.toUtf8().constData())));
        definition = text;
        icalmemory_free_buffer(text);
    }
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\n" + definition +
           "BEGIN:VEVENT\r\nUID:weekly\r\nDTSTAMP:20240101T000000Z\r\n"
           "DTSTART:20240108T010000Z\r\nDTEND:20240108T020000Z\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n"
           "SUMMARY:週例\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// Our new events (calendarWith) and a series with one occurrence changed here (an override in
// our zone, written into the server's text of the series).
TEST_P(UploadsReadByPeers, PythonIcalendarReadsEveryObjectWithTheTimesWeMeant) {
    interop::dav::Client phone(server.cal, server.user, server.password, 5000);
    const auto put = phone.put(phone.resolve(QStringLiteral("weekly.ics")),
                               // Xandikos refuses such an object; the others keep what they were
                               // given.
                               series(zone(), server.xandikos == nullptr), {});
    ASSERT_TRUE(put.ok()) << put.status;
    Book book(zone());
    for (const Row& r : testing_support::acrossYears()) addAppointment(book.db(), r);
    const Result first = book.sync(server);
    ASSERT_TRUE(first.ok) << first.message.toStdString();
    ASSERT_EQ(first.sent, int(testing_support::acrossYears().size()));
    // The second occurrence gets a title of its own here.
    std::vector<testing_support::StoredRow> weekly;
    for (const auto& s : testing_support::storedRows(book.db()))
        if (s.row.title == QStringLiteral("週例")) weekly.push_back(s);
    ASSERT_EQ(weekly.size(), 3u);
    std::sort(weekly.begin(), weekly.end(),
              [](const auto& a, const auto& b) { return a.row.date < b.row.date; });
    book.db().execute(QStringLiteral("UPDATE スケジュール SET スケジュール = ? WHERE ID = ?"),
                      {QStringLiteral("週例（変更）"), weekly[1].id});
    const Result second = book.sync(server);
    ASSERT_TRUE(second.ok) << second.message.toStdString();
    ASSERT_EQ(second.updated, 1) << second.message.toStdString();

    QStringList files;
    Env folder;
    for (const auto& [name, text] : testing_support::Phone(server).all()) {
        files << folder.file(name);
        testing_support::writeAll(files.back(), text);
    }
    ASSERT_EQ(files.size(), int(testing_support::acrossYears().size()) + 1);
    QString error;
    // Xandikos and DAViCal keep what we sent, so each definition there is ours and gives its
    // times; Radicale adds definitions of its own for a TZID without one, so there the times are
    // read as the library reads them (a definition only for a TZID it does not know).
    const QJsonArray read = testing_support::readWithPythonIcalendar(
        files,
        server.radicale ? testing_support::ZoneRules::AsTheLibraryReads
                        : testing_support::ZoneRules::FromEachFile,
        &error);
    ASSERT_EQ(read.size(), files.size()) << error.toStdString();

    std::map<QString, QString> starts, ends;
    for (const QJsonValue& f : read) {
        const QStringList zones = f[QLatin1String("zones")].toVariant().toStringList();
        for (const QJsonValue& v : f[QLatin1String("events")].toArray()) {
            const QJsonObject ev = v.toObject();
            const QString title = ev[QLatin1String("summary")].toString();
            // Every zone an event names is defined in its own object.
            const QString tzid = ev[QLatin1String("tzid")].toString();
            if (!tzid.isEmpty()) {
                EXPECT_TRUE(zones.contains(tzid)) << title.toStdString();
            }
            starts[title] = ev[QLatin1String("start")].toString();
            ends[title] = ev[QLatin1String("end")].toString();
        }
    }
    for (const Row& r : testing_support::acrossYears()) {
        SCOPED_TRACE(r.title.toStdString());
        EXPECT_EQ(starts[r.title], testing_support::utcInstant(r.date, r.start, zone()));
        EXPECT_EQ(ends[r.title], r.start == r.end
                                     ? QString()
                                     : testing_support::utcInstant(r.date, r.end, zone()));
    }
    EXPECT_EQ(starts[QStringLiteral("週例")], QStringLiteral("2024-01-08T01:00Z"));
    EXPECT_EQ(starts[QStringLiteral("週例（変更）")], QStringLiteral("2024-01-15T01:00Z"));
    EXPECT_EQ(ends[QStringLiteral("週例（変更）")], QStringLiteral("2024-01-15T02:00Z"));
}

TEST_P(UploadsReadByPeers, AnAppointmentOfNoLengthTravelsWithoutEndAndComesBackTheSame) {
    const Row zero{"20240105", "1200", "1200", "長さのない予定", " ", "1"};
    Book book(zone());
    addAppointment(book.db(), zero);
    ASSERT_TRUE(book.sync(server).ok);
    const auto on = testing_support::Phone(server).all();
    ASSERT_EQ(on.size(), 1u);
    const QByteArray& text = on.begin()->second;
    EXPECT_TRUE(text.contains("DTSTART")) << text.toStdString();
    EXPECT_FALSE(text.contains("DTEND")) << text.toStdString();

    Book other(zone());
    ASSERT_TRUE(other.sync(server).ok);
    EXPECT_EQ(testing_support::rows(other.db()), std::vector<Row>{zero});
    // Nothing moves afterwards on either side.
    for (Book* b : {&book, &other}) {
        const Result again = b->sync(server);
        ASSERT_TRUE(again.ok) << again.message.toStdString();
        EXPECT_EQ(again.sent + again.updated + again.received + again.deletedLocal, 0)
            << again.message.toStdString();
    }
    EXPECT_EQ(testing_support::rows(book.db()), std::vector<Row>{zero});
}

INSTANTIATE_TEST_SUITE_P(
    ServersAndZones, UploadsReadByPeers,
    ::testing::Combine(::testing::Values("Radicale", "Xandikos", "DAViCal"),
                       ::testing::Values("Asia/Tokyo", "Europe/Berlin", "America/New_York", "UTC")),
    [](const auto& info) {
        return std::string(std::get<0>(info.param)) + "_" +
               testing_support::zoneInName(QString::fromLatin1(std::get<1>(info.param)));
    });

}  // namespace
