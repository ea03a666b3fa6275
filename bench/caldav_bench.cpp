// Synchronisation with a real Radicale and a real Xandikos on this machine. On each, an
// incremental run after one local change with a year of events on the server (7,300: twenty
// a day) against the same run with 10 events: our own CPU time must not grow with the
// calendar (at most 1.5 times) and the requests must be as many, with the servers' wall time
// printed beside; and on Radicale a first push against the same number of bare PUT requests
// sent by the benchmark itself. Takes `--events N` (default 7300) and `--push N` (default 1000:
// Radicale checks every new event's UID against the whole collection, so a first push of 7,300
// takes it most of an hour); ignores the options scripts/bench passes to every benchmark.
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/date.h"
#include "dav_server.h"
#include "interop/caldav_sync.h"
#include "interop/dav_client.h"
#include "store/calendar.h"
#include "store/database.h"

namespace {

using interop::caldav::Account;
using interop::caldav::Options;
using interop::caldav::Result;

QString timeKey(int halfHours) {
    return QStringLiteral("%1%2")
        .arg(halfHours / 2, 2, 10, QLatin1Char('0'))
        .arg(halfHours % 2 ? "30" : "00");
}

// Event i of the year: day i / 20, the (i % 20)-th half hour from 02:00.
QByteArray eventText(int i) {
    const QDate day = QDate(2024, 1, 1).addDays(i / 20);
    const int k = i % 20;
    const QByteArray d = day.toString(QStringLiteral("yyyyMMdd")).toLatin1();
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VEVENT\r\nUID:ev-" +
           QByteArray::number(i) + "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:" + d + "T" +
           timeKey(4 + k).toLatin1() + "00\r\nDTEND:" + d + "T" + timeKey(5 + k).toLatin1() +
           "00\r\nSUMMARY:予定 " + QByteArray::number(i) + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

struct Book {
    QTemporaryDir dir;
    std::unique_ptr<store::Database> db;

    explicit Book(int appointments = 0) {
        const QString path = dir.filePath(QStringLiteral("data.mdb"));
        store::createEmptyDatabase(path, store::password());
        db = store::Database::openWithoutJetConversion(path, store::password());
        store::buildMonths(*db, 2024, 1, 13);
        store::Transaction tx(*db);
        for (int i = 0; i < appointments; ++i) {
            const int k = i % 20;
            db->execute(
                QStringLiteral("INSERT INTO スケジュール (日付,開始時間,終了時間,スケジュール,"
                               "備考,フラグ) VALUES (?,?,?,?,?,?) ;"),
                {common::dateKey(2024, 1, 1 + i / 20), timeKey(4 + k), timeKey(5 + k),
                 QStringLiteral("予定 %1").arg(i), QStringLiteral(" "),
                 QString::number(k % 4 + 1)});
        }
        tx.commit();
    }
    void changeOne(int n) {
        db->execute(QStringLiteral("UPDATE スケジュール SET スケジュール = ? WHERE ID = (SELECT "
                                   "MIN(ID) FROM スケジュール) ;"),
                    {QStringLiteral("変更 %1").arg(n)});
    }
};

Result sync(Book& b, testing_support::DavServer& s, const QUrl& cal, const QString& zone) {
    const Result r = interop::caldav::synchronise(*b.db, Account{cal, s.user(), s.password()},
                                                  Options{zone, 600000, {}});
    if (!r.ok) std::fprintf(stderr, "sync failed: %s\n", qPrintable(r.message));
    return r;
}

void run(const QString& program, const QStringList& args, const QString& folder) {
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     p.readAllStandardError().constData());
        std::abort();
    }
}

// A collection holding `events` events, put straight into the server's storage (far faster
// than as many PUTs): files in Radicale's folder, a commit in Xandikos's git repository.
QUrl serverWith(testing_support::DavServer& s, const QString& name, int events) {
    const QUrl cal = s.makeCalendar(name);
    auto* x = dynamic_cast<testing_support::XandikosServer*>(&s);
    const QString folder = x ? x->collectionFolder(name)
                             : s.storageFolder() + QStringLiteral("/collection-root/") + s.user() +
                                   QLatin1Char('/') + name;
    for (int i = 0; i < events; ++i) {
        QFile f(folder + QStringLiteral("/ev-%1.ics").arg(i));
        if (!f.open(QIODevice::WriteOnly) || f.write(eventText(i)) < 0) std::abort();
    }
    if (x) {
        run(QStringLiteral("git"), {QStringLiteral("add"), QStringLiteral("-A")}, folder);
        run(QStringLiteral("git"),
            {QStringLiteral("-c"), QStringLiteral("user.name=bench"), QStringLiteral("-c"),
             QStringLiteral("user.email=bench@localhost"), QStringLiteral("commit"),
             QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("events")},
            folder);
    }
    return cal;
}

// CPU seconds of this process so far, every thread (the network's too), user and system.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Timing {
    double total = 0, server = 0, cpu = 0;
    int requests = 0, failed = 0;
};

