// Subscriptions to published calendars, against our publishing server on 127.0.0.1: the rows
// follow the file, an unchanged file is not sent again, a file that cannot be used leaves the
// rows as they were, and nothing of a subscription is ever sent to a calendar server.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonObject>
#include <algorithm>
#include <functional>

#include "ics_server.h"
#include "interop/caldav_sync.h"
#include "interop/ical_reader.h"
#include "interop/subscription.h"
#include "interop/sync_state.h"
#include "radicale_server.h"
#include "store/appointment_days.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

namespace sub = interop::subscription;

// The subscriptions of `db`, none when they cannot be read (which fails the test).
std::vector<sub::Subscription> subscriptionsOf(store::Database& db) {
    const common::Result<std::vector<sub::Subscription>> listed = sub::list(db);
    EXPECT_TRUE(listed) << listed.status().message().toStdString();
    return listed.value_or({});
}
using testing_support::Env;
using testing_support::IcsServer;
using testing_support::Row;
using testing_support::StoredRow;

const QByteArray kTokyo =
    "BEGIN:VTIMEZONE\r\nTZID:Asia/Tokyo\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
    "TZOFFSETFROM:+0900\r\nTZOFFSETTO:+0900\r\nTZNAME:JST\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

QByteArray calendar(const QByteArray& events) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//team//EN\r\n" + kTokyo + events +
           "END:VCALENDAR\r\n";
}

const QByteArray kMeeting =
    "BEGIN:VEVENT\r\nUID:m1@team\r\nDTSTAMP:20240101T000000Z\r\n"
    "DTSTART;TZID=Asia/Tokyo:20240520T100000\r\nDTEND;TZID=Asia/Tokyo:20240520T110000\r\n"
    "SUMMARY:全体会議\r\nEND:VEVENT\r\n";
const QByteArray kHoliday =
    "BEGIN:VEVENT\r\nUID:h1@team\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;VALUE=DATE:20240603\r\n"
    "DTEND;VALUE=DATE:20240604\r\nSUMMARY:創立記念日\r\nEND:VEVENT\r\n";
const QByteArray kDeadline =
    "BEGIN:VEVENT\r\nUID:d1@team\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:20240610T030000Z\r\n"
    "DTEND:20240610T040000Z\r\nSUMMARY:締切\r\nEND:VEVENT\r\n";

Row row(const char* date, const char* start, const char* end, const char* title) {
    return {QString::fromLatin1(date), QString::fromLatin1(start), QString::fromLatin1(end),
            QString::fromUtf8(title),  QStringLiteral(" "),        QStringLiteral("2")};
}

std::vector<Row> sorted(std::vector<Row> r) {
    std::sort(r.begin(), r.end(), [](const Row& a, const Row& b) {
        return std::tie(a.date, a.start, a.title) < std::tie(b.date, b.start, b.title);
    });
    return r;
}

// A schedule book of its own, its calendar prepared for 2024.
struct Book {
    Env env;
    Book() {
        env.openDatabase(env.makeDatabase());
        testing_support::addPlainCalendar(db(), QStringLiteral("20240101"),
                                          QStringLiteral("20241231"));
    }
    store::Database& db() { return *env.m.db; }
};

struct Zone {
    const char* id;
    Row meeting, deadline;  // where 10:00 in Tokyo and 03:00 UTC fall in this zone
};
const Zone kZones[] = {
    {"Asia/Tokyo", row("20240520", "1000", "1100", "全体会議"),
     row("20240610", "1200", "1300", "締切")},
    {"UTC", row("20240520", "0100", "0200", "全体会議"), row("20240610", "0300", "0400", "締切")},
    {"America/New_York", row("20240519", "2100", "2200", "全体会議"),
     row("20240609", "2300", "2400", "締切")},
};

sub::Options optionsFor(const char* zone) {
    sub::Options o;
    o.zoneId = QString::fromLatin1(zone);
    o.today = QDate(2024, 5, 1);
    o.timeoutMs = testing_support::timeLimitMs(10000);
    return o;
}

