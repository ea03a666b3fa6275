// A synchronisation stopped on the way: it ends within a second also while the server holds
// its answer, keeps what the server confirmed, and the next run does the rest without a double
// on either side; and how far a run has come is counted as it goes.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "interop/caldav_sync.h"
#include "support/testutil.h"
#include "sync_support.h"

namespace {

using interop::caldav::Options;
using interop::caldav::Result;
using testing_support::addAppointment;
using testing_support::Book;
using testing_support::Phone;
using testing_support::row;
using testing_support::summaries;

constexpr int kHere = 30;  // appointments here, one a day
constexpr int kThere = 5;  // events on the server before the first run
const QString kStopped = QStringLiteral("同期を中止しました。");

void addAppointments(Book& book) {
    for (int i = 1; i <= kHere; ++i)
        addAppointment(book.db(),
                       {QDate(2024, 3, 1).addDays(i).toString(QStringLiteral("yyyyMMdd")),
                        QStringLiteral("0900"), QStringLiteral("1000"),
                        QStringLiteral("予定%1").arg(i, 2, 10, QLatin1Char('0')),
                        QStringLiteral(" "), QStringLiteral("1")});
}

qint64 count(store::Database& db, const char* table) {
    const store::Recordset rs =
        db.openRecordset(QStringLiteral("SELECT COUNT(*) FROM %1 ;").arg(QString::fromUtf8(table)));
    return std::get<qint64>(rs[0].field(0));
}

// Titles here, sorted, each as often as it stands.
QStringList titlesHere(Book& book) {
    QStringList out;
    for (const testing_support::Row& r : book.sorted()) out << r.title;
    out.sort();
    return out;
}

// Both sides hold the same appointments, each once.
void expectSameOnBothSides(Book& book, Phone& phone, int expected) {
    const QStringList here = titlesHere(book);
    EXPECT_EQ(here.size(), expected);
    EXPECT_EQ(QSet<QString>(here.begin(), here.end()).size(), expected) << "a double here";
    EXPECT_EQ(summaries(phone), here) << "the server holds another set, or a double";
    EXPECT_EQ(count(book.db(), "同期行"), expected);
}

class SyncStopTest : public ::testing::TestWithParam<QString> {
  protected:
    testing_support::ZoneScope tz{GetParam()};
    QString zone = GetParam();
};

// The flag set between two requests (here by the count itself, once 15 are done): no request
// is sent after it, what was sent is recorded as on the server, and the counts went 0 of all,
// then up, never past the total.
TEST_P(SyncStopTest, StoppedBetweenRequestsKeepsWhatWasConfirmed) {
    testing_support::RadicaleServer server;
    const QUrl cal = server.makeCalendar();
    Phone phone(server, cal);
    for (int i = 1; i <= kThere; ++i) {
        const QByteArray uid = "phone-" + QByteArray::number(i);
        const QByteArray day = "2024020" + QByteArray::number(i);
        phone.put(QString::fromLatin1(uid + ".ics"),
                  testing_support::vevent(zone, uid.constData(), (day + "T090000").constData(),
                                          (day + "T100000").constData(),
                                          ("電話" + QByteArray::number(i)).constData()));
    }
    Book book(zone);
    addAppointments(book);

    std::atomic<bool> stop{false};
    std::vector<std::pair<int, int>> counts;
    Options o;
    o.stop = &stop;
    o.counted = [&](int done, int total) {
        counts.emplace_back(done, total);
        if (done >= kThere + 15) stop = true;
    };
    const Result first = book.sync(server, cal, o);
    EXPECT_TRUE(first.stopped);
    EXPECT_FALSE(first.ok);
    EXPECT_FALSE(first.complete());
    EXPECT_TRUE(first.message.startsWith(kStopped)) << first.message.toStdString();
    EXPECT_TRUE(first.message.contains(QStringLiteral("次回の同期で続きを行います")))
        << first.message.toStdString();
    EXPECT_EQ(first.received, kThere);
    EXPECT_GE(first.sent, 10);
    EXPECT_LT(first.sent, kHere);
    // Each appointment the server took is recorded as there, and nothing else went up.
    EXPECT_EQ(count(book.db(), "同期行"), kThere + first.sent);
    EXPECT_EQ(summaries(phone).size(), kThere + first.sent);
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.front(), std::make_pair(0, kThere + kHere));
    for (std::size_t i = 1; i < counts.size(); ++i) {
        EXPECT_GE(counts[i].first, counts[i - 1].first) << i;
        EXPECT_LE(counts[i].first, counts[i].second) << i;
    }

