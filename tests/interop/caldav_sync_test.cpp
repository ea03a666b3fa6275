// Synchronisation against a real Radicale, with a second client changing the calendar as a
// phone would: first push and pull, merging, changes and deletions on either side, a
// conflict, a recurring event changed here, and the failures a user meets.
#include "interop/caldav_sync.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <string_view>

#include "interop/dav_client.h"
#include "store/appointment_days.h"
#include "store/schema.h"
#include "sync_support.h"

namespace {

using interop::caldav::Account;
using interop::caldav::Options;
using interop::caldav::Result;
using interop::caldav::synchronise;
using testing_support::addAppointment;
using testing_support::Book;
using testing_support::DavServer;
using testing_support::Phone;
using testing_support::row;
using testing_support::Row;
using testing_support::rows;
using testing_support::summaries;

using Case = testing_support::ServerZone;

class CaldavSyncTest : public ::testing::TestWithParam<Case> {
  protected:
    testing_support::ZoneScope tz{GetParam().zone};
    std::unique_ptr<DavServer> owned = testing_support::makeServer(GetParam().server);
    DavServer& server = *owned;
    QUrl cal = server.makeCalendar();
    Phone phone{server, cal};
    QString zone = GetParam().zone;
    QByteArray vevent(const char* uid, const char* start, const char* end, const char* summary,
                      const QByteArray& extra = {}) {
        return testing_support::vevent(zone, uid, start, end, summary, extra);
    }
};

TEST_P(CaldavSyncTest, FirstPushSendsEachAppointmentOnceAndASecondRunSendsNothing) {
    Book book(zone);
    addAppointment(book.db(), row("20240107", "0900", "1030", "会議", "議題\r\n・予算"));
    // One appointment over three days: one event.
    testing_support::addAppointmentOverDays(
        book.db(),
        {row("20240501", "2200", "2400", "夜行バス"), row("20240502", "0000", "2400", "夜行バス"),
         row("20240503", "0000", "1000", "夜行バス")});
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

TEST_P(CaldavSyncTest, FirstPullMakesTheRowsAndAFirstMergeAddsNoDuplicates) {
    phone.put(QStringLiteral("p1.ics"),
              vevent("p1", "20240110T090000", "20240110T100000", "歯医者"));
    phone.put(QStringLiteral("p2.ics"), vevent("p2", "20240111T120000", "20240111T130000", "昼食"));
    Book book(zone);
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

// What a pull writes over several days is one appointment here, also when the event changes
// on the server and comes in again; the days of a daily repetition are days of their own.
TEST_P(CaldavSyncTest, AnEventOverSeveralDaysComesInAsOneAppointment) {
    const QByteArray daily =
        "BEGIN:VEVENT\r\nUID:leave\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;VALUE=DATE:20240610\r\n"
        "DTEND;VALUE=DATE:20240611\r\nRRULE:FREQ=DAILY;COUNT=3\r\nSUMMARY:休暇\r\nEND:VEVENT\r\n";
    phone.put(QStringLiteral("trip.ics"),
              vevent("trip", "20240605T150000", "20240607T120000", "出張"));
    phone.put(QStringLiteral("leave.ics"), daily);
    Book book(zone);
    const auto days = [&] {
        std::vector<std::size_t> out;
        for (const store::Appointment& a :
             store::appointmentsOf(book.db(), store::allRows(book.db())))
            out.push_back(a.days.size());
        return out;
    };
    const Result r = book.sync(server, cal);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(days(), (std::vector<std::size_t>{3, 1, 1, 1}));

    phone.put(QStringLiteral("trip.ics"),
              vevent("trip", "20240604T150000", "20240607T120000", "出張（延長）"),
              phone.etag(QStringLiteral("trip.ics")));
    const Result again = book.sync(server, cal);
    ASSERT_TRUE(again.ok) << again.message.toStdString();
    EXPECT_EQ(again.received, 1);
    EXPECT_EQ(days(), (std::vector<std::size_t>{4, 1, 1, 1}));
}

TEST_P(CaldavSyncTest, ChangesAndDeletionsOnEitherSideReachTheOther) {
    Book book(zone);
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
    ASSERT_TRUE(phone.remove(QStringLiteral("p2.ics")));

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

TEST_P(CaldavSyncTest, AConflictKeepsBothVersions) {
    Book book(zone);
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

TEST_P(CaldavSyncTest, AnOccurrenceChangedOrDeletedHereGoesBackAsOverrideAndExdate) {
    phone.put(QStringLiteral("weekly.ics"), vevent("weekly", "20240108T100000", "20240108T110000",
                                                   "定例", "RRULE:FREQ=WEEKLY;COUNT=4\r\n"));
    Book book(zone);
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
    EXPECT_TRUE(text.contains(testing_support::stamp("EXDATE", zone, "20240122T100000")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(testing_support::stamp("RECURRENCE-ID", zone, "20240115T100000")))
        << text.toStdString();
    // A second book reading the series sees what the first one made of it.
    Book other(zone);
    ASSERT_TRUE(other.sync(server, cal).ok);
    EXPECT_EQ(other.sorted(), (std::vector<Row>{row("20240108", "1000", "1100", "定例"),
                                                row("20240115", "1100", "1200", "定例"),
                                                row("20240129", "1000", "1100", "定例")}));
}

TEST_P(CaldavSyncTest, AChangeThereWhileWeSendIsRefusedAndKeptBesideOursNextTime) {
    Book book(zone);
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

TEST_P(CaldavSyncTest, AServerGoneInTheMiddleLosesAndDoublesNothing) {
    Book book(zone);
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

TEST_P(CaldavSyncTest, AWrongPasswordChangesNothing) {
    if (!server.checksLogin()) GTEST_SKIP() << server.name().toStdString() << " asks no login";
    Book book(zone);
    addAppointment(book.db(), row("20240107", "0900", "1000", "会議"));
    const Result r = synchronise(book.db(), Account{cal, server.user(), QStringLiteral("wrong")},
                                 Options{zone, 5000, {}});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains(QStringLiteral("パスワード"))) << r.message.toStdString();
    EXPECT_TRUE(phone.all().empty());
    EXPECT_EQ(rows(book.db()).size(), 1u);
}

TEST_P(CaldavSyncTest, TwoBooksThroughOneServerShowTheSameAppointments) {
    Book a(zone), b(zone);
    addAppointment(a.db(), row("20240107", "0900", "1000", "Aの予定"));
    addAppointment(b.db(), row("20240108", "0900", "1000", "Bの予定"));
    ASSERT_TRUE(a.sync(server, cal).ok);
    ASSERT_TRUE(b.sync(server, cal).ok);
    ASSERT_TRUE(a.sync(server, cal).ok);
    EXPECT_EQ(a.sorted(), b.sorted());
    EXPECT_EQ(a.sorted().size(), 2u);
}

TEST_P(CaldavSyncTest, MonthsAnEventNeedsAreBuiltByTheChosenHolidays) {
    phone.put(QStringLiteral("may.ics"),
              vevent("may", "20260506T090000", "20260506T100000", "連休明け"));
    for (const auto& [rules, colour] : {std::pair{store::HolidayRules::Law, "Red"},
                                        std::pair{store::HolidayRules::Table, "None"}}) {
        Book book(zone);
        Options o;
        o.holidays = rules;
        const Result r = book.sync(server, cal, o);
        ASSERT_TRUE(r.ok) << r.message.toStdString();
        // 6 May 2026 is a substitute holiday by law, an ordinary Wednesday by the old table.
        const store::Recordset rs = book.db().openRecordset(
            QStringLiteral("SELECT 色 FROM 日付 WHERE 日付 = '20260506' ;"));
        ASSERT_FALSE(rs.empty());
        EXPECT_EQ(rs.firstText(), QLatin1String(colour));
    }
}

TEST_P(CaldavSyncTest, AnEventDeletedThereAfterOurPushIsDeletedHere) {
    Book book(zone);
    addAppointment(book.db(), row("20240107", "0900", "1000", "会議"));
    addAppointment(book.db(), row("20240108", "0900", "1000", "残る予定"));
    ASSERT_TRUE(book.sync(server, cal).ok);
    for (const auto& [name, text] : phone.all())
        if (text.contains("SUMMARY:会議")) {
            ASSERT_TRUE(phone.remove(name));
        }
    const Result r = book.sync(server, cal);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(r.deletedLocal, 1) << r.message.toStdString();
    EXPECT_EQ(book.sorted(), std::vector<Row>{row("20240108", "0900", "1000", "残る予定")});
}

TEST_P(CaldavSyncTest, ManyDeletedThereWaitForTheUsersWordAndTheAnswerIsKept) {
    struct Choice {
        interop::caldav::Missing answer;
        std::size_t rowsHere, onServer;
    };
    for (const Choice& c : {Choice{interop::caldav::Missing::Delete, 2, 2},
                            Choice{interop::caldav::Missing::SendAgain, 13, 13}}) {
        const QUrl here =
            server.makeCalendar(QStringLiteral("c%1").arg(static_cast<int>(c.answer)));
        Phone other(server, here);
        Book book(zone);
        for (int d = 1; d <= 12; ++d)
            addAppointment(
                book.db(),
                row(QStringLiteral("202401%1").arg(d, 2, 10, QLatin1Char('0')).toLatin1(), "0900",
                    "1000", QStringLiteral("予定%1").arg(d, 2, 10, QLatin1Char('0')).toUtf8()));
        ASSERT_TRUE(book.sync(server, here).ok);
        for (const auto& [name, text] : other.all())
            if (!text.contains("SUMMARY:予定12")) {
                ASSERT_TRUE(other.remove(name));
            }
        other.put(QStringLiteral("new.ics"),
                  vevent("new", "20240120T090000", "20240120T100000", "新しい予定"));

        const Result asked = book.sync(server, here);
        EXPECT_FALSE(asked.ok);
        EXPECT_EQ(asked.missing, 11);
        EXPECT_EQ(asked.missingTitles,
                  (QStringList{QStringLiteral("予定01"), QStringLiteral("予定02"),
                               QStringLiteral("予定03")}));
        EXPECT_TRUE(asked.message.startsWith(QStringLiteral("サーバーに無い予定が 11 件あります")))
            << asked.message.toStdString();
        // Nothing written meanwhile: not the deletions, nor what came in beside them.
        EXPECT_EQ(book.sorted().size(), 12u);
        EXPECT_FALSE(asked.localChanged);

        Options o;
        o.missing = c.answer;
        const Result answered = book.sync(server, here, o);
        ASSERT_TRUE(answered.ok) << answered.message.toStdString();
        EXPECT_EQ(book.sorted().size(), c.rowsHere) << answered.message.toStdString();
        EXPECT_EQ(other.all().size(), c.onServer);
        const Result settled = book.sync(server, here);
        EXPECT_TRUE(settled.complete()) << settled.message.toStdString();
        EXPECT_EQ(settled.sent + settled.received + settled.deletedLocal, 0);
    }
}

// The calendar deleted on the server and made again under its name is another calendar: our
// appointments go to it again, or the run asks first; it never says all is well while the new
// calendar lacks them.
// An address the server calls no calendar (its root, the user's home) is never written to:
// the run stops before anything is sent and says why.
TEST_P(CaldavSyncTest, AnAddressThatIsNoCalendarIsNeverWrittenTo) {
    Book book(zone);
    addAppointment(book.db(), row("20240201", "0900", "1000", "会議"));
    QUrl root = cal, home = cal;
    root.setPath(QStringLiteral("/"));
    // The collection the calendar stands in: a home, or a principal.
    home.setPath(cal.path().section(QLatin1Char('/'), 0, -3) + QLatin1Char('/'));
    for (const QUrl& address : {root, home}) {
        SCOPED_TRACE(address.toString().toStdString());
        const Result r = book.sync(server, address);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.message.contains(QStringLiteral("カレンダーではありません")))
            << r.message.toStdString();
        EXPECT_EQ(r.sent, 0);
    }
    EXPECT_TRUE(phone.all().empty());
    // The calendar itself still takes the appointment.
    EXPECT_EQ(book.sync(server, cal).sent, 1);
}

TEST_P(CaldavSyncTest, ACalendarMadeAgainUnderItsNameGetsOurAppointmentsAgain) {
    Book book(zone);
    const int appointments = 20;
    for (int d = 1; d <= appointments; ++d)
        addAppointment(
            book.db(),
            row(QStringLiteral("202402%1").arg(d, 2, 10, QLatin1Char('0')).toLatin1(), "0900",
                "1000", QStringLiteral("予定%1").arg(d, 2, 10, QLatin1Char('0')).toUtf8()));
    const Result first = book.sync(server, cal);
    ASSERT_TRUE(first.ok) << first.message.toStdString();
    ASSERT_EQ(first.sent, appointments);

    interop::dav::Client admin(cal, server.user(), server.password(), 10000);
    const int deleted = admin.send("DELETE", cal).status;
    ASSERT_TRUE(deleted == 200 || deleted == 204) << deleted;
    ASSERT_EQ(server.makeCalendar(), cal);
    ASSERT_TRUE(phone.all().empty());

    Result after = book.sync(server, cal);
    if (!after.ok) {
        // Asked: every appointment is one the server no longer holds.
        EXPECT_EQ(after.missing, appointments) << after.message.toStdString();
        Options o;
        o.missing = interop::caldav::Missing::SendAgain;
        after = book.sync(server, cal, o);
        ASSERT_TRUE(after.ok) << after.message.toStdString();
    }
    EXPECT_EQ(after.sent, appointments) << after.message.toStdString();
    EXPECT_EQ(phone.all().size(), std::size_t(appointments));
    EXPECT_EQ(book.sorted().size(), std::size_t(appointments));
}

// A new version that takes an appointment away here is a deletion here: counted in the
// summary as one, and more of them than the guard allows wait for the user's word, as the
// same events deleted on the server do.
TEST_P(CaldavSyncTest, NewVersionsThatTakeAppointmentsAwayCountAsDeletionsHere) {
    struct Way {
        const char* name;
        // Each event before (a daily series of three, or one day) and its new version.
        QByteArray before, after;
        std::size_t rowsLeftEach;
    };
    const QByteArray daily = "RRULE:FREQ=DAILY;COUNT=3\r\n";
    const std::vector<Way> ways = {
        {"cancelled", {}, "STATUS:CANCELLED\r\n", 0},
        {"now a task", {}, {}, 0},
        {"series cut by UNTIL", daily, "RRULE:FREQ=DAILY;UNTIL=20240101T235959Z\r\n", 1},
        {"series cut by EXDATE", daily,
         daily + testing_support::stamp("EXDATE", zone, "20240102T090000") + "\r\n" +
             testing_support::stamp("EXDATE", zone, "20240103T090000") + "\r\n",
         1},
    };
    const int events = 15;
    using interop::caldav::Missing;
    for (const Way& w : ways)
        for (const Missing answer : {Missing::Delete, Missing::SendAgain}) {
            SCOPED_TRACE(w.name);
            SCOPED_TRACE(answer == Missing::Delete ? "deleted here" : "sent again");
            const QUrl here = server.makeCalendar(
                QStringLiteral("w%1-%2").arg(&w - ways.data()).arg(static_cast<int>(answer)));
            Phone other(server, here);
            auto name = [](int i) { return QStringLiteral("e%1.ics").arg(i); };
            auto put = [&](int i, const QByteArray& extra, bool task) {
                const QByteArray uid = "e" + QByteArray::number(i);
                const QByteArray title = "予定" + QByteArray::number(i + 10);
                QByteArray text = vevent(uid.constData(), "20240101T090000", "20240101T100000",
                                         title.constData(), extra);
                if (task) text.replace("VEVENT", "VTODO").replace("DTEND", "DUE");
                other.put(name(i), text, other.etag(name(i)));
            };
            for (int i = 0; i < events; ++i) put(i, w.before, false);
            Book book(zone);
            ASSERT_TRUE(book.sync(server, here).ok);
            const std::size_t rowsEach = w.before.isEmpty() ? 1 : 3;
            ASSERT_EQ(book.sorted().size(), events * rowsEach);

            auto rewrite = [&](int from, int to) {
                for (int i = from; i < to; ++i)
                    put(i, w.after, std::string_view(w.name) == "now a task");
            };
            // A few: taken away without asking, and said so.
            rewrite(0, 2);
            const Result few = book.sync(server, here);
            ASSERT_TRUE(few.ok) << few.message.toStdString();
            EXPECT_EQ(few.deletedLocal, 2) << few.message.toStdString();
            EXPECT_EQ(few.received, 0) << few.message.toStdString();
            EXPECT_TRUE(few.message.contains(QStringLiteral("受信 0 件、こちらで削除 2 件")))
                << few.message.toStdString();
            const std::size_t afterFew = (events - 2) * rowsEach + 2 * w.rowsLeftEach;
            EXPECT_EQ(book.sorted().size(), afterFew);

            // Eleven more of fifteen: nothing written until the user says.
            rewrite(2, 13);
            const Result asked = book.sync(server, here);
            EXPECT_FALSE(asked.ok);
            EXPECT_EQ(asked.missing, 11) << asked.message.toStdString();
            EXPECT_EQ(asked.missingTitles,
                      (QStringList{QStringLiteral("予定12"), QStringLiteral("予定13"),
                                   QStringLiteral("予定14")}));
            EXPECT_FALSE(asked.localChanged);
            EXPECT_EQ(book.sorted().size(), afterFew);

            Options o;
            o.missing = answer;
            const Result answered = book.sync(server, here, o);
            ASSERT_TRUE(answered.ok) << answered.message.toStdString();
            if (answer == Missing::Delete) {
                EXPECT_EQ(answered.deletedLocal, 11) << answered.message.toStdString();
                EXPECT_EQ(book.sorted().size(), 2 * rowsEach + 13 * w.rowsLeftEach);
            } else {
                // Kept, and what the server took away goes up again as appointments of their own.
                EXPECT_EQ(answered.deletedLocal, 0) << answered.message.toStdString();
                EXPECT_GE(answered.sent, 11) << answered.message.toStdString();
                EXPECT_EQ(book.sorted().size(), afterFew);
            }
            const Result settled = book.sync(server, here);
            EXPECT_TRUE(settled.complete()) << settled.message.toStdString();
            EXPECT_EQ(settled.sent + settled.received + settled.deletedLocal, 0)
                << settled.message.toStdString();
            EXPECT_EQ(book.sorted().size(),
                      answer == Missing::Delete ? 2 * rowsEach + 13 * w.rowsLeftEach : afterFew);
        }
}

TEST_P(CaldavSyncTest, AChangeIsFoundWhenMadeDuringARunOrBeforeTheChangeMarksExisted) {
    Book book(zone);
    const qint64 first = addAppointment(book.db(), row("20240107", "0900", "1000", "会議"));
    const qint64 second = addAppointment(book.db(), row("20240108", "0900", "1000", "面談"));
    ASSERT_TRUE(book.sync(server, cal).ok);

    // Edited while a run goes (here between its listing and its writes): the next run sends it.
    book.db().execute(
        QStringLiteral("UPDATE スケジュール SET スケジュール = '会議２' WHERE ID = ?"), {first});
    Options o;
    o.progress = [&](const QString& step) {
        if (step.startsWith(QStringLiteral("確認中 0/")))
            book.db().execute(
                QStringLiteral("UPDATE スケジュール SET スケジュール = '面談２' WHERE ID = ?"),
                {second});
    };
    const Result during = book.sync(server, cal, o);
    ASSERT_TRUE(during.ok) << during.message.toStdString();
    EXPECT_EQ(during.updated, 1);
    const Result next = book.sync(server, cal);
    ASSERT_TRUE(next.ok) << next.message.toStdString();
    EXPECT_EQ(next.updated, 1) << next.message.toStdString();
    EXPECT_EQ(summaries(phone), (QStringList{QStringLiteral("会議２"), QStringLiteral("面談２")}));

    // A database synchronised by a program that kept no marks: once opened by this one (the
    // schema's migration from the layout before the marks), its changes are found.
    for (const char* drop : {"DROP TRIGGER 同期変更_追加", "DROP TRIGGER 同期変更_更新",
                             "DROP TRIGGER 同期変更_削除", "DROP TABLE 同期変更"})
        book.db().execute(QString::fromUtf8(drop));
    book.db().execute(
        QStringLiteral("UPDATE スケジュール SET スケジュール = '会議３' WHERE ID = ?"), {first});
    book.db().execute(QStringLiteral("DELETE FROM スケジュール WHERE ID = ?"), {second});
    addAppointment(book.db(), row("20240109", "0900", "1000", "新規"));
    book.db().execute(QStringLiteral("PRAGMA user_version = 4 ;"));
    store::schema::migrate(book.db());
    const Result upgraded = book.sync(server, cal);
    ASSERT_TRUE(upgraded.ok) << upgraded.message.toStdString();
    EXPECT_EQ(upgraded.updated, 1);
    EXPECT_EQ(upgraded.deletedRemote, 1);
    EXPECT_EQ(upgraded.sent, 1);
    EXPECT_EQ(summaries(phone), (QStringList{QStringLiteral("会議３"), QStringLiteral("新規")}));
}

INSTANTIATE_TEST_SUITE_P(ServersAndZones, CaldavSyncTest,
                         ::testing::ValuesIn(testing_support::serverZoneCases()),
                         testing_support::serverZoneCaseName);

}  // namespace

namespace {

TEST_P(CaldavSyncTest, AnEventWhoseRuleWastesStepsIsSkippedAndTheRunGoesOn) {
    // One hit a day by a rule of seconds from 1900: libical would step through 124 years of
    // seconds before the calendar's days.
    phone.put(QStringLiteral("seconds.ics"),
              vevent("seconds", "19000101T090000", "19000101T100000", "毎秒",
                     "RRULE:FREQ=SECONDLY;BYHOUR=9;BYMINUTE=0;BYSECOND=0\r\n"));
    phone.put(QStringLiteral("plain.ics"),
              vevent("plain", "20240110T090000", "20240110T100000", "普通"));
    Book book(zone);
    addAppointment(book.db(), row("20240112", "1500", "1600", "ここで"));
    QElapsedTimer clock;
    clock.start();
    const Result r = book.sync(server, cal);
    EXPECT_LT(clock.elapsed(), testing_support::kHangLimitMs);
    EXPECT_EQ(r.unreadable, 1) << r.message.toStdString();
    EXPECT_TRUE(r.message.contains(QStringLiteral("繰り返しの計算が多すぎます")))
        << r.message.toStdString();
    EXPECT_EQ(r.sent, 1);
    EXPECT_EQ(book.sorted(), (std::vector<Row>{row("20240110", "0900", "1000", "普通"),
                                               row("20240112", "1500", "1600", "ここで")}));
}

}  // namespace
