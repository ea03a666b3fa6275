// Synchronisation against a real Radicale, with a second client changing the calendar as a
// phone would: first push and pull, merging, changes and deletions on either side, a
// conflict, a recurring event changed here, and the failures a user meets.
#include "interop/caldav_sync.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRegularExpression>

#include "interop/dav_client.h"
#include "radicale_server.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using interop::caldav::Account;
using interop::caldav::Options;
using interop::caldav::Result;
using interop::caldav::synchronise;
using testing_support::addAppointment;
using testing_support::Env;
using testing_support::RadicaleServer;
using testing_support::Row;
using testing_support::rows;

Row row(const char* date, const char* start, const char* end, const char* title,
        const char* remarks = " ", const char* flag = "1") {
    return {QString::fromLatin1(date), QString::fromLatin1(start), QString::fromLatin1(end),
            QString::fromUtf8(title),  QString::fromUtf8(remarks), QString::fromLatin1(flag)};
}

// A schedule book of its own (database and calendar 2024) synchronised with the server.
struct Book {
    Env env;
    Book() {
        env.openDatabase(env.makeDatabase());
        testing_support::addPlainCalendar(*env.m.db, QStringLiteral("20240101"),
                                          QStringLiteral("20241231"));
    }
    store::Database& db() { return *env.m.db; }
    Result sync(const RadicaleServer& s, const QUrl& cal, Options o = {}) {
        o.zoneId = QStringLiteral("Asia/Tokyo");
        o.timeoutMs = 5000;
        return synchronise(db(), Account{cal, s.user(), s.password()}, o);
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
    Phone(const RadicaleServer& s, const QUrl& cal) : c(cal, s.user(), s.password(), 5000) {}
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
    QByteArray etag(const QString& name) {
        const auto r = c.get(c.resolve(name));
        return r.etag;
    }
};

QByteArray vevent(const char* uid, const char* start, const char* end, const char* summary,
                  const QByteArray& extra = {}) {
    return QByteArray("BEGIN:VEVENT\r\nUID:") + uid + "\r\nDTSTAMP:20240101T000000Z\r\n" +
           "DTSTART;TZID=Asia/Tokyo:" + start + "\r\nDTEND;TZID=Asia/Tokyo:" + end +
           "\r\nSUMMARY:" + summary + "\r\n" + extra + "END:VEVENT\r\n";
}

// Summaries of every event on the server, sorted.
QStringList summaries(Phone& p) {
    QStringList out;
    for (const auto& [name, text] : p.all()) {
        const auto m = QRegularExpression(QStringLiteral("SUMMARY:([^\r\n]*)"))
                           .globalMatch(QString::fromUtf8(text));
        for (auto it = m; it.hasNext();) out << it.next().captured(1);
    }
    out.sort();
    return out;
}

class CaldavSyncTest : public ::testing::Test {
  protected:
    RadicaleServer server;
    QUrl cal = server.makeCalendar();
    Phone phone{server, cal};
};

TEST_F(CaldavSyncTest, FirstPushSendsEachAppointmentOnceAndASecondRunSendsNothing) {
    Book book;
    addAppointment(book.db(), row("20240107", "0900", "1030", "会議", "議題\r\n・予算"));
    // One appointment over three days: one event.
    addAppointment(book.db(), row("20240501", "2200", "2400", "夜行バス"));
    addAppointment(book.db(), row("20240502", "0000", "2400", "夜行バス"));
    addAppointment(book.db(), row("20240503", "0000", "1000", "夜行バス"));
    const Result r = book.sync(server, cal);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(r.sent, 2);
    EXPECT_FALSE(r.localChanged);
    EXPECT_EQ(summaries(phone), (QStringList{QStringLiteral("会議"), QStringLiteral("夜行バス")}));

    const Result again = book.sync(server, cal);
    ASSERT_TRUE(again.ok) << again.message.toStdString();
    EXPECT_EQ(again.sent + again.updated + again.received, 0) << again.message.toStdString();
    EXPECT_EQ(phone.all().size(), 2u);
}

TEST_F(CaldavSyncTest, FirstPullMakesTheRowsAndAFirstMergeAddsNoDuplicates) {
    phone.put(QStringLiteral("p1.ics"),
              vevent("p1", "20240110T090000", "20240110T100000", "歯医者"));
    phone.put(QStringLiteral("p2.ics"), vevent("p2", "20240111T120000", "20240111T130000", "昼食"));
    Book book;
    // Already here and on the server: linked, not doubled.
    addAppointment(book.db(), row("20240110", "0900", "1000", "歯医者"));
    addAppointment(book.db(), row("20240112", "1500", "1600", "打合せ"));
    const Result r = book.sync(server, cal);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(book.sorted(), (std::vector<Row>{row("20240110", "0900", "1000", "歯医者"),
                                               row("20240111", "1200", "1300", "昼食"),
                                               row("20240112", "1500", "1600", "打合せ")}));
    EXPECT_EQ(summaries(phone), (QStringList{QStringLiteral("打合せ"), QStringLiteral("昼食"),
                                             QStringLiteral("歯医者")}));
}

TEST_F(CaldavSyncTest, ChangesAndDeletionsOnEitherSideReachTheOther) {
    Book book;
    const qint64 keep = addAppointment(book.db(), row("20240107", "0900", "1000", "会議"));
    const qint64 gone = addAppointment(book.db(), row("20240108", "0900", "1000", "削除予定"));
    phone.put(QStringLiteral("p1.ics"),
              vevent("p1", "20240110T090000", "20240110T100000", "歯医者"));
    phone.put(QStringLiteral("p2.ics"), vevent("p2", "20240111T090000", "20240111T100000", "散髪"));
    ASSERT_TRUE(book.sync(server, cal).ok);

    // Here: one changed, one deleted. There: one changed, one deleted.
    book.db().execute(
        QStringLiteral("UPDATE スケジュール SET スケジュール = '会議（変更）' WHERE ID = ?"),
        {keep});
    book.db().execute(QStringLiteral("DELETE FROM スケジュール WHERE ID = ?"), {gone});
    phone.put(QStringLiteral("p1.ics"),
              vevent("p1", "20240110T140000", "20240110T150000", "歯医者（時間変更）"),
              phone.etag(QStringLiteral("p1.ics")));
    ASSERT_TRUE(phone.c.remove(phone.c.resolve(QStringLiteral("p2.ics")), {}).ok());

    const Result r = book.sync(server, cal);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(r.updated, 1);
    EXPECT_EQ(r.deletedRemote, 1);
    EXPECT_EQ(r.received, 1);
    EXPECT_EQ(r.deletedLocal, 1);
    EXPECT_TRUE(r.localChanged);
    EXPECT_EQ(book.sorted(),
              (std::vector<Row>{row("20240107", "0900", "1000", "会議（変更）"),
                                row("20240110", "1400", "1500", "歯医者（時間変更）")}));
    EXPECT_EQ(summaries(phone),
              (QStringList{QStringLiteral("会議（変更）"), QStringLiteral("歯医者（時間変更）")}));
}

TEST_F(CaldavSyncTest, AConflictKeepsBothVersions) {
    Book book;
    const qint64 id = addAppointment(book.db(), row("20240107", "0900", "1000", "会議"));
    ASSERT_TRUE(book.sync(server, cal).ok);
    const QString name = phone.all().begin()->first;
    book.db().execute(
        QStringLiteral("UPDATE スケジュール SET スケジュール = 'こちらの版' WHERE ID = ?"), {id});
    QByteArray text = phone.all().begin()->second;
    text.replace("SUMMARY:会議", "SUMMARY:あちらの版");
    ASSERT_TRUE(phone.c.put(phone.c.resolve(name), text, phone.etag(name)).ok());

    const Result r = book.sync(server, cal);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(r.conflicts, 1);
    EXPECT_TRUE(r.message.contains(QStringLiteral("両方を残しました"))) << r.message.toStdString();
    EXPECT_EQ(book.sorted(), (std::vector<Row>{row("20240107", "0900", "1000", "あちらの版"),
                                               row("20240107", "0900", "1000", "こちらの版")}));
    EXPECT_EQ(summaries(phone),
              (QStringList{QStringLiteral("あちらの版"), QStringLiteral("こちらの版")}));
    // And it settles: nothing more moves.
    const Result again = book.sync(server, cal);
    EXPECT_EQ(again.sent + again.updated + again.received + again.conflicts, 0)
        << again.message.toStdString();
}

TEST_F(CaldavSyncTest, AnOccurrenceChangedOrDeletedHereGoesBackAsOverrideAndExdate) {
    phone.put(QStringLiteral("weekly.ics"), vevent("weekly", "20240108T100000", "20240108T110000",
                                                   "定例", "RRULE:FREQ=WEEKLY;COUNT=4\r\n"));
    Book book;
    const Result first = book.sync(server, cal);
    ASSERT_TRUE(first.ok) << first.message.toStdString();
    ASSERT_EQ(book.sorted().size(), 4u) << first.message.toStdString();
    auto ids = testing_support::storedRows(book.db());
    // The second occurrence moves an hour later, the third is deleted.
    qint64 second = 0, third = 0;
    for (const auto& s : ids) {
        if (s.row.date == QLatin1String("20240115")) second = s.id;
        if (s.row.date == QLatin1String("20240122")) third = s.id;
    }
    book.db().execute(QStringLiteral("UPDATE スケジュール SET 開始時間='1100', 終了時間='1200' "
                                     "WHERE ID = ?"),
                      {second});
    book.db().execute(QStringLiteral("DELETE FROM スケジュール WHERE ID = ?"), {third});
    const Result r = book.sync(server, cal);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(r.updated, 1);

    const QByteArray text = phone.all().at(QStringLiteral("weekly.ics"));
    EXPECT_TRUE(text.contains("RRULE:FREQ=WEEKLY;COUNT=4")) << text.toStdString();
    EXPECT_TRUE(text.contains("EXDATE;TZID=Asia/Tokyo:20240122T100000")) << text.toStdString();
    EXPECT_TRUE(text.contains("RECURRENCE-ID;TZID=Asia/Tokyo:20240115T100000"))
        << text.toStdString();
    // A second book reading the series sees what the first one made of it.
    Book other;
    ASSERT_TRUE(other.sync(server, cal).ok);
    EXPECT_EQ(other.sorted(), (std::vector<Row>{row("20240108", "1000", "1100", "定例"),
                                                row("20240115", "1100", "1200", "定例"),
                                                row("20240129", "1000", "1100", "定例")}));
}

TEST_F(CaldavSyncTest, AChangeThereWhileWeSendIsRefusedAndKeptBesideOursNextTime) {
    Book book;
    const qint64 id = addAppointment(book.db(), row("20240107", "0900", "1000", "会議"));
    ASSERT_TRUE(book.sync(server, cal).ok);
    book.db().execute(
        QStringLiteral("UPDATE スケジュール SET スケジュール = 'こちら' WHERE ID = ?"), {id});
    Options o;
    o.progress = [&](const QString& step) {
        if (!step.startsWith(QStringLiteral("確認中 0/"))) return;
        // Between our listing and our write: the precondition must refuse our write.
        const auto [name, text] = *phone.all().begin();
        QByteArray changed = text;
        changed.replace("SUMMARY:会議", "SUMMARY:あちら");
        ASSERT_TRUE(phone.c.put(phone.c.resolve(name), changed, phone.etag(name)).ok());
    };
    const Result r = book.sync(server, cal, o);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(r.updated, 0);
    EXPECT_TRUE(r.message.contains(QStringLiteral("次回の同期で扱います")))
        << r.message.toStdString();
    EXPECT_EQ(summaries(phone), QStringList{QStringLiteral("あちら")});
    const Result next = book.sync(server, cal);
    ASSERT_TRUE(next.ok) << next.message.toStdString();
    EXPECT_EQ(next.conflicts, 1);
    EXPECT_EQ(summaries(phone), (QStringList{QStringLiteral("あちら"), QStringLiteral("こちら")}));
    EXPECT_EQ(book.sorted().size(), 2u);
}

TEST_F(CaldavSyncTest, AServerGoneInTheMiddleLosesAndDoublesNothing) {
    Book book;
    for (int d = 1; d <= 120; ++d)
        addAppointment(book.db(), row(QDate(2024, 1, 1).addDays(d).toString("yyyyMMdd").toLatin1(),
                                      "0900", "1000", "予定"));
    Options o;
    o.progress = [&](const QString& step) {
        if (step.startsWith(QStringLiteral("送信中 50/"))) server.stop();
    };
    const Result cut = book.sync(server, cal, o);
    EXPECT_FALSE(cut.ok);
    EXPECT_GE(cut.sent, 49);
    EXPECT_LT(cut.sent, 120);
    EXPECT_TRUE(cut.message.contains(QStringLiteral("次回の同期で続き")))
        << cut.message.toStdString();
    server.start();
    const Result rest = book.sync(server, cal);
    ASSERT_TRUE(rest.ok) << rest.message.toStdString();
    EXPECT_EQ(cut.sent + rest.sent, 120);
    EXPECT_EQ(phone.all().size(), 120u);
    EXPECT_EQ(rows(book.db()).size(), 120u);
}

TEST_F(CaldavSyncTest, AWrongPasswordChangesNothing) {
    Book book;
    addAppointment(book.db(), row("20240107", "0900", "1000", "会議"));
    const Result r = synchronise(book.db(), Account{cal, server.user(), QStringLiteral("wrong")},
                                 Options{QStringLiteral("Asia/Tokyo"), 5000, {}});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains(QStringLiteral("パスワード"))) << r.message.toStdString();
    EXPECT_TRUE(phone.all().empty());
    EXPECT_EQ(rows(book.db()).size(), 1u);
}