    counts.clear();
    Options again;
    again.counted = [&](int done, int total) { counts.emplace_back(done, total); };
    const Result second = book.sync(server, cal, again);
    ASSERT_TRUE(second.complete()) << second.message.toStdString();
    EXPECT_FALSE(second.stopped);
    EXPECT_EQ(second.sent, kHere - first.sent);
    EXPECT_EQ(second.received, 0);
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.front(), std::make_pair(0, kHere - first.sent));
    EXPECT_EQ(counts.back(), std::make_pair(kHere - first.sent, kHere - first.sent));
    expectSameOnBothSides(book, phone, kHere + kThere);
}

// A server that holds its answer 30 s: the request in flight is broken off within a second
// of the stop (the run's deadline for an answer is the usual 30 s), and the next run, the
// server answering again, completes without a double, also of an upload the server stored but
// never confirmed.
struct Held {
    const char* name;
    const char* hold;  // the scripted server's control line
    int sentBefore;    // uploads confirmed before the held request
};
const Held kHeld[] = {
    {"TheListing", "hold REPORT 0", 0},
    {"AnUpload", "hold PUT 7", 7},
};

TEST_P(SyncStopTest, ARequestTheServerHoldsIsBrokenOffWithinASecond) {
    for (const Held& h : kHeld) {
        SCOPED_TRACE(h.name);
        testing_support::ScriptedServer server;
        const QUrl cal = server.makeCalendar();
        Phone phone(server, cal);
        Book book(zone);
        addAppointments(book);
        server.set(QString::fromLatin1(h.hold));

        std::atomic<bool> stop{false};
        QElapsedTimer clock;
        clock.start();
        Options o;
        o.zoneId = zone;
        o.stop = &stop;
        std::atomic<int> lastDone{-1};
        o.counted = [&](int done, int) { lastDone = done; };
        // From another thread, as the window's stop button or Ctrl-C: once the uploads before
        // the held one are counted and the server holds the request the run waits on.
        std::atomic<qint64> stoppedAtMs{-1};
        std::atomic<bool> wasHeld{false};
        std::thread stopper([&] {
            wasHeld = testing_support::pollUntil(
                [&] {
                    const bool reached = h.sentBefore == 0 || lastDone >= h.sentBefore;
                    return reached && server.held() > 0;
                },
                20000);
            stoppedAtMs = clock.elapsed();
            stop = true;
        });
        const Result r =
            interop::caldav::synchronise(book.db(), {cal, server.user(), server.password()}, o);
        const qint64 endedAtMs = clock.elapsed();
        stopper.join();
        EXPECT_TRUE(wasHeld) << "the run never waited on the held request";
        EXPECT_TRUE(r.stopped) << r.message.toStdString();
        EXPECT_TRUE(r.message.startsWith(kStopped)) << r.message.toStdString();
        EXPECT_LT(endedAtMs - stoppedAtMs, testing_support::kHeldRequestLimitMs);
        RecordProperty(std::string(h.name) + "StopMs", static_cast<int>(endedAtMs - stoppedAtMs));
        EXPECT_EQ(r.sent, h.sentBefore);
        // The count told last, while the server held its answer, is of those confirmed.
        EXPECT_EQ(lastDone, h.sentBefore == 0 ? -1 : h.sentBefore);
        EXPECT_EQ(count(book.db(), "同期行"), h.sentBefore);

        server.set(QStringLiteral("hold off"));
        const Result next = book.sync(server, cal);
        ASSERT_TRUE(next.complete()) << next.message.toStdString();
        expectSameOnBothSides(book, phone, kHere);
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, SyncStopTest, ::testing::ValuesIn(testing_support::syncZones()),
                         testing_support::zoneCaseName);

}  // namespace
