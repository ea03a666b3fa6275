// Synchronisation with a real Radicale on this machine. An incremental run after one local
// change with a year of events on the server (7,300: twenty a day) against the same run with
// 10 events; and a first push against the same number of bare PUT requests sent by the
// benchmark itself. Prints the figures, the share of each run spent waiting for the server,
// and the ratios. Takes `--events N` (default 7300) and `--push N` (default 1000: Radicale
// checks every new event's UID against the whole collection, so a first push of 7,300 takes
// it most of an hour); ignores the options scripts/bench passes to every benchmark.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/date.h"
#include "interop/caldav_sync.h"
#include "interop/dav_client.h"
#include "radicale_server.h"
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

Result sync(Book& b, testing_support::RadicaleServer& s, const QUrl& cal) {
    const Result r =
        interop::caldav::synchronise(*b.db, Account{cal, s.user(), s.password()},
                                     Options{QStringLiteral("Asia/Tokyo"), 600000, {}});
    if (!r.ok) std::fprintf(stderr, "sync failed: %s\n", qPrintable(r.message));
    return r;
}

// A collection holding `events` events, put straight into Radicale's storage folder (far
// faster than as many PUTs), and a book that has pulled them once.
QUrl serverWith(testing_support::RadicaleServer& s, const QString& name, int events, Book& b) {
    const QUrl cal = s.makeCalendar(name);
    const QString folder = s.storageFolder() + QStringLiteral("/collection-root/") + s.user() +
                           QLatin1Char('/') + name;
    for (int i = 0; i < events; ++i) {
        QFile f(folder + QStringLiteral("/ev-%1.ics").arg(i));
        if (!f.open(QIODevice::WriteOnly) || f.write(eventText(i)) < 0) std::abort();
    }
    const Result first = sync(b, s, cal);
    std::printf("  pulled %d events into an empty book\n", first.received);
    return cal;
}

struct Timing {
    double total = 0, server = 0;
};

Timing incremental(Book& b, testing_support::RadicaleServer& s, const QUrl& cal, int runs) {
    std::vector<Timing> t;
    for (int i = 0; i < runs; ++i) {
        b.changeOne(i);
        QElapsedTimer clock;
        clock.start();
        const Result r = sync(b, s, cal);
        t.push_back({clock.nsecsElapsed() / 1e9, r.serverMs / 1e3});
    }
    std::sort(t.begin(), t.end(),
              [](const Timing& a, const Timing& c) { return a.total < c.total; });
    return t[t.size() / 2];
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
    constexpr int kFew = 10, kRuns = 5;
    testing_support::RadicaleServer server;

    Book year, few;
    const QUrl yearCal = serverWith(server, QStringLiteral("year"), events, year);
    const QUrl fewCal = serverWith(server, QStringLiteral("few"), kFew, few);
    const Timing incYear = incremental(year, server, yearCal, kRuns);
    const Timing incFew = incremental(few, server, fewCal, kRuns);
    std::printf(
        "incremental sync after one change (median of %d): %d events %.3f s (server "
        "%.3f s, ours %.3f s); %d events %.3f s (server %.3f s, ours %.3f s); ratio "
        "%.2fx (target <= 3x), ours alone %.2fx\n",
        kRuns, events, incYear.total, incYear.server, incYear.total - incYear.server, kFew,
        incFew.total, incFew.server, incFew.total - incFew.server, incYear.total / incFew.total,
        (incYear.total - incYear.server) / std::max(1e-6, incFew.total - incFew.server));

    // A first push, against the same number of bare PUTs of events of the same size.
    Book local(push);
    const QUrl pushCal = server.makeCalendar(QStringLiteral("push"));
    QElapsedTimer clock;
    clock.start();
    const Result pushed = sync(local, server, pushCal);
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
