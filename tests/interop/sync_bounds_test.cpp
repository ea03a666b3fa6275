// What a hostile or broken server cannot do to a synchronisation: answers without end or a byte
// at a time, events over their cap, ETags and hrefs no server may send (our own small server,
// which misbehaves as no real one does); more rows than a run may bring in, UIDs already taken
// and a copied database (a real Radicale). Each run ends in bounded time, says why, and touches
// nothing outside the collection.
#include <sys/prctl.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>

#include "interop/caldav_sync.h"
#include "interop/dav_client.h"
#include "interop/ical.h"
#include "interop/ical_reader.h"
#include "radicale_server.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using interop::caldav::Account;
using interop::caldav::Options;
using interop::caldav::Result;
using testing_support::addAppointment;
using testing_support::Env;
using testing_support::RadicaleServer;
using testing_support::Row;
using testing_support::rows;

// Our misbehaving server (hostile_dav.py) on 127.0.0.1 at a free port, playing one case.
class HostileServer {
  public:
    // The lambda builds the script's command line from the port that start() hands it, so the port
    // is not fixed here; collection() asks server_ for it afterwards. The log goes to this
    // object's own temporary directory, so two servers do not mix their requests.
    explicit HostileServer(const QString& which) {
        server_.start([&](int port) {
            return QStringList{QStringLiteral("python3"),    QStringLiteral(KROMO_HOSTILE_DAV),
                               QStringLiteral("--port"),     QString::number(port),
                               QStringLiteral("--case"),     which,
                               QStringLiteral("--log"),      logPath(),
                               QStringLiteral("--lifetime"), QStringLiteral("90")};
        });
    }
    QUrl collection() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/cal/").arg(server_.port()));
    }
    // Every line the server logged: one per request, one per answer it was cut off in.
    std::vector<QJsonObject> log() const {
        std::vector<QJsonObject> out;
        QFile f(logPath());
        // A log that cannot be opened reads as an empty list, which sentBeforeCut() takes as "not
        // yet" and polls again. A line that is not complete JSON parses to an empty object;
        // callers skip it because they look for a key before they use an entry.
        if (!f.open(QIODevice::ReadOnly)) return out;
        while (!f.atEnd()) out.push_back(QJsonDocument::fromJson(f.readLine()).object());
        return out;
    }
    // How many bytes of a cut-off answer went out; waits for the server to notice the cut.
    qint64 sentBeforeCut() const {
        QElapsedTimer t;
        t.start();
        // Each round reads the whole log afresh, since the script writes it from another process,
        // and then sleeps 50 ms. The first entry with "sent" ends the wait.
        while (t.elapsed() < 5000) {
            for (const QJsonObject& o : log())
                if (o.contains(QLatin1String("sent")))
                    return static_cast<qint64>(o.value(QLatin1String("sent")).toDouble());
            QThread::msleep(50);
        }
        // No cut was logged within five seconds. The value is below zero so that the caller's
        // check for more than 0 bytes fails instead of mistaking it for a small answer.
        return -1;
    }

  private:
    QString logPath() const { return dir_.filePath(QStringLiteral("requests.log")); }
    // Declared before server_, so it is destroyed after it: the directory with the log outlives
    // the object that runs the script.
    QTemporaryDir dir_;
    testing_support::LocalServer server_;
};

// A schedule book of its own, its calendar prepared for 2024.
struct Book {
    Env env;
    // Without a path the book gets a new database and a calendar for 2024. With one, the file is
    // copied into place before it is opened, and no calendar is added because the copy brings the
    // one it was made with. A failed copy throws, as the fatal assertions of GoogleTest cannot be
    // used in a constructor.
    explicit Book(const QString& copyOf = {}) {
        const QString path = env.file(QStringLiteral("data.mdb"));
        if (copyOf.isEmpty())
            env.makeDatabase();
        else if (!QFile::copy(copyOf, path))
            throw std::runtime_error("cannot copy the database");
        env.openDatabase(path);
        if (copyOf.isEmpty())
            testing_support::addPlainCalendar(db(), QStringLiteral("20240101"),
                                              QStringLiteral("20241231"));
    }
    store::Database& db() { return *env.m.db; }
    QString path() const { return env.file(QStringLiteral("data.mdb")); }
    // Options come by value, so the caller's object stays as it was and can serve a second run.
    // The zone is overwritten whatever the caller chose, to agree with the Asia/Tokyo times that
    // vevent() writes. A timeout equal to the default counts as not chosen and becomes 5000 ms.
    Result sync(const QUrl& cal, const QString& user, const QString& password, Options o = {}) {
        o.zoneId = QStringLiteral("Asia/Tokyo");
        if (o.timeoutMs == Options{}.timeoutMs) o.timeoutMs = 5000;
        return interop::caldav::synchronise(db(), Account{cal, user, password}, o);
    }
    Result sync(const RadicaleServer& s, const QUrl& cal, Options o = {}) {
        return sync(cal, s.user(), s.password(), o);
    }
};

