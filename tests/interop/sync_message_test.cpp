// What a failed synchronisation tells the user, against a real Radicale: its cause first, then
// where to mend it, and that the run goes on next time only when it did something.
#include <gtest/gtest.h>

#include "interop/caldav_sync.h"
#include "radicale_server.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using interop::caldav::Account;
using interop::caldav::Options;
using interop::caldav::Result;
using testing_support::RadicaleServer;

TEST(SyncMessageTest, AFailureLeadsWithItsCauseAndWhereToMendIt) {
    RadicaleServer server;
    const QUrl cal = server.makeCalendar();
    struct Case {
        const char* name;
        QUrl collection;
        QString password;
        const char* first;  // the message's first line begins with it
        const char* mend;
    };
    const Case cases[] = {
        {"wrong password", cal, QStringLiteral("wrong"),
         "変更の一覧を取得できませんでした: ユーザー名またはパスワードが正しくありません。",
         "「同期の設定」で、ユーザー名とパスワードを確かめてください。"},
        {"no such calendar", server.calendarUrl(QStringLiteral("none")), server.password(),
         "変更の一覧を取得できませんでした: カレンダーが見つかりません",
         "「同期の設定」でカレンダーのアドレスを確かめてください。"},
    };
    for (const Case& c : cases) {
        testing_support::Env env;
        env.openDatabase(env.makeDatabase());
        testing_support::addPlainCalendar(*env.m.db, QStringLiteral("20240101"),
                                          QStringLiteral("20240131"));
        testing_support::addAppointment(*env.m.db, {"20240109", "0900", "1000", "会議", " ", "1"});
        Options o;
        o.zoneId = QStringLiteral("Asia/Tokyo");
        o.timeoutMs = 5000;
        const Result r = interop::caldav::synchronise(
            *env.m.db, Account{c.collection, server.user(), c.password}, o);
        ASSERT_FALSE(r.ok) << c.name;
        const QStringList lines = r.message.split(QLatin1Char('\n'));
        EXPECT_TRUE(lines[0].startsWith(QString::fromUtf8(c.first))) << r.message.toStdString();
        EXPECT_TRUE(lines[0].endsWith(QString::fromUtf8(c.mend))) << r.message.toStdString();
        // Nothing was done: there is nothing to go on with.
        EXPECT_EQ(lines.value(1), QStringLiteral("同期を中止しました。")) << c.name;
        EXPECT_FALSE(r.message.contains(QStringLiteral("次回"))) << r.message.toStdString();
    }
}

}  // namespace