TEST(Subscription, RowsFollowThePublishedFileAndAnUnchangedFileIsNotSentAgain) {
    for (const Zone& z : kZones) {
        SCOPED_TRACE(z.id);
        Book book;
        IcsServer server;
        const sub::Options o = optionsFor(z.id);
        const qint64 own = testing_support::addAppointment(
            book.db(), row("20240520", "0900", "0930", "自分の予定"));
        server.publish(QStringLiteral("team.ics"), calendar(kMeeting + kHoliday));

        const sub::Outcome first = sub::subscribe(
            book.db(), server.url(QStringLiteral("team.ics")).toString(), QStringLiteral("2"), o);
        ASSERT_TRUE(first.ok()) << first.status.message().toStdString();
        EXPECT_EQ(first.added, 2);
        const Row holiday = row("20240603", "0000", "2400", "創立記念日");
        const Row mine = row("20240520", "0900", "0930", "自分の予定");
        EXPECT_EQ(sorted(testing_support::rows(book.db())), sorted({z.meeting, holiday, mine}));
        const std::vector<sub::Subscription> listed = subscriptionsOf(book.db());
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].color, QStringLiteral("2"));
        EXPECT_EQ(listed[0].rows, 2);
        ASSERT_FALSE(listed[0].etag.isEmpty());
        // The subscribed rows are read-only here, the book's own row is not.
        for (const StoredRow& r : testing_support::storedRows(book.db()))
            EXPECT_EQ(interop::caldav::readOnlyReason(book.db(), r.id),
                      r.id == own ? interop::caldav::ReadOnly::No
                                  : interop::caldav::ReadOnly::Subscription)
                << r.row;

        // Unchanged: the server is asked with the ETag, answers 304, the rows stay as they are.
        const std::vector<StoredRow> before = testing_support::storedRows(book.db());
        sub::RunResult same = sub::refreshAll(book.db(), o);
        ASSERT_EQ(same.outcomes.size(), 1u);
        EXPECT_TRUE(same.ok()) << same.message.toStdString();
        EXPECT_TRUE(same.outcomes[0].notModified);
        EXPECT_FALSE(same.changed);
        const QJsonObject asked = server.log().back();
        EXPECT_EQ(asked.value(QLatin1String("if_none_match")).toString().toLatin1(),
                  listed[0].etag);
        EXPECT_FALSE(asked.value(QLatin1String("if_modified_since")).toString().isEmpty());
        EXPECT_EQ(asked.value(QLatin1String("status")).toInt(), 304);
        EXPECT_EQ(testing_support::storedRows(book.db()), before);

        // Changed: the event gone from the file goes from the book, the new one comes, the one
        // that stayed keeps its row.
        server.publish(QStringLiteral("team.ics"), calendar(kMeeting + kDeadline));
        const sub::RunResult changed = sub::refreshAll(book.db(), o);
        EXPECT_TRUE(changed.ok()) << changed.message.toStdString();
        EXPECT_TRUE(changed.changed);
        EXPECT_EQ(server.log().back().value(QLatin1String("status")).toInt(), 200);
        EXPECT_EQ(sorted(testing_support::rows(book.db())), sorted({z.meeting, z.deadline, mine}));
        const auto meetingId = [&] {
            for (const StoredRow& r : testing_support::storedRows(book.db()))
                if (r.row == z.meeting) return r.id;
            return qint64{-1};
        };
        qint64 meetingBefore = -1;
        for (const StoredRow& r : before)
            if (r.row == z.meeting) meetingBefore = r.id;
        EXPECT_EQ(meetingId(), meetingBefore);

        // A file that is no calendar any more: the rows stay, and the reason is told once.
        const std::vector<StoredRow> good = testing_support::storedRows(book.db());
        server.publish(QStringLiteral("team.ics"), "<html>メンテナンス中</html>");
        const sub::RunResult broken = sub::refreshAll(book.db(), o);
        EXPECT_FALSE(broken.ok());
        EXPECT_FALSE(broken.changed);
        EXPECT_EQ(broken.newFailures.size(), 1);
        EXPECT_TRUE(broken.message.contains(QStringLiteral("更新できませんでした")))
            << broken.message.toStdString();
        EXPECT_EQ(testing_support::storedRows(book.db()), good);
        EXPECT_FALSE(subscriptionsOf(book.db())[0].failure.isEmpty());
        const sub::RunResult again = sub::refreshAll(book.db(), o);
        EXPECT_FALSE(again.ok());
        EXPECT_TRUE(again.newFailures.isEmpty());

        // Unsubscribed: its rows go, the book's own row stays.
        EXPECT_EQ(sub::unsubscribe(book.db(), server.url(QStringLiteral("team.ics")).toString())
                      .optional(),
                  std::optional<bool>(true));
        EXPECT_EQ(testing_support::rows(book.db()), std::vector<Row>{mine});
        EXPECT_TRUE(subscriptionsOf(book.db()).empty());
        EXPECT_EQ(sub::unsubscribe(book.db(), server.url(QStringLiteral("team.ics")).toString())
                      .optional(),
                  std::optional<bool>(false));
    }
}