// The day is an offset from 1 March 2024, so row(0) is 20240301 and row(5) is 20240306. vevent()
// counts from the same date and uses the same hours, which lets a test compare an appointment
// received from the server with row() of the same number. Offsets must stay within 2024, the span
// of the calendar that Book prepares.
Row row(int day, const QString& title) {
    return {QDate(2024, 3, 1).addDays(day).toString(QStringLiteral("yyyyMMdd")),
            QStringLiteral("0900"),
            QStringLiteral("1000"),
            title,
            QStringLiteral(" "),
            QStringLiteral("1")};
}

// This is a high-water mark that does not fall when memory is freed, so only the difference
// between two calls says anything: how far the peak rose in between. RUSAGE_SELF leaves out child
// processes, so the server script does not count.
qint64 peakMemoryBytes() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    // Linux gives ru_maxrss in kilobytes. Widening to 64 bits comes before the multiplication.
    return qint64{u.ru_maxrss} * 1024;
}

// Whatever the server said, every request stayed in the collection and carried only ETags as
// HTTP writes them.
void expectEveryRequestInsideTheCollection(const HostileServer& server) {
    // Between the quotes any visible ASCII character but the quote itself may stand: "1" and
    // W/"a-b" match, while a bare abc and "a b" with its blank do not.
    const QRegularExpression etag(QStringLiteral(R"(^(W/)?"[\x21\x23-\x7e]*"$)"));
    for (const QJsonObject& req : server.log()) {
        // Entries about a cut-off answer carry no method and are not requests.
        if (!req.contains(QLatin1String("method"))) continue;
        const QString path = req.value(QLatin1String("path")).toString();
        const QString method = req.value(QLatin1String("method")).toString();
        // The prefix is tested on the path as sent, the dots on the decoded one. /cal/%2e%2e/x
        // starts correctly and shows no dots until it is decoded to /cal/../x, so neither test is
        // enough alone.
        EXPECT_TRUE(path.startsWith(QLatin1String("/cal/")) &&
                    !QUrl::fromPercentEncoding(path.toUtf8()).contains(QLatin1String("..")))
            << method.toStdString() << ' ' << path.toStdString();
        const QJsonObject headers = req.value(QLatin1String("headers")).toObject();
        for (auto h = headers.begin(); h != headers.end(); ++h) {
            // Header names are compared in lower case because HTTP does not distinguish case in
            // them. A header of this name would mean that text after a line break in a server's
            // value had become a header line of its own.
            EXPECT_NE(h.key().toLower(), QLatin1String("x-injected")) << path.toStdString();
            if (h.key().toLower() == QLatin1String("if-match")) {
                EXPECT_TRUE(etag.match(h.value().toString()).hasMatch())
                    << h.value().toString().toStdString();
            }
        }
    }
}

// What is done to the appointments here between the first run and a second one. Changing or
// deleting them makes the second run write to the server, which is when the ETags and hrefs taken
// from it are used in requests.
enum class Then { Nothing, ChangeEveryRow, DeleteEveryRow };

