// kromo --sync, the real program against a real Radicale: it registers the address and the
// user, synchronises, and keeps the password out of every file it writes and everything it
// prints; without a keyring it says how to give the password instead.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "dav_server.h"
#include "interop/dav_client.h"
#include "radicale_server.h"
#include "settings/settings.h"
#include "settings/sync_settings.h"
#include "store/database.h"
#include "support/fakes.h"
#include "support/testutil.h"
#include "sync_support.h"

namespace {

using testing_support::addAppointment;
using testing_support::Env;

// One finished run of a program: `code` is its exit status, or -1 when it crashed or had to be
// given up on, a value no normal exit here can be mistaken for.
struct Outcome {
    int code;
    QByteArray out, err;
};

class SyncCommandTest : public ::testing::Test {
  protected:
    Env env;
    QString dbPath;
    testing_support::RadicaleServer server{QStringLiteral("alice"),
                                           QStringLiteral("Pw-7f3c9e1b-ひみつ")};

    // The program is copied into the test's folder so that it works on the param.ini and database
    // there. The database comes before param.ini, which has to name its path.
    void SetUp() override {
        const QString built = QStringLiteral(KROMO_PROGRAM_DIR);
        // A failed ASSERT in SetUp keeps the test body from running, so no test goes on without
        // its program. QFile::copy also returns false when the target already exists.
        for (const char* f : {"kromo", "p.gif"})
            ASSERT_TRUE(QFile::copy(built + '/' + f, env.file(QString::fromLatin1(f))));
        dbPath = env.makeDatabase();
        env.writeIni({QStringLiteral("[path]"), dbPath, QString()});
        // This handle is gone when SetUp returns, before any test starts the program on the same
        // file.
        auto db = store::Database::openWithoutJetConversion(dbPath, store::password());
        testing_support::addPlainCalendar(*db, QStringLiteral("20240101"),
                                          QStringLiteral("20241231"));
        // This one counts in every total below: 20 added make 21, 11 added make 12. The last value
        // is the colour, which decides the calendar an appointment goes to once colours are bound
        // to calendars.
        addAppointment(*db, {"20240107", "0900", "1000", "会議", " ", "1"});
    }

    Outcome run(const QStringList& args, const QByteArray& input = {}) {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // No display and no session bus: no keyring can answer.
        for (const char* v :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
            e.remove(QString::fromLatin1(v));
        e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                 QStringLiteral("unix:path=") + env.file(QStringLiteral("no-bus")));
        p.setProcessEnvironment(e);
        p.start(env.file(QStringLiteral("kromo")), args);
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(60000)) return {-1, {}, {}};
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                p.readAllStandardOutput(), p.readAllStandardError()};
    }
    // The same with the program's standard error on a terminal: Outcome::err holds what it
    // wrote there. With `interruptOn`, Ctrl-C comes once that text has appeared.
    Outcome runOnTerminal(const QStringList& args, const QByteArray& input,
                          const QString& interruptOn = {}) {
        QStringList wrapped{QStringLiteral(KROMO_ON_A_TERMINAL)};
        if (!interruptOn.isEmpty())
            wrapped << QStringLiteral("--interrupt-on") << interruptOn << QStringLiteral("--report")
                    << env.file(QStringLiteral("interrupted-ms"));
        wrapped << env.file(QStringLiteral("kromo")) << args;
        QProcess p;
        p.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        p.start(QStringLiteral("python3"), wrapped);
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(60000)) return {-1, {}, {}};
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                p.readAllStandardOutput(), p.readAllStandardError()};
    }
    // Appointments "予定01"… one a day from 1 March, beside the fixture's one.
    void addAppointments(int n) {
        auto db = store::Database::openWithoutJetConversion(dbPath, store::password());
        for (int i = 1; i <= n; ++i)
            addAppointment(*db, {QDate(2024, 3, 1).addDays(i).toString(QStringLiteral("yyyyMMdd")),
                                 QStringLiteral("0900"), QStringLiteral("1000"),
                                 QStringLiteral("予定%1").arg(i, 2, 10, QLatin1Char('0')),
                                 QStringLiteral(" "), QStringLiteral("1")});
    }
    qint64 linkedRows() {
        auto db = store::Database::openWithoutJetConversion(dbPath, store::password());
        return std::get<qint64>(
            db->openRecordset(QStringLiteral("SELECT COUNT(*) FROM 同期行 ;"))[0].field(0));
    }
    QStringList syncArgs(const QUrl& cal, const QString& user) {
        return {QStringLiteral("--sync"),
                QStringLiteral("--url"),
                cal.toString(),
                QStringLiteral("--user"),
                user,
                QStringLiteral("--password-stdin")};
    }
};