TEST_F(CaldavSyncTest, TwoBooksThroughOneServerShowTheSameAppointments) {
    Book a, b;
    addAppointment(a.db(), row("20240107", "0900", "1000", "Aの予定"));
    addAppointment(b.db(), row("20240108", "0900", "1000", "Bの予定"));
    ASSERT_TRUE(a.sync(server, cal).ok);
    ASSERT_TRUE(b.sync(server, cal).ok);
    ASSERT_TRUE(a.sync(server, cal).ok);
    EXPECT_EQ(a.sorted(), b.sorted());
    EXPECT_EQ(a.sorted().size(), 2u);
}

}  // namespace

namespace {

TEST_F(CaldavSyncTest, MonthsAnEventNeedsAreBuiltByTheChosenHolidays) {
    phone.put(QStringLiteral("may.ics"),
              vevent("may", "20260506T090000", "20260506T100000", "連休明け"));
    for (const auto& [rules, colour] : {std::pair{store::HolidayRules::Law, "Red"},
                                        std::pair{store::HolidayRules::Table, "None"}}) {
        Book book;
        Options o;
        o.holidays = rules;
        const Result r = book.sync(server, cal, o);
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        // 6 May 2026 is a substitute holiday by law, an ordinary Wednesday by the old table.
        store::Recordset rs = book.db().openRecordset(
            QStringLiteral("SELECT 色 FROM 日付 WHERE 日付 = '20260506' ;"));
        ASSERT_FALSE(rs.eof());
        EXPECT_EQ(rs.text(0), QLatin1String(colour));
    }
}

}  // namespace