TEST(SyncBoundsTest, AHostileServerNeitherHoldsNorFloodsARunNorReachesOutsideTheCollection) {
    const struct {
        const char* name;
        const char* serverCase;
        int timeoutMs;
        bool ok;
        int rows;          // rows of スケジュール after the run
        int unreadable;    // events named as skipped
        const char* says;  // in the message
        int withinMs;      // the run's time at most
        Then then;         // a second run after this change here
        int rowCap = interop::kImportCap;
        qint64 maxFileBytes = 0;  // of data.mdb after the run, when set
    } cases[] = {
        {"an answer without end", "huge-listing", 5000, false, 0, 0, "大きすぎます", 10000,
         Then::Nothing},
        {"an answer a byte at a time", "slow", 1500, false, 0, 0, "時間内に応答しませんでした",
         3000, Then::Nothing},
        {"one event over its cap", "event-over-cap", 5000, true, 1, 1, "予定が大きすぎます", 10000,
         Then::Nothing},
        {"events each within their cap, together over the answer's", "big-events", 10000, true, 20,
         0, "同期しました", 30000, Then::Nothing},
        {"ETags with a line break, without quotes, with a blank", "etags", 5000, true, 2, 3,
         "ETag が正しくありません", 10000, Then::ChangeEveryRow},
        {"hrefs outside the collection, and a relative one", "hrefs", 5000, true, 2, 4,
         "カレンダーの外を指す予定 4 件", 10000, Then::DeleteEveryRow},
        {"a listing of 400,000 events", "many", 20000, false, 50, 0, "50 行まで", 20000,
         Then::Nothing, 50},
        {"an event nested 295,000 levels deep", "deep", 5000, true, 1, 1,
         "「深い」入れ子が深すぎます", 10000, Then::Nothing},
        {"2,000 rules that make nothing for a century", "rules", 10000, true, 1, 2000,
         "「毎秒」繰り返しの計算が多すぎます", 20000, Then::Nothing},
        // The one over the line's bound is skipped; the other's remarks are cut on each day.
        {"daily events with 1 MiB and 200 KiB of remarks", "long-text", 10000, true, 301, 1,
         "「長文」行が長すぎます", 20000, Then::Nothing, interop::kImportCap, 8 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostileServer server{QString::fromLatin1(c.serverCase)};
        Book book;
        Options o;
        o.timeoutMs = testing_support::timeLimitMs(c.timeoutMs);
        o.rowCap = c.rowCap;
        [[maybe_unused]] const qint64 peakBefore = peakMemoryBytes();
        QElapsedTimer t;
        t.start();
        const Result r =
            book.sync(server.collection(), QStringLiteral("u"), QStringLiteral("p"), o);
        const qint64 ms = t.elapsed();
        EXPECT_EQ(r.ok, c.ok) << r.message.toStdString();
        EXPECT_TRUE(r.message.contains(QString::fromUtf8(c.says))) << r.message.toStdString();
        EXPECT_FALSE(r.message.contains(QStringLiteral("HTTP 207"))) << r.message.toStdString();
        // The endless and the slow answers would keep a run that did not keep its deadline or
        // its cap for an hour or without end, far past a loaded machine's delay.
        EXPECT_LE(ms,
                  testing_support::timeLimitMs(c.withinMs) + testing_support::kHeldRequestLimitMs);
        EXPECT_EQ(static_cast<int>(rows(book.db()).size()), c.rows);
        EXPECT_EQ(r.unreadable, c.unreadable) << r.message.toStdString();
        if (c.maxFileBytes > 0) {
            EXPECT_LT(QFileInfo(book.path()).size() +
                          QFileInfo(book.path() + QStringLiteral("-wal")).size(),
                      c.maxFileBytes);
        }
        if (QLatin1String(c.serverCase) == QLatin1String("huge-listing")) {
            // Hung up once past the cap, not read to the end of 160 MB.
            const qint64 sent = server.sentBeforeCut();
            EXPECT_GT(sent, 0);
            EXPECT_LT(sent, 2 * interop::dav::kMaxMultiStatusBytes);
#ifndef KROMO_SANITIZED  // whose quarantine of freed memory counts in the peak
            EXPECT_LT(peakMemoryBytes() - peakBefore, 4 * interop::dav::kMaxMultiStatusBytes);
#endif
        }

        if (c.then != Then::Nothing) {
            const int before = static_cast<int>(rows(book.db()).size());
            book.db().execute(c.then == Then::ChangeEveryRow
                                  ? QStringLiteral("UPDATE スケジュール SET スケジュール = "
                                                   "スケジュール || '（変更）' ;")
                                  : QStringLiteral("DELETE FROM スケジュール ;"));
            const Result next =
                book.sync(server.collection(), QStringLiteral("u"), QStringLiteral("p"), o);
            EXPECT_TRUE(next.ok) << next.message.toStdString();
            EXPECT_EQ(c.then == Then::ChangeEveryRow ? next.updated : next.deletedRemote, before)
                << next.message.toStdString();
        }
        expectEveryRequestInsideTheCollection(server);
    }
}

// Remarks cut on their way in go back whole: an occurrence changed here is sent with the
// server's text of the remarks, not with the cut one.
TEST(SyncBoundsTest, RemarksCutOnTheWayInAreSentBackWhole) {
    HostileServer server{QStringLiteral("long-text")};
    Book book;
    Options o;
    o.timeoutMs = testing_support::timeLimitMs(10000);
    const QUrl cal = server.collection();
    ASSERT_TRUE(book.sync(cal, QStringLiteral("u"), QStringLiteral("p"), o).ok);
    const auto textOfLonger = [&] {
        return book.db()
            .openRecordset(
                QStringLiteral("SELECT ics FROM 同期予定 WHERE href = '/cal/longer.ics' ;"))
            .firstText();
    };
    const qsizetype before = textOfLonger().size();
    ASSERT_GT(before, 200 << 10);
    for (const Row& r : rows(book.db()))
        if (r.title == QStringLiteral("長め")) {
            EXPECT_LT(r.remarks.size(), 16 << 10);
        }
    book.db().execute(QStringLiteral(
        "UPDATE スケジュール SET スケジュール = '長め（変更）' WHERE ID = (SELECT MIN(ID) FROM "
        "スケジュール WHERE スケジュール = '長め') ;"));
    const Result changed = book.sync(cal, QStringLiteral("u"), QStringLiteral("p"), o);
    ASSERT_TRUE(changed.ok) << changed.message.toStdString();
    EXPECT_EQ(changed.updated, 1) << changed.message.toStdString();
    // The override written for the changed occurrence holds the remarks whole again.
    const QString sent = textOfLonger();
    EXPECT_TRUE(sent.contains(QStringLiteral("長め（変更）")));
    EXPECT_GT(sent.size(), 2 * before - (8 << 10));
    EXPECT_FALSE(sent.contains(interop::kCutRemarksMark));
}

// A run as a whole has a deadline and a byte budget beside each request's: it says which ran
// out and how far it came, keeps what it brought in, and the next run goes on from there.
TEST(SyncBoundsTest, ARunStopsAtItsOwnDeadlineOrByteBudgetAndTheNextGoesOn) {
    {
        SCOPED_TRACE("a server answering a byte at a time within each request's time");
        HostileServer server{QStringLiteral("slow")};
        Book book;
        Options o;
        o.timeoutMs = 60000;
        o.runTimeMs = 1000;
        const Result r =
            book.sync(server.collection(), QStringLiteral("u"), QStringLiteral("p"), o);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.overBudget);
        EXPECT_TRUE(
            r.message.contains(QStringLiteral("1 回の同期に使える時間（1 秒）を使い切った")))
            << r.message.toStdString();
        EXPECT_FALSE(r.message.contains(QStringLiteral("時間内に応答しませんでした")))
            << r.message.toStdString();
        EXPECT_EQ(r.requests, 1);
        int logged = 0;
        for (const QJsonObject& req : server.log()) logged += req.contains(QLatin1String("method"));
        EXPECT_EQ(logged, 1);
    }
    {
        SCOPED_TRACE("twenty events of 3.5 MB against a budget of 120 MB");
        HostileServer server{QStringLiteral("big-events")};
        Book book;
        Options o;
        o.timeoutMs = testing_support::timeLimitMs(20000);
        o.runBytes = qint64{120} << 20;
        // The twenty over an answer's cap (64 MB), then ten in half of it (39 MB with the XML
        // escapes): the second ten no longer fit.
        const Result first =
            book.sync(server.collection(), QStringLiteral("u"), QStringLiteral("p"), o);
        EXPECT_FALSE(first.ok);
        EXPECT_TRUE(first.overBudget);
        EXPECT_TRUE(first.message.contains(
            QStringLiteral("予定を受信できませんでした: 1 回の同期に使える受信量（120 MB）を使い切"
                           "ったため、10/20 件のところで止めました。")))
            << first.message.toStdString();
        EXPECT_TRUE(first.message.contains(QStringLiteral("次回の同期で続きを行います")))
            << first.message.toStdString();
        // Within one answer of the budget: Qt hands over what it has read, some MB at once.
        EXPECT_LT(first.bytes, o.runBytes + interop::dav::kMaxMultiStatusBytes);
        EXPECT_EQ(first.received, 10);
        EXPECT_EQ(rows(book.db()).size(), 10u);

        const Result next =
            book.sync(server.collection(), QStringLiteral("u"), QStringLiteral("p"), o);
        EXPECT_TRUE(next.ok) << next.message.toStdString();
        EXPECT_EQ(next.received, 10) << next.message.toStdString();
        EXPECT_EQ(rows(book.db()).size(), 20u);
        EXPECT_LT(next.bytes, o.runBytes);
    }
}