const QString kZones[] = {QStringLiteral("Asia/Tokyo"), QStringLiteral("UTC")};

// An address that is no calendar (the server's root) stands for the one calendar found from it;
// with several, they are listed with their addresses, the run ends with status 2 and the
// registered account stays as it was. Nothing is ever sent to the root.
TEST_F(SyncCommandTest, TheServersRootStandsForItsOnlyCalendarAndSeveralAreListed) {
    for (const char* kind : {"Radicale", "Xandikos", "DAViCal"}) {
        SCOPED_TRACE(kind);
        const std::unique_ptr<testing_support::DavServer> other =
            testing_support::makeServer(QString::fromLatin1(kind));
        const QUrl work = other->makeCalendar(QStringLiteral("work"));
        QUrl root = work;
        root.setPath(QStringLiteral("/"));
        const QByteArray password = other->password().toUtf8() + "\n";
        env.writeIni({QStringLiteral("[path]"), dbPath, QString()});

        const Outcome one = run(syncArgs(root, other->user()), password);
        ASSERT_EQ(one.code, 0) << one.err.toStdString();
        EXPECT_TRUE(one.out.contains(("（" + work.toString() + "）と同期します。").toUtf8()))
            << one.out.toStdString();
        EXPECT_TRUE(one.out.contains("同期しました（送信 1 件")) << one.out.toStdString();
        const QByteArray registered = "[dav]\r\n" + work.toString().toUtf8() + "\r\n";
        EXPECT_TRUE(env.read(QStringLiteral("param.ini")).contains(registered));

        const QUrl home = other->makeCalendar(QStringLiteral("home"));
        const Outcome several = run(syncArgs(root, other->user()), password);
        EXPECT_EQ(several.code, 2) << several.err.toStdString();
        EXPECT_TRUE(several.out.contains((work.toString() + "\t").toUtf8()))
            << several.out.toStdString();
        EXPECT_TRUE(several.out.contains((home.toString() + "\t").toUtf8()))
            << several.out.toStdString();
        EXPECT_TRUE(several.err.contains("カレンダーが 2 個あります")) << several.err.toStdString();
        EXPECT_FALSE(several.out.contains("同期しました"));
        EXPECT_TRUE(env.read(QStringLiteral("param.ini")).contains(registered));
    }
}