// A database that refuses a write is a failure returned in the words the user reads, with every
// row as it was; nothing is raised past the entry points.
TEST(Subscription, ARefusedWriteIsToldAndChangesNothing) {
    Book book;
    IcsServer server;
    const sub::Options o = optionsFor("Asia/Tokyo");
    server.publish(QStringLiteral("team.ics"), calendar(kMeeting));
    const QString team = server.url(QStringLiteral("team.ics")).toString();
    ASSERT_TRUE(sub::subscribe(book.db(), team, QStringLiteral("2"), o).ok());
    const std::vector<Row> before = testing_support::rows(book.db());
    book.db().execute(QStringLiteral("PRAGMA query_only = 1;"));

    server.publish(QStringLiteral("more.ics"), calendar(kHoliday));
    const sub::Outcome added = sub::subscribe(
        book.db(), server.url(QStringLiteral("more.ics")).toString(), QStringLiteral("3"), o);
    EXPECT_EQ(added.status.kind(), common::Status::Kind::Database);
    EXPECT_EQ(added.status.message(), sub::kNotWritten);

    const common::Result<bool> removed = sub::unsubscribe(book.db(), team);
    EXPECT_EQ(removed.status().kind(), common::Status::Kind::Database);
    EXPECT_EQ(removed.status().message(), sub::kNotWritten);

    server.publish(QStringLiteral("team.ics"), calendar(kMeeting + kHoliday));
    const sub::Outcome refreshed = sub::refresh(book.db(), subscriptionsOf(book.db()).front(), o);
    EXPECT_EQ(refreshed.url, QUrl(team));
    EXPECT_EQ(refreshed.status.kind(), common::Status::Kind::Database);
    EXPECT_EQ(refreshed.status.message(), sub::kNotWritten);

    book.db().execute(QStringLiteral("PRAGMA query_only = 0;"));
    EXPECT_EQ(testing_support::rows(book.db()), before);
    EXPECT_EQ(subscriptionsOf(book.db()).size(), 1u);
}

TEST(Subscription, AnotherColourRecoloursTheRowsOfTheSameAddress) {
    Book book;
    IcsServer server;
    const sub::Options o = optionsFor("Asia/Tokyo");
    server.publish(QStringLiteral("team.ics"), calendar(kMeeting));
    const QString url = server.url(QStringLiteral("team.ics")).toString();
    ASSERT_TRUE(sub::subscribe(book.db(), url, QStringLiteral("2"), o).ok());
    ASSERT_TRUE(sub::subscribe(book.db(), url, QStringLiteral("4"), o).ok());
    Row meeting = row("20240520", "1000", "1100", "全体会議");
    meeting.flag = QStringLiteral("4");
    EXPECT_EQ(testing_support::rows(book.db()), std::vector<Row>{meeting});
    EXPECT_EQ(subscriptionsOf(book.db()).size(), 1u);
}

// An event over several days of a subscribed file is one appointment here; a whole day
// repeated daily is a day each, and stays so when the file changes around it.
TEST(Subscription, AnEventOverSeveralDaysIsOneAppointmentAndARepeatedDayIsADayEach) {
    const QByteArray trip =
        "BEGIN:VEVENT\r\nUID:t1@team\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:20240605T150000\r\n"
        "DTEND:20240607T120000\r\nSUMMARY:出張\r\nEND:VEVENT\r\n";
    const QByteArray leave =
        "BEGIN:VEVENT\r\nUID:l1@team\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;VALUE=DATE:20240610\r\n"
        "DTEND;VALUE=DATE:20240611\r\nRRULE:FREQ=DAILY;COUNT=3\r\nSUMMARY:休暇\r\nEND:VEVENT\r\n";
    for (const Zone& z : kZones) {
        SCOPED_TRACE(z.id);
        Book book;
        IcsServer server;
        const sub::Options o = optionsFor(z.id);
        server.publish(QStringLiteral("team.ics"), calendar(trip + leave));
        ASSERT_TRUE(sub::subscribe(book.db(), server.url(QStringLiteral("team.ics")).toString(),
                                   QStringLiteral("2"), o)
                        .ok());
        const auto days = [&] {
            std::vector<std::size_t> out;
            for (const store::Appointment& a :
                 store::appointmentsOf(book.db(), store::allRows(book.db())))
                out.push_back(a.days.size());
            return out;
        };
        // By day: the trip's three days, then the three repeated days.
        EXPECT_EQ(days(), (std::vector<std::size_t>{3, 1, 1, 1}));
        server.publish(QStringLiteral("team.ics"), calendar(trip + leave + kMeeting));
        ASSERT_TRUE(sub::refreshAll(book.db(), o).ok());
        // The meeting of May comes first; the trip's rows stayed and are still one appointment.
        EXPECT_EQ(days(), (std::vector<std::size_t>{1, 3, 1, 1, 1}));
    }
}

