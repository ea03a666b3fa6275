// The links of the rows of スケジュール to the server's events, as the sync state keeps them.
#include "interop/sync_state.h"

#include <gtest/gtest.h>

#include "store/database.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using interop::caldav::eventsChangedHere;
using interop::caldav::firstColorOfEvents;
using interop::caldav::forgetSettledMarks;
using interop::caldav::linkedAmong;
using interop::caldav::linkOf;
using interop::caldav::linkRow;
using interop::caldav::rowsNotLinked;
using interop::caldav::unlinkEvent;
using store::AppointmentRow;

AppointmentRow row(const char* start, const char* title) {
    return {QStringLiteral("20240605"), QString::fromLatin1(start), QStringLiteral("2400"),
            QString::fromUtf8(title),   QStringLiteral(" "),        QStringLiteral("1")};
}

struct SyncStateTest : ::testing::Test {
    testing_support::Env env;
    std::unique_ptr<store::Database> db =
        store::Database::openWithoutJetConversion(env.makeDatabase(), store::password());

    qint64 add(const AppointmentRow& r) { return store::insertRow(*db, r); }
    // The run found every row as recorded.
    void settle() { db->execute(QStringLiteral("DELETE FROM 同期変更 ;")); }
    void mark(qint64 id) {
        db->execute(QStringLiteral("INSERT OR IGNORE INTO 同期変更 (行ID) VALUES (?) ;"), {id});
    }
    std::vector<qint64> idsNotLinked() {
        std::vector<qint64> ids;
        for (const store::StoredRow& r : rowsNotLinked(*db)) ids.push_back(r.id);
        return ids;
    }
    std::vector<qint64> marks() {
        std::vector<qint64> ids;
        for (const store::Row& row :
             db->openRecordset(QStringLiteral("SELECT 行ID FROM 同期変更 ORDER BY 行ID ;")))
            ids.push_back(std::get<qint64>(row.field(0)));
        return ids;
    }
    QStringList links() {
        QStringList out;
        for (const store::Row& row : db->openRecordset(QStringLiteral(
                 "SELECT 行ID || ' ' || href || ' ' || 発生 || ' ' || ifnull(スケジュール, '-') "
                 "FROM 同期行 ORDER BY 行ID ;")))
            out << row.text(0);
        return out;
    }
};

TEST_F(SyncStateTest, RowsNotLinkedAreMarkedAndWithoutALink) {
    const qint64 marked = add(row("0900", "新規"));
    const qint64 linked = add(row("1000", "送信済み"));
    add(row("1100", "印なし"));
    settle();
    for (qint64 id : {marked, linked, qint64{999}}) mark(id);  // 999: a marked row since deleted
    linkRow(*db, linked, QStringLiteral("a.ics"), QString(), row("1000", "送信済み"));

    const std::vector<store::StoredRow> rows = rowsNotLinked(*db);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, marked);
    EXPECT_EQ(rows[0].row, row("0900", "新規"));
}

TEST_F(SyncStateTest, AnEventUnlinkedLeavesItsRowsAsNewAppointments) {
    const qint64 first = add(row("0900", "会議"));
    const qint64 second = add(row("1000", "会議"));
    const qint64 other = add(row("1100", "面談"));
    linkRow(*db, first, QStringLiteral("a.ics"), QStringLiteral("RECURRENCE-ID:20240605T0000"),
            row("0900", "会議"));
    // A day added to an appointment: linked without the server's values.
    linkRow(*db, second, QStringLiteral("a.ics"), QString());
    linkRow(*db, other, QStringLiteral("b.ics"), QString(), row("1100", "面談"));
    settle();
    EXPECT_EQ(links(),
              (QStringList{QStringLiteral("%1 a.ics RECURRENCE-ID:20240605T0000 会議").arg(first),
                           QStringLiteral("%1 a.ics  -").arg(second),
                           QStringLiteral("%1 b.ics  面談").arg(other)}));
    ASSERT_TRUE(linkOf(*db, first));
    EXPECT_EQ(linkOf(*db, first)->occurrence, QStringLiteral("RECURRENCE-ID:20240605T0000"));
    EXPECT_FALSE(linkOf(*db, 999));

    unlinkEvent(*db, QStringLiteral("a.ics"));
    EXPECT_EQ(links(), QStringList{QStringLiteral("%1 b.ics  面談").arg(other)});
    EXPECT_EQ(idsNotLinked(), (std::vector<qint64>{first, second}));
}