// A person at a terminal sees how far the run has come on one line rewritten in place, taken
// away before the result; a script reading the output gets the one line it always got.
TEST_F(SyncCommandTest, OnATerminalItShowsHowFarItHasComeAndToAScriptNothingMore) {
    // With the fixture's appointment there are 21 to send, the total in every progress line below.
    addAppointments(20);
    const QByteArray done =
        "同期しました（送信 21 件、更新 0 件、サーバーから削除 0 件、受信 0 件、こちらで削除 0 "
        "件）。\n";
    for (const QString& zone : kZones) {
        SCOPED_TRACE(zone.toStdString());
        const testing_support::ZoneScope tz(zone);
        // Each run on a calendar of its own, so each sends all 21.
        const QByteArray password = server.password().toUtf8() + "\n";
        // section('/', -1) takes what follows the last slash: "Asia/Tokyo" gives "Tokyo" and "UTC"
        // stays whole, so no slash gets into the calendar's name.
        const QUrl shown = server.makeCalendar(QStringLiteral("shown-") + zone.section('/', -1));
        const Outcome terminal = runOnTerminal(syncArgs(shown, server.user()), password);
        ASSERT_EQ(terminal.code, 0) << terminal.err.toStdString();
        EXPECT_EQ(terminal.out, done) << terminal.out.toStdString();
        // "\r" goes back to the start of the line and "\x1b[K" clears from the cursor to its end,
        // so nothing of a longer earlier text stays behind. Only the first two and the last two
        // steps are looked for.
        for (const char* line : {"\r同期中… 0/21\x1b[K", "\r同期中… 1/21\x1b[K",
                                 "\r同期中… 20/21\x1b[K", "\r同期中… 21/21\x1b[K"})
            EXPECT_TRUE(terminal.err.contains(line))
                << line << " in " << terminal.err.toStdString();
        // The last thing written is a return and a clear with no text after it, which leaves the
        // terminal line empty for the result.
        EXPECT_TRUE(terminal.err.endsWith("\r\x1b[K")) << terminal.err.toStdString();

        const QUrl quiet = server.makeCalendar(QStringLiteral("quiet-") + zone.section('/', -1));
        const Outcome piped = run(syncArgs(quiet, server.user()), password);
        ASSERT_EQ(piped.code, 0) << piped.err.toStdString();
        EXPECT_EQ(piped.out, done) << piped.out.toStdString();
        EXPECT_EQ(piped.err, QByteArray());
    }
}

// Ctrl-C while the server holds its answer: the run ends within a second with status 130,
// keeping what the server confirmed, and the next run does the rest without a double.
TEST_F(SyncCommandTest, CtrlCStopsTheRunWithinASecondAndKeepsWhatWasConfirmed) {
    addAppointments(20);
    for (const QString& zone : kZones) {
        SCOPED_TRACE(zone.toStdString());
        const testing_support::ZoneScope tz(zone);
        testing_support::ScriptedServer held;
        const QUrl cal = held.makeCalendar();
        held.set(QStringLiteral("hold PUT 5"));
        const QByteArray password = held.password().toUtf8() + "\n";
        const Outcome stopped =
            runOnTerminal(syncArgs(cal, held.user()), password, QStringLiteral("同期中… 5/21"));
        EXPECT_EQ(stopped.code, 130) << stopped.err.toStdString();
        EXPECT_EQ(stopped.out, QByteArray());
        EXPECT_TRUE(stopped.err.contains("同期を中止しました。")) << stopped.err.toStdString();
        const int ms = env.read(QStringLiteral("interrupted-ms")).toInt();
        EXPECT_GE(ms, 0);
        EXPECT_LT(ms, testing_support::kHeldRequestLimitMs);
        RecordProperty("interruptMs" + zone.section('/', -1).toStdString(), ms);
        EXPECT_EQ(linkedRows(), 5);

        held.set(QStringLiteral("hold off"));
        const Outcome next = run(syncArgs(cal, held.user()), password);
        ASSERT_EQ(next.code, 0) << next.err.toStdString();
        testing_support::Phone phone(held, cal);
        const QStringList there = testing_support::summaries(phone);
        EXPECT_EQ(there.size(), 21);
        EXPECT_EQ(QSet<QString>(there.begin(), there.end()).size(), 21) << "a double there";
        EXPECT_EQ(testing_support::rows(
                      *store::Database::openWithoutJetConversion(dbPath, store::password()))
                      .size(),
                  21u);
        EXPECT_EQ(linkedRows(), 21);
    }
}

