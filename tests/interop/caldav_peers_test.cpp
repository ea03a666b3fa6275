// Synchronisation with calendars that others use too, against a real Radicale: an event another
// client wrote keeps everything it holds when it is changed here, an address is taken for a
// calendar only when its resourcetype says so, and a calendar shared for reading only is read.
#include <libical/ical.h>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "interop/caldav_sync.h"
#include "interop/dav_client.h"
#include "interop/sync_state.h"
#include "radicale_server.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using interop::caldav::Account;
using interop::caldav::Options;
using interop::caldav::Result;
using testing_support::Env;
using testing_support::RadicaleServer;
using testing_support::Row;
using testing_support::StoredRow;

const char* const kZones[] = {"Asia/Tokyo", "UTC", "America/New_York"};

// The process runs in the zone of the row, as the user's machine would.
class ZoneScope {
  public:
    explicit ZoneScope(const char* zone) {
        if (const char* tz = std::getenv("TZ")) before_ = tz;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        if (before_.empty())
            unsetenv("TZ");
        else
            setenv("TZ", before_.c_str(), 1);
        tzset();
    }

  private:
    std::string before_;
};

// A schedule book of its own (database and calendar 2024) in one zone.
struct Book {
    Env env;
    QString zone;
    explicit Book(const char* z) : zone(QString::fromLatin1(z)) {
        env.openDatabase(env.makeDatabase());
        testing_support::addPlainCalendar(*env.m.db, QStringLiteral("20240101"),
                                          QStringLiteral("20241231"));
    }
    store::Database& db() { return *env.m.db; }
    Result sync(const QUrl& cal, const QString& user, const QString& password) {
        Options o;
        o.zoneId = zone;
        o.timeoutMs = 5000;
        return interop::caldav::synchronise(db(), Account{cal, user, password}, o);
    }
    std::vector<Row> sorted() {
        std::vector<Row> r = testing_support::rows(db());
        std::sort(r.begin(), r.end(), [](const Row& a, const Row& b) {
            return std::tie(a.date, a.start, a.title) < std::tie(b.date, b.start, b.title);
        });
        return r;
    }
    // The row that begins at `utc`.
    StoredRow at(const QDateTime& utc) {
        for (const StoredRow& s : testing_support::storedRows(db()))
            if (start(s.row) == utc) return s;
        throw std::runtime_error("no row at " + utc.toString(Qt::ISODate).toStdString());
    }
    QDateTime start(const Row& r) const {
        return QDateTime(QDate::fromString(r.date, QStringLiteral("yyyyMMdd")),
                         QTime::fromString(r.start, QStringLiteral("hhmm")),
                         QTimeZone(zone.toLatin1()));
    }
    // The user moves the appointment of one row an hour later.
    void moveAnHourLater(const StoredRow& s) {
        const QTimeZone z(zone.toLatin1());
        const QDate day = QDate::fromString(s.row.date, QStringLiteral("yyyyMMdd"));
        auto at = [&](const QString& hhmm) {
            const QDateTime t(day, QTime(hhmm.left(2).toInt() % 24, hhmm.mid(2).toInt()), z);
            return hhmm == QLatin1String("2400") ? t.addDays(1) : t;
        };
        const QDateTime from = at(s.row.start).addSecs(3600), to = at(s.row.end).addSecs(3600);
        ASSERT_EQ(from.date(), to.addSecs(-1).date()) << "the moved row stays on one day";
        db().execute(
            QStringLiteral("UPDATE スケジュール SET 日付 = ?, 開始時間 = ?, 終了時間 = ? "
                           "WHERE ID = ? ;"),
            {from.toString(QStringLiteral("yyyyMMdd")), from.toString(QStringLiteral("hhmm")),
             to.time() == QTime(0, 0) ? QStringLiteral("2400")
                                      : to.toString(QStringLiteral("hhmm")),
             s.id});
    }
};