// Of the marked rows, those of an event deleted or changed here name their event, within the
// calendar asked about; the marks that settle are those of rows as recorded and of rows gone
// that no event had.
TEST_F(SyncStateTest, ChangesHereNameTheirEventsAndOnlyUnsettledMarksStay) {
    const QString cal = QStringLiteral("/cal/");
    const qint64 same = add(row("0900", "同じ"));
    const qint64 changed = add(row("1000", "変更前"));
    const qint64 deleted = add(row("1100", "削除"));
    const qint64 below = add(row("1200", "下の階層"));
    const qint64 fresh = add(row("1300", "新規"));
    linkRow(*db, same, cal + QStringLiteral("a.ics"), QString(), row("0900", "同じ"));
    linkRow(*db, changed, cal + QStringLiteral("b.ics"), QString(), row("1000", "変更前"));
    linkRow(*db, deleted, cal + QStringLiteral("c.ics"), QString(), row("1100", "削除"));
    linkRow(*db, below, cal + QStringLiteral("sub/d.ics"), QString(), row("1200", "別"));
    settle();
    store::updateRow(*db, changed, row("1000", "変更後"));
    store::deleteRow(*db, deleted);
    for (qint64 id : {same, below, fresh, qint64{999}}) mark(id);  // 999: gone, never linked

    EXPECT_EQ(eventsChangedHere(*db, cal),
              (QSet<QString>{cal + QStringLiteral("b.ics"), cal + QStringLiteral("c.ics")}));
    EXPECT_EQ(eventsChangedHere(*db),
              (QSet<QString>{cal + QStringLiteral("b.ics"), cal + QStringLiteral("c.ics"),
                             cal + QStringLiteral("sub/d.ics")}));
    forgetSettledMarks(*db);
    EXPECT_EQ(marks(), (std::vector<qint64>{changed, deleted, below, fresh}));
}

TEST_F(SyncStateTest, AnEventsColourIsItsEarliestRowsAndLinksAreFoundPastABatch) {
    AppointmentRow later = row("0900", "二日目");
    later.date = QStringLiteral("20240606");
    later.flag = QStringLiteral("2");
    AppointmentRow earlier = row("1000", "初日");
    earlier.flag = QStringLiteral("3");
    const qint64 second = add(later);
    const qint64 first = add(earlier);
    linkRow(*db, second, QStringLiteral("b.ics"), QString(), later);
    linkRow(*db, first, QStringLiteral("b.ics"), QString(), earlier);
    const qint64 gone = add(row("1100", "削除"));
    linkRow(*db, gone, QStringLiteral("a.ics"), QString(), row("1100", "削除"));
    store::deleteRow(*db, gone);
    // An event without a row here has no colour to give.
    EXPECT_EQ(
        firstColorOfEvents(*db),
        (std::vector<std::pair<QString, QString>>{{QStringLiteral("b.ics"), QStringLiteral("3")}}));

    std::vector<qint64> ids;
    for (qint64 id = 1000; id < 2200; ++id) ids.push_back(id);
    for (qint64 id : {qint64{1000}, qint64{1499}, qint64{1500}, qint64{2199}})
        linkRow(*db, id, QStringLiteral("c.ics"), QString());
    EXPECT_EQ(linkedAmong(*db, ids), (QSet<qint64>{1000, 1499, 1500, 2199}));
    EXPECT_EQ(linkedAmong(*db, {}), QSet<qint64>{});
}

}  // namespace