TEST_F(SyncCommandTest, RegistersTheAccountSynchronisesAndNeverShowsThePassword) {
    const QUrl cal = server.makeCalendar();
    QString address = cal.toString();
    address.chop(1);  // typed without its last "/"
    const Outcome r =
        run({QStringLiteral("--sync"), QStringLiteral("--url"), address, QStringLiteral("--user"),
             server.user(), QStringLiteral("--password-stdin")},
            server.password().toUtf8() + "\n");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("同期しました（送信 1 件")) << r.out.toStdString();
    const QByteArray ini = env.read(QStringLiteral("param.ini"));
    EXPECT_TRUE(ini.contains("\r\n[dav]\r\n" + cal.toString().toUtf8() + "\r\n"))
        << ini.toStdString();
    EXPECT_TRUE(ini.contains("\r\n[davuser]\r\nalice\r\n")) << ini.toStdString();

    interop::dav::Client phone(cal, server.user(), server.password(), 5000);
    const auto listed = phone.propfind(cal, 1, {});
    EXPECT_TRUE(listed.body.contains(".ics")) << listed.body.toStdString();

    // The registered settings serve the next run; a wrong password is refused and said.
    const Outcome wrong =
        run({QStringLiteral("--sync"), QStringLiteral("--password-stdin")}, "wrong\n");
    EXPECT_EQ(wrong.code, 1);
    EXPECT_TRUE(wrong.err.contains("パスワードが正しくありません")) << wrong.err.toStdString();

    // Without a keyring and without --password-stdin: it says how to give one.
    const Outcome noKeyring = run({QStringLiteral("--sync")});
    EXPECT_EQ(noKeyring.code, 1);
    EXPECT_TRUE(noKeyring.err.contains("--password-stdin")) << noKeyring.err.toStdString();

    for (const QByteArray& secret :
         {server.password().toUtf8(),
          QByteArray(reinterpret_cast<const char*>(server.password().utf16()),
                     server.password().size() * 2),
          (server.user() + ':' + server.password()).toUtf8().toBase64()}) {
        for (const Outcome& o : {r, wrong, noKeyring}) {
            EXPECT_FALSE(o.out.contains(secret));
            EXPECT_FALSE(o.err.contains(secret));
        }
        EXPECT_FALSE(env.everythingWritten().contains(secret));
    }
    // The database is encrypted, so look inside it too.
    auto db = store::Database::openWithoutJetConversion(dbPath, store::password());
    for (const char* table : {"同期情報", "同期予定", "同期行"}) {
        for (const store::Row& row :
             db->openRecordset(QStringLiteral("SELECT * FROM %1 ;").arg(QString::fromUtf8(table))))
            for (int i = 0; i < row.size(); ++i)
                EXPECT_FALSE(row.text(i).contains(server.password())) << table;
    }
}

TEST_F(SyncCommandTest, WrongUsesAndAMissingAddress) {
    // The param.ini from SetUp has only a [path] section, so there is no registered address to
    // fall back on. The run fails with status 1.
    const Outcome noUrl =
        run({QStringLiteral("--sync"), QStringLiteral("--password-stdin")}, "x\n");
    EXPECT_EQ(noUrl.code, 1);
    EXPECT_TRUE(noUrl.err.contains("アドレスが設定されていません")) << noUrl.err.toStdString();
    const Outcome badUrl =
        run({QStringLiteral("--sync"), QStringLiteral("--url"), QStringLiteral("ftp://x/")});
    // An address that is not HTTP is a wrong use of the command line, told apart by status 2, and
    // it must not be registered.
    EXPECT_EQ(badUrl.code, 2);
    EXPECT_FALSE(env.read(QStringLiteral("param.ini")).contains("[dav]"));
}

// A param.ini that cannot be rewritten keeps the account it had: the run says so and asks no
// server.
TEST_F(SyncCommandTest, AnAccountThatCannotBeSavedIsToldAndNothingRuns) {
    const QByteArray before = env.read(QStringLiteral("param.ini"));
    ASSERT_TRUE(QDir(env.folder()).mkdir(QStringLiteral("dum.ini")));  // root ignores modes
    const Outcome r =
        run({QStringLiteral("--sync"), QStringLiteral("--url"), server.makeCalendar().toString(),
             QStringLiteral("--user"), server.user(), QStringLiteral("--password-stdin")},
            server.password().toUtf8() + "\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, QByteArray("同期の設定を保存できませんでした。\n"));
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_EQ(env.read(QStringLiteral("param.ini")), before);
}

// A folder where the program never started (its data.mdb, no param.ini): the account is
// registered in the param.ini a first start writes, as registering after a first start would.
TEST_F(SyncCommandTest, InAFolderNeverStartedWritesTheFirstStartsParamIniWithTheAccount) {
    ASSERT_TRUE(QFile::remove(env.file(QStringLiteral("param.ini"))));
    ASSERT_EQ(dbPath, env.file(QStringLiteral("data.mdb")));
    const QUrl cal = server.makeCalendar();
    const Outcome r =
        run({QStringLiteral("--sync"), QStringLiteral("--url"), cal.toString(),
             QStringLiteral("--user"), server.user(), QStringLiteral("--password-stdin")},
            server.password().toUtf8() + "\n");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("同期しました（送信 1 件")) << r.out.toStdString();

    // The same folder started first by the program, then the account registered.
    Env started;
    started.makeDatabase();
    ASSERT_TRUE(settings::startSession(started.m, started.platform));
    ASSERT_TRUE(
        settings::writeSyncSettings(started.folder(), {cal.toString(), server.user(), false})
            .isOk());
    QByteArray expected = started.read(QStringLiteral("param.ini"));
    expected.replace(started.folder().toUtf8(), env.folder().toUtf8());
    EXPECT_EQ(env.read(QStringLiteral("param.ini")), expected);
}