// Another client of the same account: plain requests to the collection.
struct Phone {
    interop::dav::Client c;
    Phone(const QUrl& cal, const QString& user, const QString& password)
        : c(cal, user, password, 5000) {}
    void put(const QString& name, const QByteArray& vevents) {
        const QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\n" +
                                vevents + "END:VCALENDAR\r\n";
        const auto r = c.put(c.resolve(name), text, {});
        ASSERT_TRUE(r.ok()) << r.status << r.body.toStdString();
    }
    // name → ETag and text of every event on the server.
    std::map<QString, std::pair<QByteArray, QByteArray>> all() {
        const auto r =
            c.report(c.collection(),
                     "<C:calendar-query xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">"
                     "<D:prop><D:getetag/><C:calendar-data/></D:prop><C:filter><C:comp-filter "
                     "name=\"VCALENDAR\"/></C:filter></C:calendar-query>");
        interop::dav::MultiStatus ms;
        EXPECT_TRUE(interop::dav::parseMultiStatus(r.body, ms)) << r.body.toStdString();
        std::map<QString, std::pair<QByteArray, QByteArray>> out;
        for (const auto& i : ms.items)
            if (i.status == 200)
                out[i.href.section(QLatin1Char('/'), -1)] = {i.etag, i.calendarData};
        return out;
    }
    QByteArray text(const QString& name) { return all()[name].second; }
};

// ---- Reading what the server holds, through libical ----

struct CalendarFree {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Calendar = std::unique_ptr<icalcomponent, CalendarFree>;

Calendar parse(const QByteArray& text) {
    Calendar c(icalparser_parse_string(text.constData()));
    if (!c) throw std::runtime_error("not iCalendar: " + text.toStdString());
    return c;
}

// The VEVENT of `cal` for the occurrence RECURRENCE-ID `rid` ("" for the master).
icalcomponent* event(icalcomponent* cal, const char* rid = "") {
    for (icalcomponent* e = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); e;
         e = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
        icalproperty* p = icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY);
        const QByteArray line =
            p ? QByteArray(icalproperty_as_ical_string(p)).trimmed() : QByteArray();
        if (*rid ? line.endsWith(rid) : !p) return e;
    }
    return nullptr;
}

QByteArray unfolded(char* text) {
    QByteArray s(text);
    free(text);
    return s.replace("\r\n ", "").replace("\r\n\t", "").trimmed();
}