namespace {

TEST_F(CaldavSyncTest, AnEventWhoseRuleWastesStepsIsSkippedAndTheRunGoesOn) {
    // One hit a day by a rule of seconds from 1900: libical would step through 124 years of
    // seconds before the calendar's days.
    phone.put(QStringLiteral("seconds.ics"),
              vevent("seconds", "19000101T090000", "19000101T100000", "毎秒",
                     "RRULE:FREQ=SECONDLY;BYHOUR=9;BYMINUTE=0;BYSECOND=0\r\n"));
    phone.put(QStringLiteral("plain.ics"),
              vevent("plain", "20240110T090000", "20240110T100000", "普通"));
    Book book;
    addAppointment(book.db(), row("20240112", "1500", "1600", "ここで"));
    QElapsedTimer clock;
    clock.start();
    const Result r = book.sync(server, cal);
    EXPECT_LT(clock.elapsed(), testing_support::timeLimitMs(10000));
    EXPECT_EQ(r.unreadable, 1) << r.message.toStdString();
    EXPECT_TRUE(r.message.contains(QStringLiteral("繰り返しの計算が多すぎます")))
        << r.message.toStdString();
    EXPECT_EQ(r.sent, 1);
    EXPECT_EQ(book.sorted(), (std::vector<Row>{row("20240110", "0900", "1000", "普通"),
                                               row("20240112", "1500", "1600", "ここで")}));
}

}  // namespace