// A second client cancels every event: the run deletes nothing here without being told, in
// each zone, and once told it counts them as deleted here.
TEST_F(SyncCommandTest, EveryEventCancelledOnTheServerWaitsForAllowDeletions) {
    addAppointments(100);
    for (const QString& zone : {QStringLiteral("Asia/Tokyo"), QStringLiteral("UTC"),
                                QStringLiteral("America/New_York")}) {
        SCOPED_TRACE(zone.toStdString());
        const testing_support::ZoneScope tz(zone);
        const QUrl cal = server.makeCalendar(QStringLiteral("cancel-") + zone.section('/', -1));
        const QByteArray password = server.password().toUtf8() + "\n";
        const Outcome first = run(syncArgs(cal, server.user()), password);
        ASSERT_EQ(first.code, 0) << first.err.toStdString();
        const qint64 before = linkedRows();
        ASSERT_EQ(before, 101);

        testing_support::Phone phone(server, cal);
        for (const auto& [name, text] : phone.all()) {
            QByteArray cancelled = text;
            cancelled.replace("END:VEVENT", "STATUS:CANCELLED\r\nEND:VEVENT");
            const auto url = phone.c.resolve(name);
            ASSERT_TRUE(phone.c.put(url, cancelled, phone.etag(name)).ok()) << name.toStdString();
        }
        const auto rowsHere = [&] {
            auto db = store::Database::openWithoutJetConversion(dbPath, store::password());
            return testing_support::rows(*db).size();
        };
        const Outcome held = run(syncArgs(cal, server.user()), password);
        EXPECT_EQ(held.code, 1);
        EXPECT_TRUE(held.err.contains("サーバーに無い予定が 101 件あります"))
            << held.err.toStdString();
        EXPECT_TRUE(held.err.contains("--allow-deletions")) << held.err.toStdString();
        EXPECT_EQ(rowsHere(), 101u);

        const Outcome allowed =
            run(syncArgs(cal, server.user()) << QStringLiteral("--allow-deletions"), password);
        ASSERT_EQ(allowed.code, 0) << allowed.err.toStdString();
        EXPECT_TRUE(allowed.out.contains("受信 0 件、こちらで削除 101 件"))
            << allowed.out.toStdString();
        EXPECT_EQ(rowsHere(), 0u);
        // Back for the next zone, linked afresh to a calendar of its own.
        {
            auto db = store::Database::openWithoutJetConversion(dbPath, store::password());
            for (const char* table : {"同期行", "同期予定", "同期情報"})
                db->execute(QStringLiteral("DELETE FROM %1 ;").arg(QString::fromUtf8(table)));
            addAppointment(*db, {"20240107", "0900", "1000", "会議", " ", "1"});
        }
        addAppointments(100);
    }
}