TEST(Subscription, AFileThatCannotBeUsedIsNotSubscribed) {
    IcsServer server;
    QByteArray daily =
        "BEGIN:VEVENT\r\nUID:x@team\r\nDTSTAMP:20240101T000000Z\r\n"
        "DTSTART:20240501T000000Z\r\nDTEND:20240501T010000Z\r\n"
        "RRULE:FREQ=DAILY;COUNT=10\r\nSUMMARY:毎日\r\nEND:VEVENT\r\n";
    server.publish(QStringLiteral("daily.ics"), calendar(daily));
    server.publish(QStringLiteral("page.ics"), "<html>not here</html>");
    server.publish(QStringLiteral("big.ics"), calendar(QByteArray(8192, 'x')));
    server.publish(QStringLiteral("startless.ics"),
                   calendar("BEGIN:VEVENT\r\nUID:s@team\r\nDTSTAMP:20240101T000000Z\r\n"
                            "SUMMARY:開始なし\r\nEND:VEVENT\r\n"));
    const struct {
        const char* name;
        QString address;
        int cap;
        qint64 maxBytes;
        const char* reason;  // a part of what the user reads
        int timeoutMs = 10000;
    } cases[] = {
        {"no end within the deadline", server.url(QStringLiteral("slow")).toString(),
         interop::kImportCap, sub::kMaxFileBytes, "時間内に応答しませんでした", 1500},
        {"no calendar", server.url(QStringLiteral("page.ics")).toString(), interop::kImportCap,
         sub::kMaxFileBytes, "読めません"},
        {"no event that can be read", server.url(QStringLiteral("startless.ics")).toString(),
         interop::kImportCap, sub::kMaxFileBytes, "読める予定がありません"},
        {"missing", server.url(QStringLiteral("none.ics")).toString(), interop::kImportCap,
         sub::kMaxFileBytes, "HTTP 404"},
        {"over the size cap", server.url(QStringLiteral("big.ics")).toString(), interop::kImportCap,
         4096, "大きすぎます"},
        {"over the row cap", server.url(QStringLiteral("daily.ics")).toString(), 5,
         sub::kMaxFileBytes, "5 件を超える"},
        {"redirected to plain http elsewhere", server.url(QStringLiteral("away")).toString(),
         interop::kImportCap, sub::kMaxFileBytes, "転送"},
        {"plain http elsewhere", QStringLiteral("http://192.0.2.1/team.ics"), interop::kImportCap,
         sub::kMaxFileBytes, "https://"},
        {"a password in the address", QStringLiteral("webcal://u:pw@example.jp/team.ics"),
         interop::kImportCap, sub::kMaxFileBytes, "パスワード"},
        {"no colour of the editor", server.url(QStringLiteral("daily.ics")).toString(),
         interop::kImportCap, sub::kMaxFileBytes, "色は"},
    };
    for (const auto& c : cases) {
        Book book;
        sub::Options o = optionsFor("Asia/Tokyo");
        o.cap = c.cap;
        o.maxBytes = c.maxBytes;
        o.timeoutMs = testing_support::timeLimitMs(c.timeoutMs);
        QElapsedTimer took;
        took.start();
        const QString color = QString::fromUtf8(c.reason) == QStringLiteral("色は")
                                  ? QStringLiteral("5")
                                  : QStringLiteral("1");
        const sub::Outcome out = sub::subscribe(book.db(), c.address, color, o);
        EXPECT_FALSE(out.ok()) << c.name;
        // Each ends by its deadline; the slow address sends without end, so a subscription that
        // did not keep it would be past it by far more than a loaded machine's delay.
        EXPECT_LT(took.elapsed(), o.timeoutMs + testing_support::kHeldRequestLimitMs) << c.name;
        EXPECT_TRUE(out.status.message().contains(QString::fromUtf8(c.reason)))
            << c.name << ": " << out.status.message().toStdString();
        EXPECT_TRUE(subscriptionsOf(book.db()).empty()) << c.name;
        EXPECT_TRUE(testing_support::rows(book.db()).empty()) << c.name;
    }
    // Nothing was asked of a host other than ours.
    for (const QJsonObject& r : server.log())
        EXPECT_NE(r.value(QLatin1String("path")).toString(), QStringLiteral("/team.ics"));
}