TEST(SyncBoundsTest, EventsRecordedOutsideTheCollectionByAnEarlierVersionAreNeverWritten) {
    HostileServer server{QStringLiteral("plain")};
    Book book;
    const QUrl cal = server.collection();
    // What a version that took hrefs as they came recorded: an absolute path elsewhere on the
    // server and a relative href, each linked to an appointment, in the middle of a token.
    book.db().execute(QStringLiteral("INSERT INTO 同期情報 VALUES ('collection', ?), "
                                     "('token', 'http://hostile/t1') ;"),
                      {cal.toString()});
    for (const char* href : {"/abs.ics", "rel.ics"}) {
        const Row r = row(href[0] == '/' ? 1 : 2, QStringLiteral("前の版の予定"));
        const qint64 id = addAppointment(book.db(), r);
        book.db().execute(QStringLiteral("INSERT INTO 同期予定 VALUES (?, ?, '\"1\"', '') ;"),
                          {QString::fromLatin1(href), QString::fromLatin1(href)});
        book.db().execute(
            QStringLiteral("INSERT INTO 同期行 VALUES (?, ?, '', ?, ?, ?, ?, ?, ?) ;"),
            {id, QString::fromLatin1(href), r.date, r.start, r.end, r.title, r.remarks, r.flag});
    }
    book.db().execute(QStringLiteral("UPDATE スケジュール SET スケジュール = '変更した予定' ;"));

    const Result r = book.sync(cal, QStringLiteral("u"), QStringLiteral("p"));
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    // Both go up into the collection as new events; nothing is sent where they were recorded.
    EXPECT_EQ(r.sent, 2) << r.message.toStdString();
    EXPECT_EQ(rows(book.db()).size(), 3u);  // the two and the server's own event
    expectEveryRequestInsideTheCollection(server);
}

