// Synchronisation against answers that real servers give and neither Radicale nor Xandikos
// gives here, played by the scripted server: each row links a few appointments with a first
// run, turns the server, and shows what the next run does with the appointments here.
#include <gtest/gtest.h>

#include "interop/caldav_sync.h"
#include "sync_support.h"

namespace {

using interop::caldav::Missing;
using interop::caldav::Options;
using interop::caldav::Result;
using testing_support::Book;
using testing_support::Phone;
using testing_support::row;
using testing_support::ScriptedServer;

// What a run left: its counts and the appointments on either side.
struct Outcome {
    bool ok;
    int failed, missing, deletedLocal;
    std::size_t rowsHere, onServer;
};

struct Quirk {
    const char* name;
    int appointments;               // "予定01"… one a day, linked by the first run
    QStringList before;             // the server's turn before the first run
    Outcome first;                  // of the first run
    QStringList between;            // what the server or another client does next
    Outcome second;                 // of the next run
    std::optional<Missing> answer;  // when the second run asked: the user's answer…
    Outcome third;                  // …and the run made with it
};

const QString kRefused = QStringLiteral("refuse-put SUMMARY:予定02");

const Quirk kQuirks[] = {
    // A refusal inside a 207 is no upload: not recorded, so a listing that lacks it deletes
    // nothing here, and the next run sends it again.
    {"RefusalInside207IsSentAgainAndNeverDeletedHere",
     3,
     {kRefused},
     {true, 1, 0, 0, 3, 2},
     {QStringLiteral("forget-tokens"), QStringLiteral("accept-put")},
     {true, 0, 0, 0, 3, 3},
     {},
     {}},
    {"RefusalInside207StaysAFailureWhileTheServerRefuses",
     2,
     {kRefused},
     {true, 1, 0, 0, 2, 1},
     {QStringLiteral("unknown-token 500"), QStringLiteral("forget-tokens")},
     {true, 1, 0, 0, 2, 1},
     {},
     {}},
    // A token the server forgot (403 valid-sync-token, or 500): a full listing that lacks one
    // of ours is no proof, so the user is asked.
    {"ForgottenToken403AsksAndDeletesWhenTold",
     3,
     {},
     {true, 0, 0, 0, 3, 3},
     {QStringLiteral("unknown-token 403"), QStringLiteral("forget-tokens"),
      QStringLiteral("delete SUMMARY:予定01")},
     {false, 0, 1, 0, 3, 2},
     Missing::Delete,
     {true, 0, 0, 1, 2, 2}},
    {"ForgottenToken500AsksAndSendsAgainWhenTold",
     3,
     {},
     {true, 0, 0, 0, 3, 3},
     {QStringLiteral("unknown-token 500"), QStringLiteral("forget-tokens"),
      QStringLiteral("delete SUMMARY:予定01")},
     {false, 0, 1, 0, 3, 2},
     Missing::SendAgain,
     {true, 0, 0, 0, 3, 3}},
    // A server that leaves out members made and deleted since the token it is given.
    {"DeletionOfOurNewEventIsSeenThoughNotReportedFromTheOldToken",
     2,
     {QStringLiteral("hide-deletions")},
     {true, 0, 0, 0, 2, 2},
     {QStringLiteral("delete SUMMARY:予定01")},
     {true, 0, 0, 1, 1, 1},
     {},
     {}},
    // …also when another client deletes it between our upload and our listing after it.
    {"DeletionRightAfterOurUploadIsSeenThoughNotReported",
     2,
     {QStringLiteral("hide-deletions"), QStringLiteral("delete-next-put")},
     {true, 0, 0, 1, 1, 1},
     {},
     {true, 0, 0, 0, 1, 1},
     {},
     {}},
    // The calendar deleted and made again at the same address, with another client's event
    // in it: answered with a plain full listing (its identity tells it apart), or with 403.
    {"RecreatedCalendarListedInFullAsksAndSendsOursAgain",
     4,
     {},
     {true, 0, 0, 0, 4, 4},
     {QStringLiteral("recreate"), QStringLiteral("unknown-token full"),
      QStringLiteral("put other.ics 他の予定")},
     {false, 0, 4, 0, 4, 1},
     Missing::SendAgain,
     {true, 0, 0, 0, 5, 5}},
    {"RecreatedCalendarAnswering403AsksAndDeletesWhenTold",
     4,
     {QStringLiteral("identity off")},
     {true, 0, 0, 0, 4, 4},
     {QStringLiteral("recreate"), QStringLiteral("unknown-token 403")},
     {false, 0, 4, 0, 4, 0},
     Missing::Delete,
     {true, 0, 0, 4, 0, 0}},
    // The guard's bounds: more than ten and more than a quarter of those linked.
    {"TenDeletedThereGoWithoutAsking",
     12,
     {},
     {true, 0, 0, 0, 12, 12},
     {QStringLiteral("delete-first 10")},
     {true, 0, 0, 10, 2, 2},
     {},
     {}},
    {"ElevenOfTwelveDeletedThereAreAskedAbout",
     12,
     {},
     {true, 0, 0, 0, 12, 12},
     {QStringLiteral("delete-first 11"), QStringLiteral("put other.ics 他の予定")},
     {false, 0, 11, 0, 12, 2},
     Missing::Delete,
     {true, 0, 0, 11, 2, 2}},
    {"AQuarterDeletedThereGoesWithoutAsking",
     48,
     {},
     {true, 0, 0, 0, 48, 48},
     {QStringLiteral("delete-first 12")},
     {true, 0, 0, 12, 36, 36},
     {},
     {}},
    {"MoreThanAQuarterDeletedThereIsAskedAbout",
     44,
     {},
     {true, 0, 0, 0, 44, 44},
     {QStringLiteral("delete-first 12")},
     {false, 0, 12, 0, 44, 32},
     Missing::Delete,
     {true, 0, 0, 12, 32, 32}},
};

struct Case {
    const Quirk* quirk;
    QString zone;
    friend void PrintTo(const Case& c, std::ostream* os) {
        *os << c.quirk->name << ' ' << c.zone.toStdString();
    }
};

class SyncQuirksTest : public ::testing::TestWithParam<Case> {
  protected:
    testing_support::ZoneScope tz{GetParam().zone};
    ScriptedServer server;
    QUrl cal = server.makeCalendar();
    Phone phone{server, cal};
    Book book{GetParam().zone};

