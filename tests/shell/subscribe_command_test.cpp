// kromo --subscribe, --unsubscribe and --sync with subscriptions, the real program against our
// publishing server: what it prints, how it exits, and the rows it leaves in the database.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <algorithm>

#include "ics_server.h"
#include "store/database.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using testing_support::Env;
using testing_support::Row;

struct Outcome {
    int code;
    QString out, err;
};

QByteArray calendar(const QByteArray& summaries) {
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//team//EN\r\n";
    int day = 10;
    for (const QByteArray& s : summaries.split(','))
        text += "BEGIN:VEVENT\r\nUID:" + s.toHex() + "@team\r\nDTSTAMP:20240101T000000Z\r\n" +
                "DTSTART;VALUE=DATE:202406" + QByteArray::number(day) +
                "\r\nDTEND;VALUE=DATE:202406" + QByteArray::number(day + 1) + "\r\nSUMMARY:" + s +
                "\r\nEND:VEVENT\r\n",
            ++day;
    return text + "END:VCALENDAR\r\n";
}

class SubscribeCommandTest : public ::testing::Test {
  protected:
    Env env;
    QString dbPath;
    testing_support::IcsServer server;

    void SetUp() override {
        const QString built = QStringLiteral(KROMO_PROGRAM_DIR);
        for (const char* f : {"kromo", "p.gif"})
            ASSERT_TRUE(QFile::copy(built + '/' + f, env.file(QString::fromLatin1(f))));
        dbPath = env.makeDatabase();
        env.writeIni({QStringLiteral("[path]"), dbPath, QString()});
        auto db = store::Database::openWithoutJetConversion(dbPath, store::password());
        testing_support::addPlainCalendar(*db, QStringLiteral("20240101"),
                                          QStringLiteral("20241231"));
        testing_support::addAppointment(*db, {"20240610", "0900", "1000", "自分の予定", " ", "1"});
    }

    // Runs the program, in the zone `tz` when one is given.
    Outcome run(const QStringList& args, const QString& tz = {}) {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (!tz.isEmpty()) e.insert(QStringLiteral("TZ"), tz);
        p.setProcessEnvironment(e);
        p.start(env.file(QStringLiteral("kromo")), args);
        if (!p.waitForFinished(60000)) return {-1, {}, {}};
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    // Titles and colours of the rows, sorted.
    QStringList rows() {
        auto db = store::Database::openWithoutJetConversion(dbPath, store::password());
        QStringList out;
        for (const Row& r : testing_support::rows(*db)) out << r.title + QLatin1Char('/') + r.flag;
        out.sort();
        return out;
    }
};

TEST_F(SubscribeCommandTest, SubscribesRefreshesAtEverySyncAndUnsubscribes) {
    server.publish(QStringLiteral("team.ics"), calendar("創立記念日,棚卸し"));
    const QString url = server.url(QStringLiteral("team.ics")).toString();

    const Outcome sub =
        run({QStringLiteral("--subscribe"), url, QStringLiteral("--color"), QStringLiteral("3")});
    ASSERT_EQ(sub.code, 0) << sub.err.toStdString();
    EXPECT_TRUE(sub.out.contains(QStringLiteral("購読しました（予定 2 件）")))
        << sub.out.toStdString();
    EXPECT_EQ(rows(), QStringList({QStringLiteral("創立記念日/3"), QStringLiteral("棚卸し/3"),
                                   QStringLiteral("自分の予定/1")}));

    // No server registered: --sync reads the subscription alone, and the file has not changed.
    const Outcome same = run({QStringLiteral("--sync")});
    ASSERT_EQ(same.code, 0) << same.err.toStdString();
    EXPECT_TRUE(same.out.contains(QStringLiteral("変更はありません"))) << same.out.toStdString();
    const QJsonObject asked = server.log().back();
    EXPECT_FALSE(asked.value(QLatin1String("if_none_match")).toString().isEmpty());
    EXPECT_EQ(asked.value(QLatin1String("status")).toInt(), 304);

    server.publish(QStringLiteral("team.ics"), calendar("創立記念日,決算説明会"));
    const Outcome changed = run({QStringLiteral("--sync")});
    ASSERT_EQ(changed.code, 0) << changed.err.toStdString();
    EXPECT_EQ(rows(), QStringList({QStringLiteral("創立記念日/3"), QStringLiteral("決算説明会/3"),
                                   QStringLiteral("自分の予定/1")}));

    // A file that fails: --sync says why and exits 1, the rows stay.
    server.publish(QStringLiteral("team.ics"), "<html>503</html>");
    const Outcome broken = run({QStringLiteral("--sync")});
    EXPECT_EQ(broken.code, 1);
    EXPECT_TRUE(broken.err.contains(QStringLiteral("更新できませんでした")))
        << broken.err.toStdString();
    EXPECT_EQ(rows().size(), 3);

    const Outcome gone = run({QStringLiteral("--unsubscribe"), url});
    ASSERT_EQ(gone.code, 0) << gone.err.toStdString();
    EXPECT_EQ(rows(), QStringList({QStringLiteral("自分の予定/1")}));
    const Outcome again = run({QStringLiteral("--unsubscribe"), url});
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("購読していません"))) << again.err.toStdString();
}