QByteArray calendar(const QByteArray& vevents) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\n" + vevents +
           "END:VCALENDAR\r\n";
}

// The text in extra is placed directly before END:VEVENT, so each line in it must bring its own
// CRLF, as the RRULE of the series does.
QByteArray vevent(const QByteArray& uid, int day, const QByteArray& summary,
                  const QByteArray& extra = {}) {
    const QByteArray d =
        QDate(2024, 3, 1).addDays(day).toString(QStringLiteral("yyyyMMdd")).toLatin1();
    return "BEGIN:VEVENT\r\nUID:" + uid +
           "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART;TZID=Asia/Tokyo:" + d +
           "T090000\r\nDTEND;TZID=Asia/Tokyo:" + d + "T100000\r\nSUMMARY:" + summary + "\r\n" +
           extra + "END:VEVENT\r\n";
}

class SyncBoundsRadicaleTest : public ::testing::Test {
  protected:
    // The order of these members matters: cal is made by server, and phone needs both, so server
    // has to be declared first.
    RadicaleServer server;
    QUrl cal = server.makeCalendar();
    interop::dav::Client phone{cal, server.user(), server.password(), 5000};
    int eventsOnServer() {
        const auto r = phone.propfind(cal, 1, {});
        interop::dav::MultiStatus ms;
        // A failed parse is reported but does not leave the function. With no items read the
        // result is -1, which no caller expects.
        EXPECT_TRUE(interop::dav::parseMultiStatus(r.body, ms));
        return static_cast<int>(ms.items.size()) - 1;  // the collection itself is listed too
    }
};

