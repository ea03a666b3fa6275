// A repeating event imported from a file (a Google export's weekly meeting with an EXDATE and a
// moved occurrence) goes to a real Radicale and a real Xandikos as one event with its rule, its
// exception and its override, read back by python3-icalendar; an occurrence changed or deleted
// here afterwards adds an override or an EXDATE to it, and nothing else moves.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>

#include "interop/ical.h"
#include "interop/open_series.h"
#include "interop/sync_links.h"
#include "peer_readers.h"
#include "store/calendar.h"
#include "sync_support.h"

namespace {

using interop::caldav::Result;
using testing_support::Book;
using testing_support::DavServer;
using testing_support::Phone;
using testing_support::Row;

const QString kFixture = QStringLiteral(KROMO_TESTDATA_DIR "/google-weekly.ics");
const QString kMeeting = QStringLiteral("週次定例");

using Case = testing_support::ServerZone;

// The UTC instant of `local` ("yyyy-MM-ddTHH:mm") in Tokyo, as read_icalendar.py writes it.
QString tokyo(const char* local) {
    return QDateTime::fromString(QString::fromLatin1(local), Qt::ISODate)
               .toTimeZone(QTimeZone("UTC"))
               .toString(QStringLiteral("yyyy-MM-ddTHH:mm")) +
           QLatin1Char('Z');
}

// What python3-icalendar reads in the objects on the server.
struct OnServer {
    int objects = 0;
    QJsonArray series;  // the events of the object with a rule: master and overrides
    QJsonArray single;  // the events of the other objects
    std::map<QString, QByteArray> texts;
};

// The objects on the server are byte for byte those of `before`; else their names.
::testing::AssertionResult unchanged(const OnServer& now, const OnServer& before) {
    if (now.texts == before.texts) return ::testing::AssertionSuccess();
    QStringList names;
    for (const auto& [name, text] : now.texts)
        names << name + (before.texts.count(name) ? QString() : QStringLiteral(" (new)"));
    return ::testing::AssertionFailure() << "now on the server: " << names.join(", ").toStdString();
}

class ImportedSeriesSync : public ::testing::TestWithParam<Case> {
  protected:
    testing_support::ZoneScope tz{GetParam().zone};
    std::unique_ptr<DavServer> owned = testing_support::makeServer(GetParam().server);
    DavServer& server = *owned;
    QString zone = GetParam().zone;

    static void import(Book& book) {
        interop::ImportOptions o;
        o.zoneId = book.zone;
        const common::Result<interop::ImportResult> read =
            interop::importFile(book.db(), kFixture, o);
        ASSERT_TRUE(read) << read.status().message().toStdString();
        const interop::ImportResult& r = *read;
        ASSERT_TRUE(r.reasons.isEmpty()) << r.reasons.join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(r.events, 2);
    }

    static OnServer read(Phone& phone) {
        OnServer out;
        out.texts = phone.all();
        out.objects = static_cast<int>(out.texts.size());
        QTemporaryDir dir;
        QStringList files;
        for (const auto& [name, text] : out.texts) {
            QFile f(dir.filePath(name));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text);
            files << f.fileName();
        }
        QString error;
        const QJsonArray read = testing_support::readWithPythonIcalendar(
            files, testing_support::ZoneRules::AsTheLibraryReads, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        for (const QJsonValue& file : read) {
            const QJsonArray events = file[QStringLiteral("events")].toArray();
            const bool repeats = std::any_of(events.begin(), events.end(), [](const QJsonValue& e) {
                return !e[QStringLiteral("rrule")].toString().isEmpty();
            });
            for (const QJsonValue& e : events) (repeats ? out.series : out.single).append(e);
        }
        return out;
    }

    // The master of the series and the starts of its overrides, sorted.
    static QJsonObject masterOf(const OnServer& s) {
        for (const QJsonValue& e : s.series)
            if (!e[QStringLiteral("recurrence")].toBool()) return e.toObject();
        return {};
    }
    static QStringList overrideStarts(const OnServer& s) {
        QStringList out;
        for (const QJsonValue& e : s.series)
            if (e[QStringLiteral("recurrence")].toBool())
                out << e[QStringLiteral("start")].toString();
        out.sort();
        return out;
    }
    static QStringList exdates(const OnServer& s) {
        QStringList out;
        for (const QJsonValue& d : masterOf(s)[QStringLiteral("exdates")].toArray())
            out << d.toString();
        return out;
    }