TEST_F(SubscribeCommandTest, AnAddressHoldingPercentSignsIsPrintedAsItIs) {
    // An escaped slash reads "%2F": substituted into a message in several steps, its "%2" would
    // take the place of the count that follows.
    const QString name = QStringLiteral("f%2Fteam%2F1.ics");
    server.publish(name, calendar("創立記念日"));
    QString url = server.url(QStringLiteral("x")).toString();
    url.chop(1);
    url += QStringLiteral("redir/") + name;

    const Outcome sub =
        run({QStringLiteral("--subscribe"), url, QStringLiteral("--color"), QStringLiteral("2")});
    ASSERT_EQ(sub.code, 0) << sub.err.toStdString();
    EXPECT_TRUE(sub.out.startsWith(url + QStringLiteral(" を購読しました（予定 1 件）。")))
        << sub.out.toStdString();

    server.publish(name, calendar("創立記念日,棚卸し"));
    const Outcome changed = run({QStringLiteral("--sync")});
    ASSERT_EQ(changed.code, 0) << changed.err.toStdString();
    EXPECT_TRUE(
        changed.out.contains(url + QStringLiteral(": 1 件の予定を追加し、0 件を削除しました。")))
        << changed.out.toStdString();
}

// A file with an event nested 350,000 levels deep: the program subscribes to the rest and
// names that event, instead of crashing in libical.
TEST_F(SubscribeCommandTest, AnEventNestedTooDeepIsSkippedAndNamed) {
    QByteArray text = calendar("創立記念日");
    QByteArray deep =
        "BEGIN:VEVENT\r\nUID:deep@team\r\nDTSTAMP:20240101T000000Z\r\n"
        "DTSTART;VALUE=DATE:20240620\r\nSUMMARY:深い\r\n";
    for (int i = 0; i < 350000; ++i) deep += "BEGIN:X\r\n";
    for (int i = 0; i < 350000; ++i) deep += "END:X\r\n";
    text.insert(text.indexOf("END:VCALENDAR"), deep + "END:VEVENT\r\n");
    server.publish(QStringLiteral("team.ics"), text);
    const Outcome sub =
        run({QStringLiteral("--subscribe"), server.url(QStringLiteral("team.ics")).toString(),
             QStringLiteral("--color"), QStringLiteral("2")});
    EXPECT_EQ(sub.code, 0) << sub.err.toStdString();
    EXPECT_TRUE((sub.out + sub.err).contains(QStringLiteral("「深い」入れ子が深すぎます")))
        << sub.out.toStdString() << sub.err.toStdString();
    EXPECT_EQ(rows(),
              QStringList({QStringLiteral("創立記念日/2"), QStringLiteral("自分の予定/1")}));
    // Every later refresh reads it the same way.
    const Outcome again = run({QStringLiteral("--sync")});
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_EQ(rows().size(), 2);
}