// The cap counts rows, not events, and has two effects. With 30 single events the first run stops
// at 20 and reports it, and the next brings in the other 10. A series of 25 days could not fit
// into any run of 20, so it is skipped by itself and the three short events still arrive in a
// successful run.
TEST_F(SyncBoundsRadicaleTest, ARunBringsInNoMoreRowsThanTheCapAndTheNextGoesOn) {
    using Events = std::vector<std::pair<QString, QByteArray>>;  // name, VEVENT
    Events many, series;
    // The number is padded to two digits, so e02.ics sorts before e10.ics and the names keep the
    // order of the days, 1 to 30 March.
    for (int i = 0; i < 30; ++i)
        many.emplace_back(QStringLiteral("e%1.ics").arg(i, 2, 10, QLatin1Char('0')),
                          vevent("e" + QByteArray::number(i), i, "予定"));
    // Listed first: alone more than a run may bring in, it is named and skipped.
    series.emplace_back(QStringLiteral("a-series.ics"),
                        vevent("series", 0, "毎日", "RRULE:FREQ=DAILY;COUNT=25\r\n"));
    for (int i = 0; i < 3; ++i)
        series.emplace_back(QStringLiteral("b%1.ics").arg(i),
                            vevent("b" + QByteArray::number(i), i, "短い"));
    const struct {
        const char* name;
        const char* calendarName;
        // A reference to the lists above, not a copy; they are filled before the table is built
        // and outlive it.
        const Events& serverHolds;
        bool firstOk;
        int firstRows, firstUnreadable;
        int rowsInTheEnd;
    } cases[] = {
        {"more events than the cap", "many", many, false, 20, 0, 30},
        {"a series longer than the cap beside short events", "series", series, true, 3, 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl own = server.makeCalendar(QString::fromLatin1(c.calendarName));
        interop::dav::Client other(own, server.user(), server.password(), 5000);
        for (const auto& [name, text] : c.serverHolds)
            ASSERT_TRUE(other.put(other.resolve(name), calendar(text), {}).ok())
                << name.toStdString();
        Book book;
        Options o;
        o.rowCap = 20;
        const Result first = book.sync(server, own, o);
        EXPECT_EQ(first.ok, c.firstOk) << first.message.toStdString();
        EXPECT_EQ(static_cast<int>(rows(book.db()).size()), c.firstRows);
        EXPECT_EQ(first.unreadable, c.firstUnreadable) << first.message.toStdString();
        if (!c.firstOk) {
            EXPECT_TRUE(first.message.contains(QStringLiteral("20 行まで")))
                << first.message.toStdString();
        }
        // The same cap holds again, so for "many" this run succeeds only if the 20 rows already
        // here are not counted against it: 20 and 10 make 30.
        const Result next = book.sync(server, own, o);
        EXPECT_TRUE(next.ok) << next.message.toStdString();
        EXPECT_EQ(static_cast<int>(rows(book.db()).size()), c.rowsInTheEnd);
    }
}

TEST_F(SyncBoundsRadicaleTest, AnAppointmentWhoseUidIsTakenOnTheServerGoesUpUnderAFreshOne) {
    const struct {
        const char* name;
        bool sameName;  // the server's event sits at the name ours would take, else only its UID
    } cases[] = {{"the UID taken at another name", false}, {"the name taken by another UID", true}};
    int calendarNo = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QUrl own = server.makeCalendar(QStringLiteral("uid%1").arg(++calendarNo));
        interop::dav::Client other(own, server.user(), server.password(), 5000);
        Book book;
        const qint64 id = addAppointment(book.db(), row(1, QStringLiteral("ここの予定")));
        // This repeats the form in which the program makes its UIDs: row 7 of a database with
        // identity abc gives 7-abc@kromo. If that form changes, this line and the file name below
        // must follow, or the two events no longer clash and the test passes without trying
        // anything.
        const QByteArray uid =
            QByteArray::number(id) + '-' + interop::databaseIdentity(book.db()).toUtf8() + "@kromo";
        QByteArray name = uid;
        // The resource name is the UID with '@' turned into '_', so the example above becomes
        // 7-abc_kromo.ics.
        name.replace('@', '_');
        // Just one of the two clashes in each case: either the name is ours and the UID foreign,
        // or the UID is ours and the name foreign.
        const auto made =
            other.put(other.resolve(c.sameName ? QString::fromLatin1(name + ".ics")
                                               : QStringLiteral("phone.ics")),
                      calendar(vevent(c.sameName ? "phone-uid" : uid, 5, "あちらの予定")), {});
        ASSERT_TRUE(made.ok()) << made.status;

        // The second run shows that the link under the fresh UID was recorded: it sends 0. Had it
        // not been, the appointment would go up again and the listing below would hold more than
        // three items.
        for (int run = 0; run < 2; ++run) {
            const Result r = book.sync(server, own);
            EXPECT_TRUE(r.ok) << run << r.message.toStdString();
            EXPECT_EQ(r.sent, run == 0 ? 1 : 0) << r.message.toStdString();
            EXPECT_FALSE(r.message.contains(QStringLiteral("次回"))) << r.message.toStdString();
        }
        auto mine = rows(book.db());
        // Sorted by date so that the comparison does not depend on the order in which the rows
        // were stored.
        std::sort(mine.begin(), mine.end(),
                  [](const Row& a, const Row& b) { return a.date < b.date; });
        EXPECT_EQ(mine, (std::vector<Row>{row(1, QStringLiteral("ここの予定")),
                                          row(5, QStringLiteral("あちらの予定"))}));
        const auto listed = other.propfind(own, 1, {});
        interop::dav::MultiStatus ms;
        ASSERT_TRUE(interop::dav::parseMultiStatus(listed.body, ms));
        EXPECT_EQ(ms.items.size(), 3u);  // the collection and the two events
    }
}