// Against answers Radicale does not give: an upload refused inside a 207, and more deletions
// than a run makes without being told.
TEST_F(SyncCommandTest, ARefusedUploadAndUnallowedDeletionsEndWithStatusOne) {
    testing_support::ScriptedServer scripted;
    const QUrl cal = scripted.makeCalendar();
    {
        // The inner block closes this handle before the first run. The eleven added here, 20240201
        // to 20240211, make 12 with the fixture's.
        auto db = store::Database::openWithoutJetConversion(dbPath, store::password());
        for (int d = 1; d <= 11; ++d)
            addAppointment(*db, {QStringLiteral("202402%1").arg(d, 2, 10, QLatin1Char('0')), "0900",
                                 "1000", QStringLiteral("予定%1").arg(d), " ", "1"});
    }
    // Each call is a full run with the same address and account, so only `extra` and the server's
    // current script differ from one to the next.
    const auto sync = [&](QStringList extra = {}) {
        return run(QStringList{QStringLiteral("--sync"), QStringLiteral("--url"), cal.toString(),
                               QStringLiteral("--user"), scripted.user(),
                               QStringLiteral("--password-stdin")} +
                       extra,
                   scripted.password().toUtf8() + "\n");
    };
    // Only the fixture's appointment has this title, so one upload is refused while the other
    // eleven go through.
    scripted.set(QStringLiteral("refuse-put SUMMARY:会議"));
    const Outcome refused = sync();
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.err.contains("送信できなかった予定 1 件: 会議"))
        << refused.err.toStdString();

    scripted.set(QStringLiteral("accept-put"));
    const Outcome sent = sync();
    ASSERT_EQ(sent.code, 0) << sent.err.toStdString();
    // Just the refused one is sent again, which shows the eleven were kept despite status 1. The
    // space after the digit matters: "送信 11 件" does not contain "送信 1 件".
    EXPECT_TRUE(sent.out.contains("送信 1 件")) << sent.out.toStdString();

    scripted.set(QStringLiteral("delete-first 11"));
    // Eleven of the twelve are now gone from the server. The run must stop and name the option
    // that allows the deletions instead of carrying them out here.
    const Outcome held = sync();
    EXPECT_EQ(held.code, 1);
    EXPECT_TRUE(held.err.contains("サーバーに無い予定が 11 件あります")) << held.err.toStdString();
    EXPECT_TRUE(held.err.contains("--allow-deletions")) << held.err.toStdString();
    // Opens the database on every call, because the program changes the file between the two
    // counts.
    const auto count = [&] {
        auto db = store::Database::openWithoutJetConversion(dbPath, store::password());
        return testing_support::rows(*db).size();
    };
    EXPECT_EQ(count(), 12u);

    const Outcome allowed = sync({QStringLiteral("--allow-deletions")});
    ASSERT_EQ(allowed.code, 0) << allowed.err.toStdString();
    EXPECT_TRUE(allowed.out.contains("こちらで削除 11 件")) << allowed.out.toStdString();
    // 12 less the 11 deleted leaves one.
    EXPECT_EQ(count(), 1u);
}

// One event on the server nested far deeper than any calendar: the run ends normally, names it
// and brings in the rest, and so does the next, instead of the program crashing in libical.
TEST_F(SyncCommandTest, AnEventNestedTooDeepIsSkippedAndNamedInEveryRun) {
    testing_support::ScriptedServer scripted;
    const QUrl cal = scripted.makeCalendar();
    interop::dav::Client phone(cal, scripted.user(), scripted.password(), 30000);
    const auto event = [](const QByteArray& uid, const QByteArray& summary,
                          const QByteArray& inside) {
        return "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//phone//EN\nBEGIN:VEVENT\nUID:" + uid +
               "\nDTSTAMP:20240101T000000Z\nDTSTART:20240215T090000Z\n"
               "DTEND:20240215T100000Z\nSUMMARY:" +
               summary + "\n" + inside + "END:VEVENT\nEND:VCALENDAR\n";
    };
    QByteArray deep;
    for (int i = 0; i < 295000; ++i) deep += "BEGIN:X\n";
    for (int i = 0; i < 295000; ++i) deep += "END:X\n";
    QUrl at = cal;
    at.setPath(cal.path() + QStringLiteral("deep.ics"));
    ASSERT_EQ(phone.put(at, event("deep", "深い", deep), {}).status / 100, 2);
    at.setPath(cal.path() + QStringLiteral("plain.ics"));
    ASSERT_EQ(phone.put(at, event("plain", "普通", {}), {}).status / 100, 2);
    for (int run_ = 0; run_ < 2; ++run_) {
        SCOPED_TRACE(run_);
        const Outcome o =
            run({QStringLiteral("--sync"), QStringLiteral("--url"), cal.toString(),
                 QStringLiteral("--user"), scripted.user(), QStringLiteral("--password-stdin")},
                scripted.password().toUtf8() + "\n");
        EXPECT_EQ(o.code, 0) << o.err.toStdString();
        // Named when it is fetched; a later run that is told of no change does not fetch it.
        if (run_ == 0) {
            EXPECT_TRUE((o.out + o.err).contains("「深い」入れ子が深すぎます"))
                << o.out.toStdString() << o.err.toStdString();
        }
        auto db = store::Database::openWithoutJetConversion(dbPath, store::password());
        QStringList titles;
        for (const auto& r : testing_support::rows(*db)) titles << r.title;
        titles.sort();
        EXPECT_EQ(titles, QStringList({QStringLiteral("会議"), QStringLiteral("普通")}));
    }
}

}  // namespace