TEST_F(SubscribeCommandTest, WrongUsesAndFilesThatCannotBeSubscribed) {
    server.publish(QStringLiteral("team.ics"), calendar("創立記念日"));
    const QString url = server.url(QStringLiteral("team.ics")).toString();
    server.publish(QStringLiteral("latin1.ics"), calendar("Caf\xe9"));
    const struct {
        const char* name;
        QStringList args;
        int code;
        const char* err;
    } cases[] = {
        {"no colour", {QStringLiteral("--subscribe"), url}, 2, "--color"},
        {"a colour the editor has not",
         {QStringLiteral("--subscribe"), url, QStringLiteral("--color"), QStringLiteral("5")},
         2,
         "1 から 4"},
        {"no address",
         {QStringLiteral("--subscribe"), QStringLiteral("--color"), QStringLiteral("1")},
         2,
         "アドレスを一つ"},
        {"a missing file",
         {QStringLiteral("--subscribe"), server.url(QStringLiteral("none.ics")).toString(),
          QStringLiteral("--color"), QStringLiteral("1")},
         1,
         "HTTP 404"},
        {"plain http elsewhere",
         {QStringLiteral("--subscribe"), QStringLiteral("http://192.0.2.1/team.ics"),
          QStringLiteral("--color"), QStringLiteral("1")},
         1,
         "https://"},
        {"bytes that are no UTF-8",
         {QStringLiteral("--subscribe"), server.url(QStringLiteral("latin1.ics")).toString(),
          QStringLiteral("--color"), QStringLiteral("1")},
         1,
         "UTF-8"},
    };
    for (const auto& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.err)))
            << c.name << ": " << r.err.toStdString();
        EXPECT_EQ(rows(), QStringList{QStringLiteral("自分の予定/1")}) << c.name;
    }
    const Outcome help = run({QStringLiteral("--help")});
    EXPECT_TRUE(help.out.contains(QStringLiteral("kromo --subscribe URL --color N")));
    EXPECT_TRUE(help.out.contains(QStringLiteral("kromo --unsubscribe URL")));
}

// The rows stand at the wall times of the zone the program runs in.
TEST_F(SubscribeCommandTest, TheRowsStandInTheUsersZone) {
    server.publish(QStringLiteral("deadline.ics"),
                   "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//team//EN\r\nBEGIN:VEVENT\r\n"
                   "UID:d1@team\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:20240610T030000Z\r\n"
                   "DTEND:20240610T040000Z\r\nSUMMARY:締切\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const QString url = server.url(QStringLiteral("deadline.ics")).toString();
    const struct {
        const char* zone;
        Row row;
    } cases[] = {
        {"Asia/Tokyo", {"20240610", "1200", "1300", "締切", " ", "4"}},
        {"UTC", {"20240610", "0300", "0400", "締切", " ", "4"}},
        {"America/New_York", {"20240609", "2300", "2400", "締切", " ", "4"}},
    };
    for (const auto& c : cases) {
        const QString zone = QString::fromLatin1(c.zone);
        const Outcome r = run(
            {QStringLiteral("--subscribe"), url, QStringLiteral("--color"), QStringLiteral("4")},
            zone);
        ASSERT_EQ(r.code, 0) << c.zone << ": " << r.err.toStdString();
        auto db = store::Database::openWithoutJetConversion(dbPath, store::password());
        std::vector<Row> subscribed;
        for (const Row& row : testing_support::rows(*db))
            if (row.flag == QStringLiteral("4")) subscribed.push_back(row);
        EXPECT_EQ(subscribed, std::vector<Row>{c.row}) << c.zone;
        db.reset();
        ASSERT_EQ(run({QStringLiteral("--unsubscribe"), url}, zone).code, 0) << c.zone;
    }
}

}  // namespace