// Each property line of `ev` (unfolded, in libical's form) but those named in `except`, and
// each sub-component (an alarm) whole.
QSet<QByteArray> lines(icalcomponent* ev, const QSet<QByteArray>& except = {}) {
    QSet<QByteArray> out;
    for (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(ev, ICAL_ANY_PROPERTY)) {
        const QByteArray line = unfolded(icalproperty_as_ical_string_r(p));
        const QByteArray name = QByteArray(icalproperty_get_property_name(p));
        if (!except.contains(name)) out.insert(line);
    }
    for (icalcomponent* c = icalcomponent_get_first_component(ev, ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(ev, ICAL_ANY_COMPONENT))
        out.insert(unfolded(icalcomponent_as_ical_string_r(c)));
    return out;
}

int count(icalcomponent* ev, icalproperty_kind kind) {
    return icalcomponent_count_properties(ev, kind);
}

qint64 startOf(icalcomponent* ev) {
    const icaltimetype t = icalcomponent_get_dtstart(ev);
    return icaltime_as_timet_with_zone(t, icaltime_get_timezone(t));
}
qint64 endOf(icalcomponent* ev) {
    const icaltimetype t = icalcomponent_get_dtend(ev);
    return icaltime_as_timet_with_zone(t, icaltime_get_timezone(t));
}

QString locationOf(icalcomponent* ev) {
    const char* s = icalcomponent_get_location(ev);
    return s ? QString::fromUtf8(s) : QString();
}
QString descriptionOf(icalcomponent* ev) {
    const char* s = icalcomponent_get_description(ev);
    return s ? QString::fromUtf8(s) : QString();
}

QDateTime utc(const char* iso) {
    return QDateTime::fromString(QLatin1String(iso), Qt::ISODate);
}

// ---- What another client wrote ----

// An appointment as a calendar program with more to say writes it: place, alarm, people,
// categories, a link, privacy, status, its own property, and a SEQUENCE of its own.
const QByteArray kRich =
    "BEGIN:VEVENT\r\nUID:rich-1\r\nDTSTAMP:20240101T000000Z\r\n"
    "DTSTART;TZID=Asia/Tokyo:20240110T100000\r\nDTEND;TZID=Asia/Tokyo:20240110T110000\r\n"
    "SUMMARY:企画会議\r\nDESCRIPTION:資料を持参\r\nLOCATION:会議室A\r\n"
    "ORGANIZER;CN=Bob:mailto:bob@example.com\r\n"
    "ATTENDEE;CN=Alice;PARTSTAT=ACCEPTED:mailto:alice@example.com\r\n"
    "CATEGORIES:仕事,会議\r\nURL:https://example.com/m/1\r\nCLASS:PRIVATE\r\n"
    "STATUS:CONFIRMED\r\nX-FOO:bar\r\nSEQUENCE:2\r\n"
    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:もうすぐ会議\r\nTRIGGER:-PT15M\r\n"
    "END:VALARM\r\nEND:VEVENT\r\n";

// A weekly series whose second occurrence is an override with properties of its own.
const QByteArray kSeries =
    "BEGIN:VEVENT\r\nUID:series-1\r\nDTSTAMP:20240101T000000Z\r\n"
    "DTSTART;TZID=Asia/Tokyo:20240108T100000\r\nDTEND;TZID=Asia/Tokyo:20240108T110000\r\n"
    "RRULE:FREQ=WEEKLY;COUNT=4\r\nSUMMARY:定例\r\nLOCATION:本社\r\n"
    "ORGANIZER:mailto:bob@example.com\r\nATTENDEE;CN=Carol:mailto:carol@example.com\r\n"
    "X-FOO:series\r\nSEQUENCE:2\r\n"
    "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:定例\r\nTRIGGER:-PT10M\r\nEND:VALARM\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:series-1\r\nDTSTAMP:20240101T000000Z\r\n"
    "RECURRENCE-ID;TZID=Asia/Tokyo:20240115T100000\r\n"
    "DTSTART;TZID=Asia/Tokyo:20240115T130000\r\nDTEND;TZID=Asia/Tokyo:20240115T140000\r\n"
    "SUMMARY:定例（午後）\r\nLOCATION:別室\r\nCATEGORIES:臨時\r\nX-BAR:override\r\n"
    "SEQUENCE:2\r\nEND:VEVENT\r\n";

// What this program writes into an event; the rest must come back as it was.
const QSet<QByteArray> kRewritten = {"DTSTART", "DTEND", "DTSTAMP", "SEQUENCE"};

class KeepTest : public ::testing::TestWithParam<const char*> {
  protected:
    RadicaleServer server;
    QUrl cal = server.makeCalendar();
    Phone phone{cal, server.user(), server.password()};
};

TEST_P(KeepTest, MovingAnotherClientsEventKeepsWhatItHoldsAndRaisesItsSequence) {
    const ZoneScope zone(GetParam());
    phone.put(QStringLiteral("rich.ics"), kRich);
    phone.put(QStringLiteral("series.ics"), kSeries);
    Book book(GetParam());
    const Result first = book.sync(cal, server.user(), server.password());
    ASSERT_TRUE(first.ok) << first.message.toStdString();
    ASSERT_EQ(book.sorted().size(), 5u) << first.message.toStdString();
    // The place is read into the remarks.
    EXPECT_EQ(book.at(utc("2024-01-10T01:00:00Z")).row.remarks,
              QStringLiteral("資料を持参\n場所: 会議室A"));

    const Calendar richBefore = parse(phone.text(QStringLiteral("rich.ics")));
    const Calendar seriesBefore = parse(phone.text(QStringLiteral("series.ics")));
    // The plain event, the override, and a third occurrence that has no override yet.
    book.moveAnHourLater(book.at(utc("2024-01-10T01:00:00Z")));
    book.moveAnHourLater(book.at(utc("2024-01-15T04:00:00Z")));
    book.moveAnHourLater(book.at(utc("2024-01-22T01:00:00Z")));
    const Result r = book.sync(cal, server.user(), server.password());
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(r.updated, 2) << r.message.toStdString();

    const Calendar rich = parse(phone.text(QStringLiteral("rich.ics")));
    icalcomponent* was = event(richBefore.get());
    icalcomponent* now = event(rich.get());
    ASSERT_TRUE(now);
    for (const QByteArray& line : lines(was, kRewritten))
        EXPECT_TRUE(lines(now).contains(line)) << "lost: " << line.toStdString();
    EXPECT_EQ(count(now, ICAL_DESCRIPTION_PROPERTY), 1);
    EXPECT_EQ(descriptionOf(now), QStringLiteral("資料を持参"));  // the place not doubled
    EXPECT_EQ(icalcomponent_get_sequence(now), 3);
    EXPECT_EQ(startOf(now), startOf(was) + 3600);
    EXPECT_EQ(endOf(now), endOf(was) + 3600);

    const Calendar series = parse(phone.text(QStringLiteral("series.ics")));
    // The series itself is not touched.
    EXPECT_EQ(lines(event(series.get())), lines(event(seriesBefore.get())));
    // The override keeps its own.
    icalcomponent* ovWas = event(seriesBefore.get(), "20240115T100000");
    icalcomponent* ov = event(series.get(), "20240115T100000");
    ASSERT_TRUE(ov);
    for (const QByteArray& line : lines(ovWas, kRewritten))
        EXPECT_TRUE(lines(ov).contains(line)) << "override lost: " << line.toStdString();
    EXPECT_EQ(icalcomponent_get_sequence(ov), 3);
    EXPECT_EQ(startOf(ov), startOf(ovWas) + 3600);
    // The new override is the occurrence as the series had it, an hour later.
    icalcomponent* third = event(series.get(), "20240122T100000");
    ASSERT_TRUE(third);
    for (const QByteArray& line :
         lines(event(seriesBefore.get()), kRewritten + QSet<QByteArray>{"RRULE"}))
        EXPECT_TRUE(lines(third).contains(line)) << "new override lacks: " << line.toStdString();
    EXPECT_EQ(count(third, ICAL_RRULE_PROPERTY), 0);
    EXPECT_EQ(icalcomponent_get_sequence(third), 3);
    EXPECT_EQ(startOf(third), utc("2024-01-22T02:00:00Z").toSecsSinceEpoch());
    EXPECT_EQ(endOf(third), utc("2024-01-22T03:00:00Z").toSecsSinceEpoch());

    // It settles, and another book reads the same appointments from it.
    const Result again = book.sync(cal, server.user(), server.password());
    EXPECT_EQ(again.sent + again.updated + again.received, 0) << again.message.toStdString();
    Book other(GetParam());
    ASSERT_TRUE(other.sync(cal, server.user(), server.password()).ok);
    EXPECT_EQ(other.sorted(), book.sorted());
}

INSTANTIATE_TEST_SUITE_P(Zones, KeepTest, ::testing::ValuesIn(kZones), [](const auto& info) {
    QByteArray n(info.param);
    return n.replace('/', '_').toStdString();
});

TEST(KeepPlaceTest, ThePlaceLineOfTheRemarksGoesBackIntoLocationOnce) {
    RadicaleServer server;
    const QUrl cal = server.makeCalendar();
    Phone phone{cal, server.user(), server.password()};
    struct Case {
        const char* name;
        QByteArray description;  // of the other client's event, which has LOCATION:会議室A
        QString remarks;         // the remarks as the user leaves them here
        QString location, expectedDescription;
    };
    const Case cases[] = {
        {"remarks changed above the place", "資料", QStringLiteral("資料（改訂版）\n場所: 会議室A"),
         QStringLiteral("会議室A"), QStringLiteral("資料（改訂版）")},
        {"place changed", "資料", QStringLiteral("資料\n場所: 会議室B"), QStringLiteral("会議室B"),
         QStringLiteral("資料")},
        {"place line taken away", "資料", QStringLiteral("資料"), QString(),
         QStringLiteral("資料")},
        {"only a place, title changed", "", QStringLiteral("場所: 会議室A"),
         QStringLiteral("会議室A"), QString()},
        {"lines ended CR LF", "資料", QStringLiteral("一行目\r\n二行目\r\n場所: 会議室A"),
         QStringLiteral("会議室A"), QStringLiteral("一行目\r\n二行目")},
    };
    int n = 0;
    for (const Case& c : cases) {
        QByteArray ev = "BEGIN:VEVENT\r\nUID:place-" + QByteArray::number(n) +
                        "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;TZID=Asia/Tokyo:202402" +
                        QByteArray::number(10 + n) + "T090000\r\nDTEND;TZID=Asia/Tokyo:202402" +
                        QByteArray::number(10 + n) +
                        "T100000\r\nSUMMARY:打合せ\r\nLOCATION:会議室A\r\n";
        if (!c.description.isEmpty()) ev += "DESCRIPTION:" + c.description + "\r\n";
        phone.put(QStringLiteral("place-%1.ics").arg(n++), ev + "END:VEVENT\r\n");
    }
    Book book("Asia/Tokyo");
    ASSERT_TRUE(book.sync(cal, server.user(), server.password()).ok);
    n = 0;
    for (const Case& c : cases) {
        const StoredRow s = book.at(utc("2024-02-10T00:00:00Z").addDays(n++));
        book.db().execute(
            QStringLiteral("UPDATE スケジュール SET スケジュール = '打合せ（変更）', 備考 = ? "
                           "WHERE ID = ? ;"),
            {c.remarks, s.id});
    }
    const Result r = book.sync(cal, server.user(), server.password());
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    Book other("Asia/Tokyo");
    ASSERT_TRUE(other.sync(cal, server.user(), server.password()).ok);
    n = 0;
    for (const Case& c : cases) {
        const Calendar text = parse(phone.text(QStringLiteral("place-%1.ics").arg(n)));
        icalcomponent* ev = event(text.get());
        ASSERT_TRUE(ev) << c.name;
        EXPECT_EQ(locationOf(ev), c.location) << c.name;
        EXPECT_EQ(descriptionOf(ev).remove(QLatin1Char('\r')),
                  QString(c.expectedDescription).remove(QLatin1Char('\r')))
            << c.name;
        EXPECT_LE(count(ev, ICAL_DESCRIPTION_PROPERTY), 1) << c.name;
        // Read again, the remarks are what the user left (line ends as the file keeps them).
        const StoredRow back = other.at(utc("2024-02-10T00:00:00Z").addDays(n++));
        EXPECT_EQ(QString(back.row.remarks).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                  QString(c.remarks).replace(QStringLiteral("\r\n"), QStringLiteral("\n")))
            << c.name;
    }
}

// ---- Which collection is a calendar ----

// Each user may do anything below their own home (a plain collection there too); bob may
// read alice's calendar "cal" and nothing else of hers.
const QByteArray kRights =
    "[own]\nuser: .+\ncollection: {user}(/.*)?\npermissions: RrWw\n\n"
    "[root]\nuser: .+\ncollection:\npermissions: R\n\n"
    "[bob-reads-alice]\nuser: bob\ncollection: alice/cal(/.*)?\npermissions: r\n";

TEST(CalendarCheckTest, OnlyACollectionWhoseResourcetypeIsCalendarIsTakenForOne) {
    RadicaleServer server(QStringLiteral("alice"), QStringLiteral("secret"),
                          RadicaleServer::Sharing{{}, kRights});
    const QUrl calendar = server.makeCalendar();
    // A plain collection whose address has the word in it, as a calendar home often has.
    const QUrl plain = server.calendarUrl(QStringLiteral("calendars"));
    interop::dav::Client c(plain, server.user(), server.password(), 5000);
    const auto made = c.send("MKCOL", plain);
    ASSERT_EQ(made.status, 201) << made.body.toStdString();
    const QUrl home(
        QStringLiteral("http://127.0.0.1:%1/%2/").arg(server.port()).arg(server.user()));
    const struct {
        const char* name;
        QUrl url;
        bool calendar;
    } cases[] = {
        {"a calendar", calendar, true},
        {"a plain collection", plain, false},
        {"the user's home of calendars", home, false},
    };
    for (const auto& row : cases) {
        const QString problem = interop::caldav::checkConnection(
            Account{row.url, server.user(), server.password()}, 5000);
        if (row.calendar)
            EXPECT_EQ(problem, QString()) << row.name;
        else
            EXPECT_EQ(problem, QStringLiteral("このアドレスはカレンダーではありません。"))
                << row.name;
    }
}

TEST(CalendarCheckTest, ResourceTypesAndPrivilegesAreReadWhateverTheNamespacePrefixes) {
    const struct {
        const char* name;
        QByteArray xml;
        QStringList types, privileges;
    } cases[] = {
        {"default namespace, caldav prefixed",
         "<multistatus xmlns=\"DAV:\" xmlns:cal=\"urn:ietf:params:xml:ns:caldav\"><response>"
         "<href>/c/</href><propstat><prop><resourcetype><collection/><cal:calendar/>"
         "</resourcetype><current-user-privilege-set><privilege><read/></privilege>"
         "<privilege><write-content/></privilege></current-user-privilege-set></prop>"
         "<status>HTTP/1.1 200 OK</status></propstat></response></multistatus>",
         {QStringLiteral("{DAV:}collection"),
          QStringLiteral("{urn:ietf:params:xml:ns:caldav}calendar")},
         {QStringLiteral("{DAV:}read"), QStringLiteral("{DAV:}write-content")}},
        {"a calendar home names calendars only in other properties",
         "<D:multistatus xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:response>"
         "<D:href>/calendars/alice/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/>"
         "</D:resourcetype><C:calendar-home-set><D:href>/calendars/alice/</D:href>"
         "</C:calendar-home-set></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>"
         "</D:response></D:multistatus>",
         {QStringLiteral("{DAV:}collection")},
         {}},
        {"properties the server could not give count for nothing",
         "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/c/</D:href><D:propstat><D:prop>"
         "<D:resourcetype><D:collection/><X:calendar xmlns:X=\"urn:ietf:params:xml:ns:caldav\"/>"
         "</D:resourcetype><D:current-user-privilege-set><D:privilege><D:all/></D:privilege>"
         "</D:current-user-privilege-set></D:prop><D:status>HTTP/1.1 404 Not Found</D:status>"
         "</D:propstat></D:response></D:multistatus>",
         {},
         {}},
    };
    for (const auto& row : cases) {
        interop::dav::MultiStatus ms;
        ASSERT_TRUE(interop::dav::parseMultiStatus(row.xml, ms)) << row.name;
        ASSERT_EQ(ms.items.size(), 1u) << row.name;
        EXPECT_EQ(ms.items[0].resourceTypes, row.types) << row.name;
        EXPECT_EQ(ms.items[0].privileges, row.privileges) << row.name;
    }
}

// ---- A calendar shared for reading ----

class ReadOnlyTest : public ::testing::TestWithParam<const char*> {
  protected:
    RadicaleServer server{QStringLiteral("alice"), QStringLiteral("secret"),
                          RadicaleServer::Sharing{"bob:bobpw\n", kRights}};
    QUrl cal = server.makeCalendar();
    Phone alice{cal, server.user(), server.password()};
};

QByteArray plainEvent(const char* uid, const char* day, const char* summary) {
    return QByteArray("BEGIN:VEVENT\r\nUID:") + uid + "\r\nDTSTAMP:20240101T000000Z\r\n" +
           "DTSTART;TZID=Asia/Tokyo:" + day + "T090000\r\nDTEND;TZID=Asia/Tokyo:" + day +
           "T100000\r\nSUMMARY:" + summary + "\r\nEND:VEVENT\r\n";
}

TEST_P(ReadOnlyTest, ACalendarSharedForReadingIsPulledAndNeverWritten) {
    const ZoneScope zone(GetParam());
    alice.put(QStringLiteral("a1.ics"), plainEvent("a1", "20240110", "全体会議"));
    alice.put(QStringLiteral("a2.ics"), plainEvent("a2", "20240111", "締切"));
    const auto before = alice.all();

    Book bob(GetParam());
    const qint64 own = testing_support::addAppointment(
        bob.db(), Row{QStringLiteral("20240112"), QStringLiteral("0900"), QStringLiteral("1000"),
                      QStringLiteral("bobの予定"), QStringLiteral(" "), QStringLiteral("1")});
    const Result first = bob.sync(cal, QStringLiteral("bob"), QStringLiteral("bobpw"));
    ASSERT_TRUE(first.ok) << first.message.toStdString();
    EXPECT_EQ(first.received, 2);
    EXPECT_EQ(first.sent, 0);
    EXPECT_TRUE(first.message.contains(QStringLiteral("読み取り専用")))
        << first.message.toStdString();
    EXPECT_EQ(bob.sorted().size(), 3u);
    const StoredRow pulled = bob.at(utc("2024-01-10T00:00:00Z"));
    EXPECT_TRUE(interop::caldav::belongsToReadOnlyCalendar(bob.db(), pulled.id));
    EXPECT_FALSE(interop::caldav::belongsToReadOnlyCalendar(bob.db(), own));

    // A change here (by any way round the editor) is not sent either, and the run goes on.
    bob.db().execute(
        QStringLiteral("UPDATE スケジュール SET スケジュール = '書き換え' WHERE ID = ?"),
        {pulled.id});
    const Result second = bob.sync(cal, QStringLiteral("bob"), QStringLiteral("bobpw"));
    ASSERT_TRUE(second.ok) << second.message.toStdString();
    EXPECT_EQ(alice.all(), before);

    // What alice changes still comes down.
    alice.put(QStringLiteral("a3.ics"), plainEvent("a3", "20240113", "追加"));
    const Result third = bob.sync(cal, QStringLiteral("bob"), QStringLiteral("bobpw"));
    ASSERT_TRUE(third.ok) << third.message.toStdString();
    EXPECT_EQ(third.received, 1);
    EXPECT_EQ(bob.sorted().size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Zones, ReadOnlyTest, ::testing::ValuesIn(kZones), [](const auto& info) {
    QByteArray n(info.param);
    return n.replace('/', '_').toStdString();
});

TEST(ReadOnlyRefusalTest, ARefusalIsToldApartFromAWrongPassword) {
    RadicaleServer server(QStringLiteral("alice"), QStringLiteral("secret"),
                          RadicaleServer::Sharing{"bob:bobpw\n", kRights});
    server.makeCalendar();
    const QUrl privateCal = server.makeCalendar(QStringLiteral("private"));
    const struct {
        const char* name;
        QUrl url;
        QString password, says, saysNot;
    } cases[] = {
        {"wrong password", server.calendarUrl(), QStringLiteral("wrong"),
         QStringLiteral("ユーザー名またはパスワードが正しくありません"), QStringLiteral("権限")},
        {"not shared with bob", privateCal, QStringLiteral("bobpw"),
         QStringLiteral("権限がありません"), QStringLiteral("パスワード")},
    };
    for (const auto& row : cases) {
        Book bob("Asia/Tokyo");
        const Result r = bob.sync(row.url, QStringLiteral("bob"), row.password);
        EXPECT_FALSE(r.ok) << row.name;
        EXPECT_TRUE(r.message.contains(row.says)) << row.name << ": " << r.message.toStdString();
        EXPECT_FALSE(r.message.contains(row.saysNot))
            << row.name << ": " << r.message.toStdString();
    }
}

}  // namespace
