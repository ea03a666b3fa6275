// The links of the rows of スケジュール to the server's events, as the sync state keeps them.
#include "interop/sync_state.h"

#include <gtest/gtest.h>

#include "store/database.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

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

}  // namespace