namespace {

// The colours' calendars of param.ini: colour 1 goes to its calendar, the colour bound to an
// address with no calendar is named on standard error, and the run ends with status 1.
TEST_F(SyncCommandTest, SynchronisesEveryBoundCalendarAndNamesTheOneThatFails) {
    const QUrl cal = server.makeCalendar();
    const QUrl work = server.makeCalendar(QStringLiteral("work"));
    // Only the address is formed; no calendar is made there, so the run finds nothing at it.
    const QUrl missing = server.calendarUrl(QStringLiteral("nosuch"));
    {
        auto db = store::Database::openWithoutJetConversion(dbPath, store::password());
        addAppointment(*db, {"20240108", "0900", "1000", "歯医者", " ", "2"});
        addAppointment(*db, {"20240109", "0900", "1000", "散歩", " ", "3"});
    }
    // Replaces the param.ini from SetUp, with empty lines between the sections. [dav1] and [dav2]
    // bind colours 1 and 2; colour 3 has no section of its own and falls to the calendar in [dav].
    env.writeIni({QStringLiteral("[path]"), dbPath, QString(), QStringLiteral("[dav]"),
                  cal.toString(), QString(), QStringLiteral("[davuser]"), server.user(), QString(),
                  QStringLiteral("[dav1]"), work.toString(), QString(), QStringLiteral("[dav2]"),
                  missing.toString()});
    const Outcome r = run({QStringLiteral("--sync"), QStringLiteral("--password-stdin")},
                          server.password().toUtf8() + "\n");
    EXPECT_EQ(r.code, 1) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(missing.toString().toUtf8() + "（色 2）: ") &&
                r.err.contains("カレンダーが見つかりません"))
        << r.err.toStdString();
    // Reads the titles a calendar holds straight from the server. The filter names only VCALENDAR,
    // which every entry has, so all of them come back; sorting makes the result independent of the
    // server's order.
    auto titles = [&](const QUrl& url) {
        interop::dav::Client c(url, server.user(), server.password(), 5000);
        const auto listed = c.report(
            url,
            "<C:calendar-query xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:prop>"
            "<C:calendar-data/></D:prop><C:filter><C:comp-filter name=\"VCALENDAR\"/></C:filter>"
            "</C:calendar-query>");
        QStringList out;
        // "SUMMARY:" is 8 characters long, hence mid(8). iCalendar lines end in CR LF, so
        // splitting at the line feed can leave a carriage return, which trimmed() takes off.
        for (const QString& line : QString::fromUtf8(listed.body).split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String("SUMMARY:"))) out << line.mid(8).trimmed();
        out.sort();
        return out;
    };
    // The failing colour does not hold up the others: colour 1 reached its calendar and colour 3
    // the general one. "歯医者", of colour 2, is in neither, so it was not sent to another calendar
    // in place of its own.
    EXPECT_EQ(titles(work), QStringList{QStringLiteral("会議")});
    EXPECT_EQ(titles(cal), QStringList{QStringLiteral("散歩")});
}

}  // namespace