TEST_F(SyncBoundsRadicaleTest, AnAppointmentThatCannotBeAnEventIsNamedAndTheOthersGoUp) {
    Book book;
    addAppointment(book.db(), row(1, QStringLiteral("普通の予定")));
    Row badTime = row(2, QStringLiteral("時間が壊れた予定"));
    // Hour 25 and minute 99 are no time of day, just as month 13 and day 40 below are no date.
    badTime.start = QStringLiteral("2599");
    Row badDay = row(3, QStringLiteral("日付が壊れた予定"));
    badDay.date = QStringLiteral("20241340");
    addAppointment(book.db(), badTime);
    addAppointment(book.db(), badDay);
    for (int run = 0; run < 2; ++run) {
        const Result r = book.sync(server, cal);
        EXPECT_TRUE(r.ok) << run << r.message.toStdString();
        EXPECT_EQ(r.sent, run == 0 ? 1 : 0) << r.message.toStdString();
        // Counted anew in each run, unlike sent, which drops to 0 once the ordinary appointment is
        // up. The two stay in the book, and the run still counts as successful.
        EXPECT_EQ(r.unsent, 2) << r.message.toStdString();
        EXPECT_TRUE(r.message.contains(QStringLiteral("2 件の予定は送信できませんでした")))
            << r.message.toStdString();
    }
    EXPECT_EQ(eventsOnServer(), 1);
    EXPECT_EQ(rows(book.db()).size(), 3u);
}

// Original and copy start with the same identity and go on to use the same row numbers. Since a
// UID is made of these two, their new appointments would share UIDs unless the copy changes its
// identity. The sum at the end is 3 common events, 4 of the original and 4 of the copy: 11.
TEST_F(SyncBoundsRadicaleTest, ACopiedDatabaseTakesAnIdentityOfItsOwnAndSendsEverything) {
    Book original;
    for (int d = 0; d < 3; ++d) addAppointment(original.db(), row(d, QStringLiteral("共通")));
    ASSERT_TRUE(original.sync(server, cal).ok);
    // Copied after the first run, so the copy also holds the links to the three common events and
    // does not send them again.
    Book copy(original.path());
    // Both go on with their own appointments, which take the same row numbers.
    for (int d = 10; d < 14; ++d) {
        addAppointment(original.db(), row(d, QStringLiteral("元の予定")));
        addAppointment(copy.db(), row(d, QStringLiteral("写しの予定")));
    }
    // The original goes first, so its four events are already on the server when the copy sends
    // its own. That is why the copy is expected to send 4 and receive 4 in one run.
    ASSERT_TRUE(original.sync(server, cal).ok);
    const Result r = copy.sync(server, cal);
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(r.sent, 4) << r.message.toStdString();
    EXPECT_EQ(r.received, 4) << r.message.toStdString();
    EXPECT_FALSE(r.message.contains(QStringLiteral("次回"))) << r.message.toStdString();
    EXPECT_NE(interop::databaseIdentity(copy.db()), interop::databaseIdentity(original.db()));
    EXPECT_EQ(eventsOnServer(), 11);
    // Only now can the original fetch the copy's four events, which brings it to 11 as well.
    ASSERT_TRUE(original.sync(server, cal).ok);
    EXPECT_EQ(rows(original.db()).size(), 11u);
    EXPECT_EQ(rows(copy.db()).size(), 11u);
    // The original stays where it was and keeps its identity, so its UIDs stay what they were.
    const QString before = interop::databaseIdentity(original.db());
    ASSERT_TRUE(original.sync(server, cal).ok);
    EXPECT_EQ(interop::databaseIdentity(original.db()), before);
}

}  // namespace
