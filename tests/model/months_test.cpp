// The start's calendar work: July 2004 corrected, the thirteen months prefilled, and a refusal
// told in the store's words with the calendar as it was.
#include <gtest/gtest.h>

#include <memory>

#include "model/months.h"
#include "store/database.h"
#include "store/messages.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using store::Database;

struct Book {
    testing_support::Env env;
    std::unique_ptr<Database> db =
        Database::openWithoutJetConversion(env.makeDatabase(), store::password());

    int days(const char* like) {
        return db
            ->openRecordset(QStringLiteral("SELECT COUNT(*) FROM 日付 WHERE 日付 LIKE ? ;"),
                            {QString::fromLatin1(like)})
            .firstText()
            .toInt();
    }
    QString color(const char* day) {
        return db
            ->openRecordset(QStringLiteral("SELECT 色 FROM 日付 WHERE 日付 = ? ;"),
                            {QString::fromLatin1(day)})
            .firstText();
    }
};

TEST(StartCalendarTest, CorrectsJuly2004AndPrefillsThirteenMonths) {
    Book b;
    // An older builder marked the 21st red; the 19th, 海の日 by the law, it left plain.
    b.db->execute(
        QStringLiteral("INSERT INTO 日付 (日付,曜日,色) VALUES ('20040719','2','None'), "
                       "('20040721','4','Red') ;"));
    ASSERT_TRUE(model::startCalendar(*b.db, 2004, 7, store::HolidayRules::Law).isOk());
    EXPECT_EQ(b.days("200407*"), 31);
    EXPECT_EQ(b.color("20040719"), QStringLiteral("Red"));
    EXPECT_EQ(b.color("20040721"), QStringLiteral("None"));
    EXPECT_EQ(b.days("2005*"), 31 + 28 + 31 + 30 + 31 + 30 + 31);  // up to July 2005
    EXPECT_EQ(b.days("200508*"), 0);
}

TEST(StartCalendarTest, ARefusedWriteIsToldAndLeavesTheCalendarAsItWas) {
    Book b;
    b.db->execute(
        QStringLiteral("INSERT INTO 日付 (日付,曜日,色) VALUES ('20040721','4','Red') ;"));
    b.db->execute(QStringLiteral("PRAGMA query_only = 1;"));
    const common::Status status = model::startCalendar(*b.db, 2024, 1, store::HolidayRules::Law);
    EXPECT_EQ(status.kind(), common::Status::Kind::Database);
    EXPECT_EQ(status.message(), store::kWriteFailedMessage);
    b.db->execute(QStringLiteral("PRAGMA query_only = 0;"));
    EXPECT_EQ(b.days("*"), 1);
    EXPECT_EQ(b.color("20040721"), QStringLiteral("Red"));
}

}  // namespace