    // The row here of the meeting that starts at `local` in Tokyo.
    qint64 meetingRow(Book& book, const char* local) const {
        const QDateTime start = QDateTime::fromString(QString::fromLatin1(local), Qt::ISODate)
                                    .toTimeZone(QTimeZone(zone.toUtf8()));
        for (const auto& r : testing_support::storedRows(book.db()))
            if (r.row.title == kMeeting &&
                r.row.date == start.date().toString(QStringLiteral("yyyyMMdd")) &&
                r.row.start == start.time().toString(QStringLiteral("HHmm")))
                return r.id;
        ADD_FAILURE() << "no meeting at " << local;
        return 0;
    }

    // Builds the month `yyyymm` as moving the view there does; returns the rows it wrote.
    static int buildMonth(Book& book, const char* yyyymm) {
        const QString ym = QString::fromLatin1(yyyymm);
        store::Transaction tx(book.db());
        const QStringList built =
            store::buildMissingMonths(book.db(), ym + QStringLiteral("01"),
                                      ym + QStringLiteral("28"), store::HolidayRules::Law);
        const int rows = interop::expandOpenSeries(book.db(), built, interop::localZone(book.zone));
        tx.commit();
        return rows;
    }

    static int moved(const Result& r) {
        return r.sent + r.updated + r.deletedRemote + r.received + r.deletedLocal + r.failed +
               r.unsent;
    }
};

TEST_P(ImportedSeriesSync, GoesUpAsOneEventWithItsRuleExdateAndOverride) {
    Book book(zone);
    import(book);
    // A month built before the first run: its meetings wait for the series too.
    EXPECT_EQ(buildMonth(book, "202501"), 4);
    const std::vector<Row> imported = book.sorted();
    const QUrl cal = server.makeCalendar();
    Phone phone(server, cal);

    const Result first = book.sync(server, cal);
    ASSERT_TRUE(first.complete()) << first.message.toStdString();
    EXPECT_EQ(first.sent, 2) << first.message.toStdString();
    EXPECT_EQ(book.sorted(), imported);

    const OnServer on = read(phone);
    EXPECT_EQ(on.objects, 2);
    for (const auto& [name, text] : on.texts)
        EXPECT_FALSE(text.contains("X-LIC-ERROR")) << text.toStdString();
    ASSERT_EQ(on.series.size(), 2);
    const QJsonObject master = masterOf(on);
    EXPECT_EQ(master[QStringLiteral("rrule")].toString(), QStringLiteral("FREQ=WEEKLY;BYDAY=MO"));
    EXPECT_EQ(master[QStringLiteral("start")].toString(), tokyo("2024-01-08T10:00+09:00"));
    EXPECT_EQ(exdates(on), QStringList{tokyo("2024-02-12T10:00+09:00")});
    EXPECT_EQ(overrideStarts(on), QStringList{tokyo("2024-03-06T14:00+09:00")});
    ASSERT_EQ(on.single.size(), 1);
    EXPECT_EQ(on.single[0][QStringLiteral("summary")].toString(), QStringLiteral("歓迎会"));

    // A second run sends nothing; nor does one after a later month is built, whose meetings
    // belong to the series on the server.
    const Result again = book.sync(server, cal);
    ASSERT_TRUE(again.complete()) << again.message.toStdString();
    EXPECT_EQ(moved(again), 0) << again.message.toStdString();
    EXPECT_EQ(buildMonth(book, "202502"), 4);
    const Result later = book.sync(server, cal);
    ASSERT_TRUE(later.complete()) << later.message.toStdString();
    EXPECT_EQ(moved(later), 0) << later.message.toStdString();
    EXPECT_TRUE(unchanged(read(phone), on));
}

// An occurrence changed, then another deleted, after the series went up or before it did.
TEST_P(ImportedSeriesSync, AnOccurrenceChangedOrDeletedHereAddsAnOverrideOrAnExdate) {
    struct Order {
        const char* name;
        bool beforeFirstRun;
    };
    for (const Order& order : {Order{"after", false}, Order{"before", true}}) {
        SCOPED_TRACE(order.name);
        Book book(zone);
        import(book);
        const QUrl cal = server.makeCalendar(QString::fromLatin1(order.name));
        Phone phone(server, cal);
        auto change = [&] {
            book.db().execute(QStringLiteral("UPDATE スケジュール SET スケジュール = "
                                             "'週次定例（延長）' WHERE ID = ?"),
                              {meetingRow(book, "2024-04-01T10:00+09:00")});
        };
        auto remove = [&] {
            book.db().execute(QStringLiteral("DELETE FROM スケジュール WHERE ID = ?"),
                              {meetingRow(book, "2024-04-08T10:00+09:00")});
        };
        if (order.beforeFirstRun) {
            change();
            remove();
        }
        const Result first = book.sync(server, cal);
        ASSERT_TRUE(first.complete()) << first.message.toStdString();
        const OnServer before = read(phone);
        if (!order.beforeFirstRun) {
            ASSERT_EQ(overrideStarts(before).size(), 1);
            change();
            const Result changed = book.sync(server, cal);
            ASSERT_TRUE(changed.complete()) << changed.message.toStdString();
            EXPECT_EQ(changed.updated, 1);
            EXPECT_EQ(moved(changed), 1) << changed.message.toStdString();
            const OnServer on = read(phone);
            EXPECT_EQ(on.objects, 2);
            EXPECT_EQ(overrideStarts(on), (QStringList{tokyo("2024-03-06T14:00+09:00"),
                                                       tokyo("2024-04-01T10:00+09:00")}));
            EXPECT_EQ(masterOf(on)[QStringLiteral("rrule")],
                      masterOf(before)[QStringLiteral("rrule")]);
            EXPECT_EQ(exdates(on), exdates(before));
            remove();
            const Result deleted = book.sync(server, cal);
            ASSERT_TRUE(deleted.complete()) << deleted.message.toStdString();
            EXPECT_EQ(deleted.updated, 1);
            EXPECT_EQ(moved(deleted), 1) << deleted.message.toStdString();
        }
        const OnServer on = read(phone);
        EXPECT_EQ(on.objects, 2);
        EXPECT_EQ(masterOf(on)[QStringLiteral("rrule")].toString(),
                  QStringLiteral("FREQ=WEEKLY;BYDAY=MO"));
        EXPECT_EQ(exdates(on),
                  (QStringList{tokyo("2024-02-12T10:00+09:00"), tokyo("2024-04-08T10:00+09:00")}));
        EXPECT_EQ(overrideStarts(on),
                  (QStringList{tokyo("2024-03-06T14:00+09:00"), tokyo("2024-04-01T10:00+09:00")}));
        QStringList summaries;
        for (const QJsonValue& e : on.series) summaries << e[QStringLiteral("summary")].toString();
        summaries.sort();
        EXPECT_EQ(summaries, (QStringList{kMeeting, kMeeting, QStringLiteral("週次定例（延長）")}));
        // The single event is as it went up.
        for (const auto& [name, text] : before.texts)
            if (!text.contains("RRULE")) {
                EXPECT_TRUE(on.texts.at(name) == text) << on.texts.at(name).toStdString();
            }

        const Result again = book.sync(server, cal);
        ASSERT_TRUE(again.complete()) << again.message.toStdString();
        EXPECT_EQ(moved(again), 0) << again.message.toStdString();
        EXPECT_TRUE(unchanged(read(phone), on));
    }
}

// An occurrence lengthened here past midnight before the first run (the editor links the day it
// adds to the row it continues): both days go up as that occurrence, not as an event beside it.
TEST_P(ImportedSeriesSync, ADayAddedToAnOccurrenceBeforeTheFirstRunGoesUpWithTheSeries) {
    Book book(zone);
    import(book);
    const qint64 id = meetingRow(book, "2024-04-01T10:00+09:00");
    Row first;
    for (const auto& r : testing_support::storedRows(book.db()))
        if (r.id == id) first = r.row;
    book.db().execute(QStringLiteral("UPDATE スケジュール SET 終了時間 = '2400' WHERE ID = ?"),
                      {id});
    Row next = first;
    next.date = QDate::fromString(first.date, QStringLiteral("yyyyMMdd"))
                    .addDays(1)
                    .toString(QStringLiteral("yyyyMMdd"));
    next.start = QStringLiteral("0000");
    next.end = QStringLiteral("0100");
    interop::caldav::linkToEventOf(book.db(), id,
                                   {testing_support::addAppointment(book.db(), next)});

    const QUrl cal = server.makeCalendar();
    Phone phone(server, cal);
    const Result r = book.sync(server, cal);
    ASSERT_TRUE(r.complete()) << r.message.toStdString();
    EXPECT_EQ(r.sent, 2) << r.message.toStdString();
    const OnServer on = read(phone);
    EXPECT_EQ(on.objects, 2);
    QStringList ends;
    for (const QJsonValue& e : on.series)
        if (e[QStringLiteral("recurrence")].toBool()) ends << e[QStringLiteral("end")].toString();
    ends.sort();
    EXPECT_EQ(ends, (QStringList{tokyo("2024-03-06T15:00+09:00"),
                                 testing_support::utcInstant(next.date, next.end, zone)}));
    const Result again = book.sync(server, cal);
    ASSERT_TRUE(again.complete()) << again.message.toStdString();
    EXPECT_EQ(moved(again), 0) << again.message.toStdString();
}

// The file imported into a second book (another machine of the same user) finds its series on
// the calendar: it is linked there, not sent again, and months built later are written once.
TEST_P(ImportedSeriesSync, TheSameFileInASecondBookFindsItsSeriesOnTheCalendar) {
    const QUrl cal = server.makeCalendar();
    Phone phone(server, cal);
    Book first(zone);
    import(first);
    ASSERT_TRUE(first.sync(server, cal).complete());
    const OnServer before = read(phone);

    Book second(zone);
    import(second);
    const std::vector<Row> imported = second.sorted();
    const Result r = second.sync(server, cal);
    ASSERT_TRUE(r.complete()) << r.message.toStdString();
    EXPECT_EQ(moved(r), 0) << r.message.toStdString();
    EXPECT_EQ(second.sorted(), imported);
    // Imported once more, and with a month built later: nothing new here or there.
    interop::ImportOptions o;
    o.zoneId = zone;
    const common::Result<interop::ImportResult> importedAgain =
        interop::importFile(second.db(), kFixture, o);
    ASSERT_TRUE(importedAgain) << importedAgain.status().message().toStdString();
    EXPECT_EQ(importedAgain->rows, 0);
    EXPECT_EQ(buildMonth(second, "202501"), 4);  // the Mondays of January 2025, each once
    const Result again = second.sync(server, cal);
    ASSERT_TRUE(again.complete()) << again.message.toStdString();
    EXPECT_EQ(moved(again), 0) << again.message.toStdString();
    EXPECT_TRUE(unchanged(read(phone), before));
}

// A series the server refuses inside a 207 (as some servers answer what they will not store)
// waits: its rows do not go up one by one meanwhile, and it goes up whole once the server takes
// it. The server of our own plays the refusal, which Radicale and Xandikos do not make.
class ImportedSeriesRefused : public ::testing::TestWithParam<QString> {
  protected:
    testing_support::ZoneScope tz{GetParam()};
    testing_support::ScriptedServer server;
};

TEST_P(ImportedSeriesRefused, WaitsAndGoesUpWholeOnceTaken) {
    Book book(GetParam());
    interop::ImportOptions o;
    o.zoneId = book.zone;
    ASSERT_TRUE(interop::importFile(book.db(), kFixture, o));
    const std::vector<Row> imported = book.sorted();
    const QUrl cal = server.makeCalendar();
    Phone phone(server, cal);
    server.set(QStringLiteral("refuse-put RRULE"));
    const Result refused = book.sync(server, cal);
    EXPECT_TRUE(refused.ok) << refused.message.toStdString();
    EXPECT_EQ(refused.failed, 1) << refused.message.toStdString();
    EXPECT_EQ(refused.failedTitles, QStringList{kMeeting});
    EXPECT_EQ(refused.sent, 1) << refused.message.toStdString();
    EXPECT_EQ(phone.all().size(), 1u);
    EXPECT_EQ(book.sorted(), imported);

    server.set(QStringLiteral("accept-put"));
    const Result taken = book.sync(server, cal);
    ASSERT_TRUE(taken.complete()) << taken.message.toStdString();
    EXPECT_EQ(taken.sent, 1) << taken.message.toStdString();
    const auto all = phone.all();
    EXPECT_EQ(all.size(), 2u);
    int rules = 0;
    for (const auto& [name, text] : all) rules += text.count("RRULE:FREQ=WEEKLY;BYDAY=MO");
    EXPECT_EQ(rules, 1);
    EXPECT_EQ(book.sorted(), imported);
}

INSTANTIATE_TEST_SUITE_P(Zones, ImportedSeriesRefused,
                         ::testing::ValuesIn(testing_support::syncZones()),
                         testing_support::zoneCaseName);

INSTANTIATE_TEST_SUITE_P(ServersAndZones, ImportedSeriesSync,
                         ::testing::ValuesIn(testing_support::serverZoneCases()),
                         testing_support::serverZoneCaseName);

}  // namespace
