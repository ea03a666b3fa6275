// Synchronisation with a real Radicale on this machine: an incremental run after one local
// change with a year of events on the server (7,300: twenty a day) against the same run with
// 10 events, and the first push of the 7,300 against the same number of bare PUT requests
// sent by the benchmark itself. Prints the figures and their ratios; takes (and ignores) the
// options scripts/bench passes to every benchmark.
#include <QCoreApplication>
#include <QElapsedTimer>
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

struct Book {
    QTemporaryDir dir;
    std::unique_ptr<store::Database> db;
    qint64 firstId = 0;

    explicit Book(int events) {
        const QString path = dir.filePath(QStringLiteral("data.mdb"));
        store::createEmptyDatabase(path, store::password());
        db = store::Database::openWithoutJetConversion(path, store::password());
        store::buildMonths(*db, 2024, 1, 13);
        store::Transaction tx(*db);
        for (int i = 0; i < events; ++i) {
            const int day = i / 20, k = i % 20;
            db->execute(
                QStringLiteral("INSERT INTO スケジュール (日付,開始時間,終了時間,スケジュール,"
                               "備考,フラグ) VALUES (?,?,?,?,?,?) ;"),
                {common::dateKey(2024, 1, 1 + day),
                 QStringLiteral("%1%2")
                     .arg(k / 2 + 2, 2, 10, QLatin1Char('0'))
                     .arg(k % 2 ? "30" : "00"),
                 QStringLiteral("%1%2")
                     .arg(k / 2 + 3, 2, 10, QLatin1Char('0'))
                     .arg(k % 2 ? "30" : "00"),
                 QStringLiteral("予定 %1-%2").arg(day).arg(k), QStringLiteral(" "),
                 QString::number(k % 4 + 1)});
            if (i == 0) firstId = db->lastInsertId();
        }
        tx.commit();
    }
    void changeOne(int n) {
        db->execute(QStringLiteral("UPDATE スケジュール SET スケジュール = ? WHERE ID = ? ;"),
                    {QStringLiteral("変更 %1").arg(n), firstId});
    }
};

double seconds(const QElapsedTimer& t) {
    return t.nsecsElapsed() / 1e9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

interop::caldav::Result sync(Book& b, testing_support::RadicaleServer& s, const QUrl& cal) {
    const auto r = interop::caldav::synchronise(*b.db, Account{cal, s.user(), s.password()},
                                                Options{QStringLiteral("Asia/Tokyo"), 60000, {}});
    if (!r.ok) std::fprintf(stderr, "sync failed: %s\n", qPrintable(r.message));
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    constexpr int kYear = 7300, kFew = 10, kRuns = 5;
    testing_support::RadicaleServer server;

    // The first push of a year, then incremental runs after one change each.
    Book year(kYear);
    const QUrl yearCal = server.makeCalendar(QStringLiteral("year"));
    QElapsedTimer t;
    t.start();
    const auto pushed = sync(year, server, yearCal);
    const double firstPush = seconds(t);
    std::vector<double> incYear;
    for (int i = 0; i < kRuns; ++i) {
        year.changeOne(i);
        t.restart();
        sync(year, server, yearCal);
        incYear.push_back(seconds(t));
    }

    Book few(kFew);
    const QUrl fewCal = server.makeCalendar(QStringLiteral("few"));
    sync(few, server, fewCal);
    std::vector<double> incFew;
    for (int i = 0; i < kRuns; ++i) {
        few.changeOne(i);
        t.restart();
        sync(few, server, fewCal);
        incFew.push_back(seconds(t));
    }

    // The floor of a first push: the same number of bare PUT requests of the same events.
    const QUrl bareCal = server.makeCalendar(QStringLiteral("bare"));
    interop::dav::Client client(bareCal, server.user(), server.password(), 60000);
    t.restart();
    for (int i = 0; i < kYear; ++i) {
        const QByteArray uid = "bare-" + QByteArray::number(i);
        const QByteArray text =
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VEVENT\r\nUID:" + uid +
            "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:20240101T090000\r\nDTEND:20240101T100000\r\n"
            "SUMMARY:予定\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        client.put(client.resolve(QString::fromLatin1(uid + ".ics")), text, {});
    }
    const double barePuts = seconds(t);

    std::printf("first push of %d events: %d sent in %.2f s; %d bare PUTs: %.2f s; ratio %.2fx\n",
                kYear, pushed.sent, firstPush, kYear, barePuts, firstPush / barePuts);
    std::printf(
        "incremental sync after one change (median of %d): %d events %.3f s, %d events "
        "%.3f s; ratio %.2fx (target <= 3x)\n",
        kRuns, kYear, median(incYear), kFew, median(incFew), median(incYear) / median(incFew));
    return 0;
}
