// Colours bound to calendars of one real Radicale: each appointment goes to the calendar of its
// colour, an event brought in takes its calendar's colour, a new colour moves the event, a run
// stopped at each step of a move and run again leaves one event in the right calendar and one
// row here, a calendar that fails is named while the others go on, and a colour bound to none
// stays here only.
#include <gtest/gtest.h>

#include <atomic>

#include "interop/caldav_sync.h"
#include "interop/color_calendars.h"
#include "interop/dav_client.h"
#include "interop/sync_state.h"
#include "sync_support.h"

namespace {

using interop::caldav::ColorBinding;
using interop::caldav::Options;
using interop::caldav::Result;
using testing_support::addAppointment;
using testing_support::Book;
using testing_support::Phone;
using testing_support::RadicaleServer;
using testing_support::row;
using testing_support::Row;
using testing_support::summaries;

// What the test's seam throws to stop a run where a kill would.
struct Killed {};

class ColorCalendarsTest : public ::testing::TestWithParam<QString> {
  protected:
    testing_support::ZoneScope tz{GetParam()};
    QString zone = GetParam();
    RadicaleServer server;
    // The account's own calendar takes the colours not bound: here 3 and 4.
    QUrl home = server.makeCalendar(QStringLiteral("cal"));
    QUrl a = server.makeCalendar(QStringLiteral("a"));
    QUrl b = server.makeCalendar(QStringLiteral("b"));
    Phone homePhone{server, home}, aPhone{server, a}, bPhone{server, b};
    std::vector<ColorBinding> bindings{{QStringLiteral("1"), a}, {QStringLiteral("2"), b}};