Timing incremental(Book& b, testing_support::DavServer& s, const QUrl& cal, const QString& zone,
                   int runs) {
    std::vector<Timing> t;
    for (int i = 0; i < runs; ++i) {
        b.changeOne(i);
        QElapsedTimer clock;
        clock.start();
        const double cpu = cpuSeconds();
        const Result r = sync(b, s, cal, zone);
        t.push_back({clock.nsecsElapsed() / 1e9, r.serverMs / 1e3, cpuSeconds() - cpu, r.requests,
                     r.failed});
    }
    std::sort(t.begin(), t.end(), [](const Timing& a, const Timing& c) { return a.cpu < c.cpu; });
    return t[t.size() / 2];
}

// The incremental run after one change with `events` on the server against the same with
// ten, on one server: our CPU time, the requests, and the server's share of the wall time.
void compare(testing_support::DavServer& server, int events) {
    constexpr int kFew = 10, kRuns = 5;
    QString zone = QStringLiteral("Asia/Tokyo");
    Book year, few;
    const QUrl yearCal = serverWith(server, QStringLiteral("year"), events);
    const QUrl fewCal = serverWith(server, QStringLiteral("few"), kFew);
    std::printf("  %s: pulled %d events into an empty book\n", qPrintable(server.name()),
                sync(year, server, yearCal, zone).received);
    sync(few, server, fewCal, zone);
    // A server that refuses the objects of this zone would measure a refused write.
    few.changeOne(-1);
    if (sync(few, server, fewCal, zone).failed > 0) {
        zone = QStringLiteral("UTC");
        std::printf("  %s refuses the objects we upload in Asia/Tokyo: measured in UTC\n",
                    qPrintable(server.name()));
    }
    const Timing y = incremental(year, server, yearCal, zone, kRuns);
    const Timing f = incremental(few, server, fewCal, zone, kRuns);
    const double ratio = y.cpu / std::max(1e-6, f.cpu);
    std::printf(
        "%s, incremental sync after one change (median of %d by CPU time):\n"
        "  %d events: our CPU %.3f s, %d requests, wall %.3f s of which the server %.3f s\n"
        "  %d events: our CPU %.3f s, %d requests, wall %.3f s of which the server %.3f s\n"
        "  our CPU time ratio %.2fx (target <= 1.5x) %s; requests %s%s\n",
        qPrintable(server.name()), kRuns, events, y.cpu, y.requests, y.total, y.server, kFew, f.cpu,
        f.requests, f.total, f.server, ratio, ratio <= 1.5 ? "met" : "NOT MET",
        y.requests == f.requests ? "equal (met)" : "NOT EQUAL",
        y.failed + f.failed > 0 ? " (some writes were refused)" : "");
}

int option(const QStringList& args, const QString& name, int fallback) {
    const qsizetype i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1].toInt() : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int events = option(args, QStringLiteral("--events"), 7300);
    const int push = option(args, QStringLiteral("--push"), 1000);
    // `--server NAME` measures one of them only.
    const qsizetype only = args.indexOf(QStringLiteral("--server"));
    for (const char* name : {"Radicale", "Xandikos"}) {
        if (only >= 0 && (only + 1 >= args.size() || args[only + 1] != QLatin1String(name)))
            continue;
        const std::unique_ptr<testing_support::DavServer> s =
            testing_support::makeServer(QString::fromLatin1(name));
        compare(*s, events);
    }
    testing_support::RadicaleServer server;

    // A first push, against the same number of bare PUTs of events of the same size.
    Book local(push);
    const QUrl pushCal = server.makeCalendar(QStringLiteral("push"));
    QElapsedTimer clock;
    clock.start();
    const Result pushed = sync(local, server, pushCal, QStringLiteral("Asia/Tokyo"));
    const double firstPush = clock.nsecsElapsed() / 1e9;
    // The floor: the very texts the push sent, read back, each PUT bare into another collection.
    interop::dav::Client reader(pushCal, server.user(), server.password(), 600000);
    interop::dav::MultiStatusReader listing;
    reader.report(
        pushCal,
        "<C:calendar-query xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:prop>"
        "<C:calendar-data/></D:prop><C:filter><C:comp-filter name=\"VCALENDAR\"/></C:filter>"
        "</C:calendar-query>",
        &listing);
    interop::dav::MultiStatus sent;
    listing.finish(sent);
    const QUrl bareCal = server.makeCalendar(QStringLiteral("bare"));
    interop::dav::Client client(bareCal, server.user(), server.password(), 600000);
    clock.restart();
    int i = 0;
    for (const interop::dav::Item& item : sent.items)
        client.put(client.resolve(QStringLiteral("ev-%1.ics").arg(i++)), item.calendarData, {});
    const double bare = clock.nsecsElapsed() / 1e9;
    std::printf(
        "first push of %d events: %d sent in %.2f s (server %.2f s); %d bare PUTs of the same "
        "texts %.2f s; ratio %.2fx\n",
        push, pushed.sent, firstPush, pushed.serverMs / 1e3, i, bare, firstPush / bare);
    return 0;
}