    void expect(const char* run, const Result& r, const Outcome& o) {
        SCOPED_TRACE(run);
        EXPECT_EQ(r.ok, o.ok) << r.message.toStdString();
        EXPECT_EQ(r.failed, o.failed) << r.message.toStdString();
        EXPECT_EQ(r.missing, o.missing) << r.message.toStdString();
        EXPECT_EQ(r.deletedLocal, o.deletedLocal) << r.message.toStdString();
        EXPECT_EQ(book.sorted().size(), o.rowsHere);
        EXPECT_EQ(phone.all().size(), o.onServer);
    }
};

TEST_P(SyncQuirksTest, NoAppointmentIsLostAndNoneDeletedUnasked) {
    const Quirk& q = *GetParam().quirk;
    for (int i = 1; i <= q.appointments; ++i)
        testing_support::addAppointment(
            book.db(),
            row(QDate(2024, 2, 1).addDays(i).toString("yyyyMMdd").toLatin1(), "0900", "1000",
                QStringLiteral("予定%1").arg(i, 2, 10, QLatin1Char('0')).toUtf8()));
    for (const QString& c : q.before) server.set(c);
    const Result first = book.sync(server, cal);
    expect("first run", first, q.first);
    for (const QString& c : q.between) server.set(c);
    const Result second = book.sync(server, cal);
    expect("second run", second, q.second);
    if (q.first.failed > 0) {
        EXPECT_TRUE(first.message.contains(QStringLiteral("送信できなかった予定 1 件: 予定02")))
            << first.message.toStdString();
        EXPECT_FALSE(first.complete());
    }
    if (q.second.missing > 0) {
        ASSERT_FALSE(second.missingTitles.empty());
        EXPECT_EQ(second.missingTitles.front(), QStringLiteral("予定01"));
        EXPECT_FALSE(second.localChanged);
    }
    if (!q.answer) return;
    Options o;
    o.missing = *q.answer;
    expect("answered run", book.sync(server, cal, o), q.third);
    // The answer settles it: the run after asks nothing and moves nothing.
    const Result after = book.sync(server, cal);
    EXPECT_TRUE(after.complete()) << after.message.toStdString();
    EXPECT_EQ(after.sent + after.received + after.deletedLocal, 0) << after.message.toStdString();
}

std::vector<Case> cases() {
    std::vector<Case> out;
    for (const Quirk& q : kQuirks)
        for (const QString& zone : testing_support::syncZones()) out.push_back({&q, zone});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Rows, SyncQuirksTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return i.param.quirk->name +
                                    ("_" + testing_support::zoneInName(i.param.zone));
                         });

// A change or a deletion the server refuses is not recorded: it is counted and named, and it
// is still a change here for the next run, which sends it once the server takes it.
class SyncRefusalTest : public ::testing::TestWithParam<QString> {
  protected:
    testing_support::ZoneScope tz{GetParam()};
    ScriptedServer server;
    QUrl cal = server.makeCalendar();
    Phone phone{server, cal};
};

TEST_P(SyncRefusalTest, ARefusedChangeOrDeletionIsTriedAgain) {
    struct Refusal {
        const char* name;
        QString refuse, accept;
        const char* sql;
        QStringList before, after;  // the summaries on the server
    };
    const Refusal refusals[] = {
        {"change",
         QStringLiteral("refuse-put SUMMARY:会議（変更）"),
         QStringLiteral("accept-put"),
         "UPDATE スケジュール SET スケジュール = '会議（変更）' WHERE ID = ?",
         {QStringLiteral("会議")},
         {QStringLiteral("会議（変更）")}},
        {"deletion",
         QStringLiteral("refuse-delete on"),
         QStringLiteral("refuse-delete off"),
         "DELETE FROM スケジュール WHERE ID = ?",
         {QStringLiteral("会議")},
         {}},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        server.set(QStringLiteral("recreate"));
        Book here(GetParam());
        const qint64 id =
            testing_support::addAppointment(here.db(), row("20240207", "0900", "1000", "会議"));
        ASSERT_TRUE(here.sync(server, cal).complete());
        here.db().execute(QString::fromUtf8(r.sql), {id});
        server.set(r.refuse);
        const Result refused = here.sync(server, cal);
        EXPECT_TRUE(refused.ok) << refused.message.toStdString();
        EXPECT_EQ(refused.failed, 1);
        EXPECT_EQ(refused.updated + refused.deletedRemote, 0);
        EXPECT_TRUE(refused.message.contains(QStringLiteral("送信できなかった予定 1 件: 会議")))
            << refused.message.toStdString();
        EXPECT_EQ(testing_support::summaries(phone), r.before);
        server.set(r.accept);
        const Result taken = here.sync(server, cal);
        EXPECT_TRUE(taken.complete()) << taken.message.toStdString();
        EXPECT_EQ(taken.updated + taken.deletedRemote, 1) << taken.message.toStdString();
        EXPECT_EQ(testing_support::summaries(phone), r.after);
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, SyncRefusalTest, ::testing::ValuesIn(testing_support::syncZones()),
                         testing_support::zoneCaseName);

}  // namespace