QByteArray repeated(int n, const std::function<QByteArray(int)>& part) {
    QByteArray out;
    for (int i = 0; i < n; ++i) out += part(i);
    return out;
}

// A daily event from 1 May with a DESCRIPTION of `size` bytes, folded as calendars fold it.
QByteArray dailyWithText(const QByteArray& title, qsizetype size) {
    QByteArray text = "DESCRIPTION:";
    for (qsizetype i = 0; i < size; i += 64) text += QByteArray(64, 'a') + "\r\n ";
    text.chop(1);
    return "BEGIN:VEVENT\r\nUID:" + title.toHex() +
           "@team\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:20240501T000000Z\r\n"
           "DTEND:20240501T010000Z\r\nRRULE:FREQ=DAILY\r\nSUMMARY:" +
           title + "\r\n" + text + "END:VEVENT\r\n";
}

qint64 fileBytes(const QString& path) {
    return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
}

// A subscribed file is read within the bounds of an import: each hostile file beside a plain
// meeting leaves the meeting's row and names what it skipped, and a file without events keeps
// the rows it had.
TEST(Subscription, AHostileFileIsReadWithinTheBoundsOfAnImport) {
    IcsServer server;
    const QString address = server.url(QStringLiteral("team.ics")).toString();
    const QByteArray deep =
        "BEGIN:VEVENT\r\nUID:deep@team\r\nDTSTAMP:20240101T000000Z\r\n"
        "DTSTART:20240511T000000Z\r\nSUMMARY:深い\r\n" +
        repeated(350000, [](int) { return QByteArray("BEGIN:X\r\n"); }) +
        repeated(350000, [](int) { return QByteArray("END:X\r\n"); }) + "END:VEVENT\r\n";
    const QByteArray rules = repeated(8000, [](int i) {
        return "BEGIN:VEVENT\r\nUID:s" + QByteArray::number(i) +
               "@team\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:19000101T090000Z\r\n"
               "DTEND:19000101T100000Z\r\nRRULE:FREQ=SECONDLY;BYHOUR=9;BYMINUTE=0;BYSECOND=0\r\n"
               "SUMMARY:毎秒\r\nEND:VEVENT\r\n";
    });
    const QByteArray todo =
        "BEGIN:VTODO\r\nUID:t@team\r\nDTSTAMP:20240101T000000Z\r\n"
        "SUMMARY:宿題\r\nEND:VTODO\r\n";
    const int daysFromMay = 245;  // 1 May to 31 December 2024
    const struct {
        const char* name;
        QByteArray file;
        bool ok;
        int rows;             // of the subscription after the refresh
        const char* says;     // in the outcome's failure, or its note after a success
        qint64 maxFileBytes;  // of data.mdb after the refresh, when set
    } cases[] = {
        {"an empty calendar", calendar({}), false, 2, "ファイルに予定がありません", 0},
        {"only a to-do", calendar(todo), false, 2, "ファイルに予定がありません", 0},
        {"an event nested 350,000 levels deep", calendar(kMeeting + deep), true, 1,
         "「深い」入れ子が深すぎます", 0},
        {"8,000 rules that make nothing for a century", calendar(kMeeting + rules), true, 1,
         "8000 件は読めませんでした: 「毎秒」繰り返しの計算が多すぎます", 0},
        {"a daily event with 1 MiB of remarks", calendar(kMeeting + dailyWithText("長文", 1 << 20)),
         true, 1, "「長文」行が長すぎます", 8 << 20},
        // Within the line's bound, the remarks are cut on each of its days.
        {"a daily event with 200 KiB of remarks",
         calendar(kMeeting + dailyWithText("長め", 200 << 10)), true, 1 + daysFromMay, "", 8 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Book book;
        const sub::Options o = optionsFor("UTC");
        server.publish(QStringLiteral("team.ics"), calendar(kMeeting + kHoliday));
        ASSERT_TRUE(sub::subscribe(book.db(), address, QStringLiteral("2"), o).ok());
        server.publish(QStringLiteral("team.ics"), c.file);
        const sub::Outcome out = sub::refresh(book.db(), subscriptionsOf(book.db()).front(), o);
        // A failure says why; a success names the events it could not read.
        const QString said = out.ok() ? out.note : out.status.message();
        EXPECT_EQ(out.ok(), c.ok) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.says))) << said.toStdString();
        const std::vector<Row> rows = testing_support::rows(book.db());
        EXPECT_EQ(static_cast<int>(rows.size()), c.rows);
        EXPECT_EQ(subscriptionsOf(book.db()).front().rows, c.rows);
        if (c.maxFileBytes > 0) {
            EXPECT_LT(fileBytes(book.db().path()), c.maxFileBytes);
        }
        qsizetype remarks = 0;
        for (const Row& r : rows) {
            remarks += r.remarks.size();
            if (r.title == QStringLiteral("長め")) {
                EXPECT_TRUE(r.remarks.endsWith(interop::kCutRemarksMark));
                EXPECT_TRUE(r.remarks.startsWith(QStringLiteral("aaaa")));
            }
        }
        EXPECT_LE(remarks, interop::kMaxEventRemarks + c.rows);
    }
}