    Result sync(Book& book, Options o = {}) {
        o.zoneId = zone;
        o.timeoutMs = 5000;
        return interop::caldav::synchronise(book.db(),
                                            {home, server.user(), server.password(), bindings}, o);
    }
    // Each calendar's summaries: the account's, A's, B's.
    std::vector<QStringList> onServer() {
        return {summaries(homePhone), summaries(aPhone), summaries(bPhone)};
    }
    static void setColor(Book& book, const char* title, const char* color) {
        book.db().execute(
            QStringLiteral("UPDATE スケジュール SET フラグ = ? WHERE スケジュール = ? ;"),
            {QString::fromLatin1(color), QString::fromUtf8(title)});
    }
    static qint64 count(Book& book, const char* sql) {
        return std::get<qint64>(book.db().openRecordset(QString::fromUtf8(sql))[0].field(0));
    }
};

const QString k会議 = QStringLiteral("会議");
const QString k歯医者 = QStringLiteral("歯医者");
const QString k散歩 = QStringLiteral("散歩");

TEST_P(ColorCalendarsTest, EachColourGoesToItsCalendarAndANewColourMovesTheEvent) {
    Book book(zone);
    addAppointment(book.db(), row("20240110", "0900", "1000", "会議", " ", "1"));
    addAppointment(book.db(), row("20240111", "1400", "1500", "歯医者", " ", "2"));
    addAppointment(book.db(), row("20240112", "0700", "0800", "散歩", " ", "3"));
    Result r = sync(book);
    ASSERT_TRUE(r.complete()) << r.message.toStdString();
    EXPECT_EQ(r.sent, 3);
    EXPECT_EQ(onServer(), (std::vector<QStringList>{{k散歩}, {k会議}, {k歯医者}}));

    setColor(book, "会議", "2");
    r = sync(book);
    ASSERT_TRUE(r.complete()) << r.message.toStdString();
    EXPECT_EQ(r.moved, 1) << r.message.toStdString();
    EXPECT_EQ(onServer(), (std::vector<QStringList>{{k散歩}, {}, {k会議, k歯医者}}));
    EXPECT_EQ(book.sorted(), (std::vector<Row>{row("20240110", "0900", "1000", "会議", " ", "2"),
                                               row("20240111", "1400", "1500", "歯医者", " ", "2"),
                                               row("20240112", "0700", "0800", "散歩", " ", "3")}));

    // Settled: the next run sends, moves and brings in nothing.
    r = sync(book);
    ASSERT_TRUE(r.complete()) << r.message.toStdString();
    EXPECT_EQ(r.sent + r.updated + r.moved + r.received + r.deletedRemote, 0)
        << r.message.toStdString();

    // Colour 2 bound to A instead: its events follow the binding, without a change here.
    bindings = {{QStringLiteral("1"), a}, {QStringLiteral("2"), a}};
    r = sync(book);
    ASSERT_TRUE(r.complete()) << r.message.toStdString();
    EXPECT_EQ(r.moved, 2) << r.message.toStdString();
    EXPECT_EQ(onServer(), (std::vector<QStringList>{{k散歩}, {k会議, k歯医者}, {}}));

    // No colour bound any more: every event comes back to the account's calendar.
    bindings = {};
    r = sync(book);
    ASSERT_TRUE(r.complete()) << r.message.toStdString();
    EXPECT_EQ(onServer(), (std::vector<QStringList>{{k会議, k散歩, k歯医者}, {}, {}}));
    EXPECT_EQ(book.sorted().size(), 3u);
}

TEST_P(ColorCalendarsTest, AnEventBroughtInTakesItsCalendarsColour) {
    Book book(zone);
    // Made on a phone: in A with another program's colour, in B with none, in the account's
    // calendar with colour 1, which goes to A and so is not this calendar's.
    aPhone.put(QStringLiteral("p1.ics"),
               testing_support::vevent(zone, "p1", "20240115T090000", "20240115T100000", "朝会",
                                       "X-KROMO-FLAG:3\r\n"));
    bPhone.put(QStringLiteral("p2.ics"),
               testing_support::vevent(zone, "p2", "20240116T090000", "20240116T100000", "通院"));
    homePhone.put(QStringLiteral("p3.ics"),
                  testing_support::vevent(zone, "p3", "20240117T090000", "20240117T100000",
                                          "買い物", "X-KROMO-FLAG:1\r\n"));
    const Result r = sync(book);
    ASSERT_TRUE(r.complete()) << r.message.toStdString();
    EXPECT_EQ(book.sorted(),
              (std::vector<Row>{row("20240115", "0900", "1000", "朝会", " ", "1"),
                                row("20240116", "0900", "1000", "通院", " ", "2"),
                                row("20240117", "0900", "1000", "買い物", " ", "3")}));
    // Each stays where it was made.
    const Result again = sync(book);
    ASSERT_TRUE(again.complete()) << again.message.toStdString();
    EXPECT_EQ(again.moved + again.sent + again.updated, 0) << again.message.toStdString();
    EXPECT_EQ(onServer(),
              (std::vector<QStringList>{
                  {QStringLiteral("買い物")}, {QStringLiteral("朝会")}, {QStringLiteral("通院")}}));
}

TEST_P(ColorCalendarsTest, ARunStoppedAtEachStepOfAMoveIsCompletedByTheNext) {
    for (int step = 1; step <= 4; ++step) {
        SCOPED_TRACE(step);
        for (Phone* p : {&homePhone, &aPhone, &bPhone})
            for (const auto& [name, text] : p->all()) p->remove(name);
        Book book(zone);
        addAppointment(book.db(), row("20240110", "0900", "1000", "会議", "議題", "1"));
        ASSERT_TRUE(sync(book).complete());
        ASSERT_EQ(onServer(), (std::vector<QStringList>{{}, {k会議}, {}}));

        setColor(book, "会議", "2");
        Options stop;
        stop.afterMoveStep = [step](int done) {
            if (done == step) throw Killed{};
        };
        EXPECT_THROW(sync(book, stop), Killed);

        const Result r = sync(book);
        ASSERT_TRUE(r.complete()) << r.message.toStdString();
        EXPECT_EQ(onServer(), (std::vector<QStringList>{{}, {}, {k会議}}));
        EXPECT_EQ(book.sorted(),
                  (std::vector<Row>{row("20240110", "0900", "1000", "会議", "議題", "2")}));
        EXPECT_EQ(count(book, "SELECT COUNT(*) FROM 同期移動 ;"), 0);
        EXPECT_EQ(count(book, "SELECT COUNT(*) FROM 同期予定 ;"), 1);
        // And nothing is left to do.
        const Result again = sync(book);
        ASSERT_TRUE(again.complete()) << again.message.toStdString();
        EXPECT_EQ(again.sent + again.updated + again.moved + again.received + again.deletedRemote,
                  0)
            << again.message.toStdString();
        EXPECT_EQ(onServer(), (std::vector<QStringList>{{}, {}, {k会議}}));
    }
}

// Changed on a phone in its old calendar while the move was half done: the phone's version stays
// there and comes in as an appointment of its own, the moved one stays in the new calendar.
// Told to stop, a run by colours is stopped (not failed) and the calendars after the one it
// was in wait for the next run, which sends everything once.
TEST_P(ColorCalendarsTest, AStoppedRunIsStoppedAndTheNextSendsTheRest) {
    Book book(zone);
    addAppointment(book.db(), row("20240110", "0900", "1000", "会議", " ", "1"));
    addAppointment(book.db(), row("20240111", "1400", "1500", "歯医者", " ", "2"));
    addAppointment(book.db(), row("20240112", "0700", "0800", "散歩", " ", "3"));
    const std::atomic<bool> told{true};
    Options o;
    o.stop = &told;
    const Result stopped = sync(book, o);
    EXPECT_TRUE(stopped.stopped) << stopped.message.toStdString();
    EXPECT_FALSE(stopped.complete());
    EXPECT_TRUE(stopped.message.contains(QStringLiteral("同期を中止しました")))
        << stopped.message.toStdString();
    EXPECT_EQ(onServer(), (std::vector<QStringList>{{}, {}, {}}));
    const Result r = sync(book);
    ASSERT_TRUE(r.complete()) << r.message.toStdString();
    EXPECT_EQ(onServer(), (std::vector<QStringList>{{k散歩}, {k会議}, {k歯医者}}));
    EXPECT_EQ(book.sorted().size(), 3u);
}

TEST_P(ColorCalendarsTest, AnEventChangedInItsOldCalendarDuringAMoveIsKeptThere) {
    Book book(zone);
    addAppointment(book.db(), row("20240110", "0900", "1000", "会議", " ", "1"));
    ASSERT_TRUE(sync(book).complete());
    setColor(book, "会議", "2");
    Options stop;
    stop.afterMoveStep = [](int done) {
        if (done == 3) throw Killed{};
    };
    EXPECT_THROW(sync(book, stop), Killed);
    const auto [name, text] = *aPhone.all().begin();
    QByteArray changed = text;
    changed.replace("SUMMARY:会議", "SUMMARY:会議（変更）");
    ASSERT_TRUE(aPhone.c.put(aPhone.c.resolve(name), changed, aPhone.etag(name)).ok());

    Result r = sync(book);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(onServer(),
              (std::vector<QStringList>{{}, {QStringLiteral("会議（変更）")}, {k会議}}));
    EXPECT_EQ(book.sorted(),
              (std::vector<Row>{row("20240110", "0900", "1000", "会議", " ", "2"),
                                row("20240110", "0900", "1000", "会議（変更）", " ", "1")}));
    EXPECT_EQ(count(book, "SELECT COUNT(*) FROM 同期移動 ;"), 0);
    r = sync(book);
    ASSERT_TRUE(r.complete()) << r.message.toStdString();
    EXPECT_EQ(r.moved + r.sent + r.received, 0) << r.message.toStdString();
}

TEST_P(ColorCalendarsTest, ACalendarThatFailsIsNamedAndTheOthersAreSynchronised) {
    struct Wrong {
        const char* name;
        QUrl address;
        const char* said;  // in the message
    };
    const Wrong wrong[] = {
        {"no such calendar", QUrl(server.calendarUrl(QStringLiteral("nosuch"))),
         "カレンダーが見つかりません"},
        {"another server", QUrl(QStringLiteral("http://192.0.2.1/cal/")), "別のサーバー"},
    };
    for (const Wrong& w : wrong) {
        SCOPED_TRACE(w.name);
        Book book(zone);
        addAppointment(book.db(), row("20240110", "0900", "1000", "会議", " ", "1"));
        addAppointment(book.db(), row("20240111", "1400", "1500", "歯医者", " ", "2"));
        addAppointment(book.db(), row("20240112", "0700", "0800", "散歩", " ", "3"));
        for (Phone* p : {&homePhone, &aPhone, &bPhone})
            for (const auto& [name, text] : p->all()) p->remove(name);
        bindings = {{QStringLiteral("1"), w.address}, {QStringLiteral("2"), b}};
        const Result r = sync(book);
        EXPECT_FALSE(r.ok);
        const QString line = r.message.split(QLatin1Char('\n')).value(1);
        EXPECT_TRUE(line.contains(w.address.toDisplayString()) &&
                    line.contains(QString::fromUtf8(w.said)))
            << r.message.toStdString();
        EXPECT_EQ(summaries(homePhone), QStringList{k散歩});
        EXPECT_EQ(summaries(bPhone), QStringList{k歯医者});
        EXPECT_EQ(book.sorted().size(), 3u);
    }
}

TEST_P(ColorCalendarsTest, AColourBoundToNoneStaysHereOnly) {
    Book book(zone);
    addAppointment(book.db(), row("20240110", "0900", "1000", "会議", " ", "1"));
    addAppointment(book.db(), row("20240111", "1400", "1500", "歯医者", " ", "2"));
    addAppointment(book.db(), row("20240113", "1900", "2000", "日記", " ", "4"));
    bindings.push_back({QStringLiteral("4"), QUrl()});
    Result r = sync(book);
    ASSERT_TRUE(r.complete()) << r.message.toStdString();
    EXPECT_EQ(onServer(), (std::vector<QStringList>{{}, {k会議}, {k歯医者}}));

    // Colour 2 bound to none: its events leave B, though nothing changed here.
    bindings = {
        {QStringLiteral("1"), a}, {QStringLiteral("2"), QUrl()}, {QStringLiteral("4"), QUrl()}};
    r = sync(book);
    ASSERT_TRUE(r.complete()) << r.message.toStdString();
    EXPECT_EQ(onServer(), (std::vector<QStringList>{{}, {k会議}, {}}));

    // Given the colour kept here: the server's copy goes, the appointment stays.
    setColor(book, "会議", "4");
    r = sync(book);
    ASSERT_TRUE(r.complete()) << r.message.toStdString();
    EXPECT_EQ(onServer(), (std::vector<QStringList>{{}, {}, {}}));
    EXPECT_EQ(book.sorted(), (std::vector<Row>{row("20240110", "0900", "1000", "会議", " ", "4"),
                                               row("20240111", "1400", "1500", "歯医者", " ", "2"),
                                               row("20240113", "1900", "2000", "日記", " ", "4")}));
    r = sync(book);
    ASSERT_TRUE(r.complete()) << r.message.toStdString();
    EXPECT_EQ(r.sent + r.deletedLocal, 0) << r.message.toStdString();
}

// A colour bound to a calendar shared with this user for reading: its events come in read-only,
// and one given another colour here is never moved out of it.
TEST_P(ColorCalendarsTest, ACalendarSharedForReadingKeepsItsOwnReadOnlyMark) {
    RadicaleServer shared(
        QStringLiteral("bob"), QStringLiteral("bobpw"),
        RadicaleServer::Sharing{
            "alice:secret\n",
            "[own]\nuser: .+\ncollection: {user}(/.*)?\npermissions: RrWw\n\n"
            "[root]\nuser: .+\ncollection:\npermissions: R\n\n"
            "[bob-reads-alice]\nuser: bob\ncollection: alice/team(/.*)?\npermissions: r\n"});
    const QUrl own = shared.makeCalendar(QStringLiteral("cal"));
    const QUrl team(QStringLiteral("http://127.0.0.1:%1/alice/team/").arg(shared.port()));
    interop::dav::Client alice(team, QStringLiteral("alice"), QStringLiteral("secret"), 5000);
    ASSERT_EQ(alice.send("MKCALENDAR", team).status, 201);
    const QByteArray text =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\n" +
        testing_support::vevent(zone, "t1", "20240115T090000", "20240115T100000", "全体会議") +
        "END:VCALENDAR\r\n";
    ASSERT_TRUE(alice.put(alice.resolve(QStringLiteral("t1.ics")), text, {}).ok());

    Book book(zone);
    const qint64 mine =
        addAppointment(book.db(), row("20240110", "0900", "1000", "会議", " ", "1"));
    Options o;
    o.zoneId = zone;
    o.timeoutMs = 5000;
    const interop::caldav::Account account{
        own, QStringLiteral("bob"), QStringLiteral("bobpw"), {{QStringLiteral("2"), team}}};
    Result r = interop::caldav::synchronise(book.db(), account, o);
    ASSERT_TRUE(r.complete()) << r.message.toStdString();
    const std::optional<store::Row> row =
        book.db()
            .openRecordset(QStringLiteral(
                "SELECT ID, フラグ FROM スケジュール WHERE スケジュール = '全体会議' ;"))
            .first();
    ASSERT_TRUE(row);
    const qint64 pulled = std::get<qint64>(row->field(0));
    EXPECT_EQ(row->text(1), QStringLiteral("2"));
    EXPECT_TRUE(interop::caldav::belongsToReadOnlyCalendar(book.db(), pulled));
    EXPECT_FALSE(interop::caldav::belongsToReadOnlyCalendar(book.db(), mine));

    setColor(book, "全体会議", "1");
    r = interop::caldav::synchronise(book.db(), account, o);
    EXPECT_EQ(r.moved, 0) << r.message.toStdString();
    Phone ownPhone{shared, own};
    EXPECT_EQ(summaries(ownPhone), QStringList{k会議});
    const auto left = alice.report(
        team,
        "<C:calendar-query xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:prop>"
        "<D:getetag/></D:prop><C:filter><C:comp-filter name=\"VCALENDAR\"/></C:filter>"
        "</C:calendar-query>");
    EXPECT_TRUE(left.body.contains("t1.ics")) << left.body.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Zones, ColorCalendarsTest,
                         ::testing::ValuesIn(testing_support::syncZones()),
                         testing_support::zoneCaseName);

TEST(ColorBindingsTest, ReadsEachColoursKey) {
    std::array<QString, 5> keys;
    keys[1] = QStringLiteral("http://h/alice/a");
    keys[3] = QStringLiteral("none");
    const std::vector<ColorBinding> b = interop::caldav::colorBindings(keys);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].color, QStringLiteral("1"));
    EXPECT_EQ(b[0].calendar, QUrl(QStringLiteral("http://h/alice/a/")));
    EXPECT_EQ(b[1].color, QStringLiteral("3"));
    EXPECT_TRUE(b[1].calendar.isEmpty());
}

}  // namespace
