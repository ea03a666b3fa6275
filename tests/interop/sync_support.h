// What the synchronisation tests share: a schedule book of its own, a second client talking
// plainly to the collection, and the zones every case runs in (the users' own, UTC, and one
// with daylight saving), each set for the whole process while a case runs.
#pragma once

#include <gtest/gtest.h>
#include <time.h>

#include <QByteArray>
#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dav_server.h"
#include "interop/caldav_sync.h"
#include "interop/dav_client.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace testing_support {

inline const std::vector<QString>& syncZones() {
    static const std::vector<QString> zones = {QStringLiteral("Asia/Tokyo"), QStringLiteral("UTC"),
                                               QStringLiteral("America/New_York")};
    return zones;
}

// A zone as a test's name carries it: "Asia_Tokyo".
inline std::string zoneInName(QString zone) {
    return zone.replace(QLatin1Char('/'), QLatin1Char('_')).toStdString();
}

// The name of a case of a table run in each zone.
inline std::string zoneCaseName(const ::testing::TestParamInfo<QString>& info) {
    return zoneInName(info.param);
}

// A case run against each real server in each zone, and its name: "Radicale_Asia_Tokyo".
struct ServerZone {
    QString server, zone;
    friend void PrintTo(const ServerZone& c, std::ostream* os) {
        *os << c.server.toStdString() << ' ' << c.zone.toStdString();
    }
};
inline std::vector<ServerZone> serverZoneCases() {
    std::vector<ServerZone> out;
    for (const char* server : {"Radicale", "Xandikos", "DAViCal"})
        for (const QString& zone : syncZones()) out.push_back({QString::fromLatin1(server), zone});
    return out;
}
inline std::string serverZoneCaseName(const ::testing::TestParamInfo<ServerZone>& info) {
    return info.param.server.toStdString() + "_" + zoneInName(info.param.zone);
}

// TZ set to `zone` while it lives, as the user's session would set it.
class ZoneScope {
  public:
    explicit ZoneScope(const QString& zone)
        : before_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone.toUtf8());
        tzset();
    }
    ~ZoneScope() {
        if (had_)
            qputenv("TZ", before_);
        else
            qunsetenv("TZ");
        tzset();
    }
    ZoneScope(const ZoneScope&) = delete;
    ZoneScope& operator=(const ZoneScope&) = delete;

  private:
    QByteArray before_;
    bool had_;
};

inline Row row(const char* date, const char* start, const char* end, const char* title,
               const char* remarks = " ", const char* flag = "1") {
    return {QString::fromLatin1(date), QString::fromLatin1(start), QString::fromLatin1(end),
            QString::fromUtf8(title),  QString::fromUtf8(remarks), QString::fromLatin1(flag)};
}

// A schedule book of its own (database and calendar 2024) in the user's zone `zone`.
struct Book {
    Env env;
    QString zone;
    explicit Book(const QString& z = QStringLiteral("Asia/Tokyo")) : zone(z) {
        env.openDatabase(env.makeDatabase());
        addPlainCalendar(*env.m.db, QStringLiteral("20240101"), QStringLiteral("20241231"));
    }
    store::Database& db() { return *env.m.db; }
    interop::caldav::Result sync(const DavServer& s, const QUrl& cal,
                                 interop::caldav::Options o = {}) {
        o.zoneId = zone;
        o.timeoutMs = 5000;
        return interop::caldav::synchronise(db(), {cal, s.user(), s.password()}, o);
    }
    interop::caldav::Result sync(const ServerCalendar& s, interop::caldav::Options o = {}) {
        o.zoneId = zone;
        o.timeoutMs = 5000;
        return interop::caldav::synchronise(db(), {s.cal, s.user, s.password}, o);
    }
    std::vector<Row> sorted() {
        std::vector<Row> r = rows(db());
        std::sort(r.begin(), r.end(), [](const Row& a, const Row& b) {
            return std::tie(a.date, a.start, a.title) < std::tie(b.date, b.start, b.title);
        });
        return r;
    }
};

// The other client: plain requests to the collection.
struct Phone {
    interop::dav::Client c;
    // The test's own look at the server: waits as long as a loaded machine may need.
    Phone(const DavServer& s, const QUrl& cal) : Phone(cal, s.user(), s.password()) {}
    explicit Phone(const ServerCalendar& s) : Phone(s.cal, s.user, s.password) {}
    Phone(const QUrl& cal, const QString& user, const QString& password)
        : c(cal, user, password, 30000) {}
    QByteArray put(const QString& name, const QByteArray& vevents, const QByteArray& etag = {}) {
        const QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\n" +
                                vevents + "END:VCALENDAR\r\n";
        const auto r = c.put(c.resolve(name), text, etag);
        EXPECT_TRUE(r.ok()) << r.status << r.body.toStdString();
        return r.etag;
    }
    // name → text of every event on the server.
    std::map<QString, QByteArray> all() {
        const auto r =
            c.report(c.collection(),
                     "<C:calendar-query xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">"
                     "<D:prop><D:getetag/><C:calendar-data/></D:prop><C:filter><C:comp-filter "
                     "name=\"VCALENDAR\"/></C:filter></C:calendar-query>");
        interop::dav::MultiStatus ms;
        EXPECT_TRUE(interop::dav::parseMultiStatus(r.body, ms)) << r.body.toStdString();
        std::map<QString, QByteArray> out;
        for (const auto& i : ms.items)
            if (i.status == 200) out[i.href.section(QLatin1Char('/'), -1)] = i.calendarData;
        return out;
    }
    QByteArray etag(const QString& name) { return c.get(c.resolve(name)).etag; }
    bool remove(const QString& name) { return c.remove(c.resolve(name), {}).ok(); }
};

// A date-time property of an event in `zone`: "DTSTART;TZID=Asia/Tokyo:20240110T090000", or
// in UTC "DTSTART:20240110T090000Z".
inline QByteArray stamp(const char* property, const QString& zone, const char* local) {
    if (zone == QLatin1String("UTC")) return QByteArray(property) + ':' + local + 'Z';
    return QByteArray(property) + ";TZID=" + zone.toUtf8() + ':' + local;
}

// One VEVENT from `start` to `end`, local times in `zone`.
inline QByteArray vevent(const QString& zone, const char* uid, const char* start, const char* end,
                         const char* summary, const QByteArray& extra = {}) {
    return QByteArray("BEGIN:VEVENT\r\nUID:") + uid + "\r\nDTSTAMP:20240101T000000Z\r\n" +
           stamp("DTSTART", zone, start) + "\r\n" + stamp("DTEND", zone, end) +
           "\r\nSUMMARY:" + summary + "\r\n" + extra + "END:VEVENT\r\n";
}

// Summaries of every event on the server, sorted.
inline QStringList summaries(Phone& p) {
    QStringList out;
    for (const auto& [name, text] : p.all()) {
        const auto m = QRegularExpression(QStringLiteral("SUMMARY:([^\r\n]*)"))
                           .globalMatch(QString::fromUtf8(text));
        for (auto it = m; it.hasNext();) out << it.next().captured(1);
    }
    out.sort();
    return out;
}

}  // namespace testing_support