TEST(Subscription, ARedirectOnTheSameTermsIsFollowed) {
    Book book;
    IcsServer server;
    server.publish(QStringLiteral("team.ics"), calendar(kMeeting));
    const sub::Outcome out =
        sub::subscribe(book.db(), server.url(QStringLiteral("moved")).toString(),
                       QStringLiteral("2"), optionsFor("Asia/Tokyo"));
    ASSERT_TRUE(out.ok()) << out.status.message().toStdString();
    EXPECT_EQ(testing_support::rows(book.db()),
              std::vector<Row>{row("20240520", "1000", "1100", "全体会議")});
}

TEST(Subscription, TheAddressFetchedForWhatTheUserTyped) {
    const struct {
        const char* typed;
        const char* fetched;  // empty: refused
    } cases[] = {
        {"webcal://calendar.example.jp/team.ics", "https://calendar.example.jp/team.ics"},
        {"webcals://calendar.example.jp/team.ics", "https://calendar.example.jp/team.ics"},
        {"WEBCAL://calendar.example.jp/a/../team.ics#x", "https://calendar.example.jp/team.ics"},
        {"https://calendar.example.jp/team.ics", "https://calendar.example.jp/team.ics"},
        {"http://127.0.0.1:8080/team.ics", "http://127.0.0.1:8080/team.ics"},
        {"http://calendar.example.jp/team.ics", ""},
        {"ftp://calendar.example.jp/team.ics", ""},
        {"file:///etc/passwd", ""},
        {"team.ics", ""},
        {"https://user:secret@calendar.example.jp/team.ics", ""},
    };
    for (const auto& c : cases) {
        const common::Result<QUrl> url = sub::fetchAddress(QString::fromLatin1(c.typed));
        EXPECT_EQ(url ? url->toString() : QString(), QString::fromLatin1(c.fetched)) << c.typed;
        // A refusal always tells the user why.
        EXPECT_EQ(url.status().message().isEmpty(), url.isOk()) << c.typed;
    }
}

// A synchronisation sends the book's own appointments, never those of a subscription, and
// leaves them where they are.
TEST(Subscription, ASynchronisationNeverSendsTheRowsOfASubscription) {
    Book book;
    IcsServer server;
    testing_support::RadicaleServer radicale;
    const QUrl cal = radicale.makeCalendar();
    server.publish(QStringLiteral("team.ics"), calendar(kMeeting + kHoliday));
    ASSERT_TRUE(sub::subscribe(book.db(), server.url(QStringLiteral("team.ics")).toString(),
                               QStringLiteral("2"), optionsFor("Asia/Tokyo"))
                    .ok());
    testing_support::addAppointment(book.db(), row("20240521", "0900", "0930", "自分の予定"));
    interop::caldav::Options o;
    o.zoneId = QStringLiteral("Asia/Tokyo");
    o.timeoutMs = 5000;
    const interop::caldav::Result r =
        interop::caldav::synchronise(book.db(), {cal, radicale.user(), radicale.password()}, o);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(r.sent, 1);
    EXPECT_EQ(testing_support::rows(book.db()).size(), 3u);
    // A second run finds nothing more to send.
    const interop::caldav::Result again =
        interop::caldav::synchronise(book.db(), {cal, radicale.user(), radicale.password()}, o);
    EXPECT_EQ(again.sent, 0);
    EXPECT_EQ(subscriptionsOf(book.db())[0].rows, 2);
}

}  // namespace
