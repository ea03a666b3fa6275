// The commands without a window: wrong uses, and the real program exporting and importing
// through param.ini's database, refusing while the program runs, writing nothing on failure.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include "interop/ical.h"
#include "platform/instance_lock.h"
#include "shell/command_line.h"
#include "store/database.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using testing_support::addAppointment;
using testing_support::Env;
using testing_support::Row;

struct Outcome {
    int code;
    QString out, err;
};

Outcome runInProcess(const QStringList& args, const QString& folder) {
    QString out, err;
    QTextStream o(&out), e(&err);
    const int code = shell::runCommand(args, folder, o, e);
    o.flush();
    e.flush();
    return {code, out, err};
}

TEST(CommandLineTest, WrongUsesPrintTheUsageAndExit2) {
    Env env;
    const struct {
        QStringList args;
        const char* reason;
    } cases[] = {
        {{"--frobnicate"}, "--frobnicate というコマンドはありません。"},
        {{"--export"}, "--export にはファイルを一つ指定してください。"},
        {{"--export", "a.ics", "b.ics"}, "--export にはファイルを一つ指定してください。"},
        {{"--export", "a.ics", "--from"}, "--from の値がありません。"},
        {{"--export", "a.ics", "--from", "2024"},
         "--from には YYYYMMDD の日付を指定してください。"},
        {{"--export", "a.ics", "--to", "20240230"},
         "--to には YYYYMMDD の日付を指定してください。"},
        {{"--export", "a.ics", "--from", "20240501", "--to", "20240401"},
         "--from の日付が --to の日付より後です。"},
        {{"--export", "a.ics", "--to", "20240501", "--to", "20240601"}, "--to が二度あります。"},
        {{"--import", "a.ics", "--from", "20240101"}, "--import に --from は指定できません。"},
        {{"--help", "x"}, "--help に引数は要りません。"},
    };
    env.makeDatabase();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const Outcome r = runInProcess(c.args, env.folder());
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(r.err, QString::fromUtf8(c.reason) + QLatin1Char('\n') + shell::usage());
        EXPECT_FALSE(QFile::exists(env.file(QStringLiteral("a.ics"))));
    }
}

TEST(CommandLineTest, HelpListsEveryCommand) {
    const Outcome r = runInProcess({QStringLiteral("--help")}, QStringLiteral("/nonexistent"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, shell::usage());
    for (const char* c : {"kromo --export FILE [--from YYYYMMDD] [--to YYYYMMDD]\n",
                          "kromo --import FILE\n", "kromo --help\n"})
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(c))) << c;
}

TEST(CommandLineTest, OnlyDoubleDashArgumentsAreCommands) {
    EXPECT_TRUE(shell::isCommand({QStringLiteral("--import"), QStringLiteral("x")}));
    EXPECT_FALSE(shell::isCommand({}));
    EXPECT_FALSE(shell::isCommand({QStringLiteral("-platform"), QStringLiteral("offscreen")}));
}

// The real program, copied into a program folder of its own, run without any display.
struct RealCommand : ::testing::Test {
    Env env;
    QString dbPath;

    void SetUp() override {
        const QString built = QStringLiteral(KROMO_PROGRAM_DIR);
        ASSERT_TRUE(
            QFile::copy(built + QStringLiteral("/kromo"), env.file(QStringLiteral("kromo"))));
        ASSERT_TRUE(
            QFile::copy(built + QStringLiteral("/p.gif"), env.file(QStringLiteral("p.gif"))));
        // The database lies where param.ini says, not in the program folder.
        QDir(env.folder()).mkdir(QStringLiteral("elsewhere"));
        dbPath = env.makeDatabase(QStringLiteral("elsewhere/schedule.mdb"));
        env.writeIni({QStringLiteral("[path]"), dbPath});
    }

    // `environment` names variables to set, or to remove when their value is null.
    Outcome run(const QStringList& args, const QByteArray& input = {},
                const QMap<QString, QString>& environment = {}) {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            e.remove(QString::fromLatin1(v));
        for (auto it = environment.begin(); it != environment.end(); ++it) {
            if (it.value().isNull())
                e.remove(it.key());
            else
                e.insert(it.key(), it.value());
        }
        p.setProcessEnvironment(e);
        p.start(env.file(QStringLiteral("kromo")), args);
        p.write(input);
        p.closeWriteChannel();
        if (!p.waitForFinished(60000)) return {-1, {}, {}};
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    std::unique_ptr<store::Database> db() {
        return store::Database::openWithoutJetConversion(dbPath, store::password());
    }
};

TEST_F(RealCommand, ExportsAndImportsTheDatabaseOfParamIni) {
    {
        auto d = db();
        addAppointment(*d, {"20240105", "0900", "1000", "会議", " ", "1"});
        testing_support::addAppointmentOverDays(*d, {{"20240301", "2200", "2400", "夜", " ", "2"},
                                                     {"20240302", "0000", "0100", "夜", " ", "2"}});
    }
    const QString file = env.file(QStringLiteral("out.ics"));
    const Outcome all = run({QStringLiteral("--export"), file});
    EXPECT_EQ(all.code, 0) << all.err.toStdString();
    EXPECT_EQ(all.out, QStringLiteral("予定を 2 件書き出しました。\n"));
    const Outcome part = run({QStringLiteral("--export"), env.file(QStringLiteral("part.ics")),
                              QStringLiteral("--from"), QStringLiteral("20240201"),
                              QStringLiteral("--to"), QStringLiteral("20240331")});
    EXPECT_EQ(part.out, QStringLiteral("予定を 1 件書き出しました。\n"));

    // Into an empty database: the same rows; a second time: nothing new.
    { db()->execute(QStringLiteral("DELETE FROM スケジュール ;")); }
    const Outcome in = run({QStringLiteral("--import"), file});
    EXPECT_EQ(in.code, 0) << in.err.toStdString();
    EXPECT_EQ(in.out, QStringLiteral("予定を 2 件（日ごとの行 3）読み込みました。\n"));
    const Outcome again = run({QStringLiteral("--import"), file});
    EXPECT_EQ(again.out, QStringLiteral("予定を 0 件読み込みました（2 件は既にありました）。\n"));
    EXPECT_EQ(testing_support::rows(*db()),
              (std::vector<Row>{{"20240105", "0900", "1000", "会議", " ", "1"},
                                {"20240301", "2200", "2400", "夜", " ", "2"},
                                {"20240302", "0000", "0100", "夜", " ", "2"}}));
    EXPECT_FALSE(QFile::exists(env.file(QStringLiteral("index.html"))));
}

// 295,000 components nested in one event, 4.1 MB, within the bound of an event's size: the
// program imports the rest and names the event, instead of crashing in libical.
TEST_F(RealCommand, ImportSkipsAndNamesAnEventNestedTooDeep) {
    QByteArray text =
        "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//test//EN\n"
        "BEGIN:VEVENT\nUID:p\nDTSTART:20240110T090000\nDTEND:20240110T100000\n"
        "SUMMARY:普通\nEND:VEVENT\n"
        "BEGIN:VEVENT\nUID:d\nDTSTART:20240111T090000\nSUMMARY:深い\n";
    for (int i = 0; i < 295000; ++i) text += "BEGIN:X\n";
    for (int i = 0; i < 295000; ++i) text += "END:X\n";
    text += "END:VEVENT\nEND:VCALENDAR\n";
    ASSERT_LT(text.size(), interop::kMaxComponentBytes);
    const QString file = env.file(QStringLiteral("deep.ics"));
    testing_support::writeAll(file, text);
    const Outcome in = run({QStringLiteral("--import"), file});
    EXPECT_EQ(in.code, 0) << in.err.toStdString();
    EXPECT_EQ(in.out,
              QStringLiteral("予定を 1 件読み込みました（1 件は読めませんでした: 「深い」入れ子が深"
                             "すぎます）。\n"));
    const std::vector<Row> stored = testing_support::rows(*db());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().title, QStringLiteral("普通"));
}

TEST_F(RealCommand, ImportBuildsMissingMonthsByTheChosenHolidays) {
    QFile ics(env.file(QStringLiteral("in.ics")));
    ASSERT_TRUE(ics.open(QIODevice::WriteOnly));
    ics.write(
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:a\r\n"
        "DTSTART:20301223T090000\r\nDTEND:20301223T100000\r\nSUMMARY:会議\r\nEND:VEVENT\r\n"
        "END:VCALENDAR\r\n");
    ics.close();
    // 23 December 2030, a Monday: a holiday only in the table, which only "0" chooses.
    const struct {
        const char* hol;  // nullptr: no [hol] key
        const char* color;
    } cases[] = {{"1", "None"}, {"0", "Red"}, {nullptr, "None"}};
    for (const auto& c : cases) {
        db()->execute(QStringLiteral("DELETE FROM 日付 ;"));
        db()->execute(QStringLiteral("DELETE FROM スケジュール ;"));
        QStringList ini{QStringLiteral("[path]"), dbPath};
        if (c.hol) ini << QString() << QStringLiteral("[hol]") << QLatin1String(c.hol);
        env.writeIni(ini);
        const Outcome in = run({QStringLiteral("--import"), ics.fileName()});
        EXPECT_EQ(in.code, 0) << in.err.toStdString();
        auto rs =
            db()->openRecordset(QStringLiteral("SELECT 色 FROM 日付 WHERE 日付 = '20301223' ;"));
        ASSERT_FALSE(rs.empty()) << (c.hol ? c.hol : "no key");
        EXPECT_EQ(rs.firstText(), QLatin1String(c.color)) << (c.hol ? c.hol : "no key");
    }
}

// A period's export builds the months the period lacks, by the chosen holidays, with the
// occurrences of a series without an end there: the file holds what the window shows.
TEST_F(RealCommand, ExportOfAPeriodBuildsItsMonthsWithTheSeriesWithoutEnd) {
    const QString ics = env.file(QStringLiteral("weekly.ics"));
    testing_support::writeAll(
        ics,
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\n"
        "UID:weekly-open@test\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:20240109T100000\r\n"
        "DTEND:20240109T110000\r\nRRULE:FREQ=WEEKLY;BYDAY=TU\r\nSUMMARY:定例会\r\n"
        "END:VEVENT\r\nEND:VCALENDAR\r\n");
    env.writeIni({QStringLiteral("[path]"), dbPath, QString(), QStringLiteral("[hol]"),
                  QStringLiteral("0")});
    const Outcome in = run({QStringLiteral("--import"), ics});
    ASSERT_EQ(in.code, 0) << in.err.toStdString();
    const QString out = env.file(QStringLiteral("december.ics"));
    const Outcome part =
        run({QStringLiteral("--export"), out, QStringLiteral("--from"), QStringLiteral("20311201"),
             QStringLiteral("--to"), QStringLiteral("20311231")});
    EXPECT_EQ(part.code, 0) << part.err.toStdString();
    // The Tuesdays of December 2031: the 2nd, 9th, 16th, 23rd and 30th.
    EXPECT_EQ(part.out, QStringLiteral("予定を 5 件書き出しました。\n"));
    EXPECT_EQ(testing_support::readAll(out).count("SUMMARY:定例会"), 5);
    auto rs = db()->openRecordset(QStringLiteral("SELECT 色 FROM 日付 WHERE 日付 = '20311223' ;"));
    EXPECT_EQ(rs.firstText(), QStringLiteral("Red"));  // the fixed table, as [hol] 0 chooses
}

// --url is stored in param.ini: a user name written into the address is taken out and becomes
// the account's, a password there is refused and nothing is stored.
TEST_F(RealCommand, SyncTakesTheUserOutOfTheAddressAndRefusesAPasswordThere) {
    const QByteArray ini = testing_support::readAll(env.file(QStringLiteral("param.ini")));
    const QString url = QStringLiteral("--url"), sync = QStringLiteral("--sync");
    const struct {
        const char* name;
        QStringList args;
        QString reason;
    } refused[] = {
        {"a password in the address",
         {sync, url, "http://alice:s3cret-7f@127.0.0.1:9/cal/"},
         "--url のアドレスにパスワードを含めないでください（パスワードは --password-stdin "
         "で渡せます）。"},
        {"a password and another --user",
         {sync, url, "http://alice:s3cret-7f@127.0.0.1:9/cal/", "--user", "bob"},
         "--url のアドレスにパスワードを含めないでください（パスワードは --password-stdin "
         "で渡せます）。"},
        {"another user than --user",
         {sync, url, "http://carol@127.0.0.1:9/cal/", "--user", "alice"},
         "--url のユーザー名「carol」と --user の「alice」が違います。"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const Outcome r = run(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_TRUE(r.err.startsWith(c.reason + QLatin1Char('\n'))) << r.err.toStdString();
        EXPECT_EQ(testing_support::readAll(env.file(QStringLiteral("param.ini"))), ini);
    }
    // No server answers there: the run fails after the account was registered.
    const Outcome taken =
        run({sync, url, "http://dave@127.0.0.1:9/cal", "--password-stdin"}, "x\n");
    EXPECT_EQ(taken.code, 1) << taken.err.toStdString();
    const QByteArray stored = testing_support::readAll(env.file(QStringLiteral("param.ini")));
    EXPECT_TRUE(stored.contains("[dav]\r\nhttp://127.0.0.1:9/cal/\r\n")) << stored.constData();
    EXPECT_TRUE(stored.contains("[davuser]\r\ndave\r\n")) << stored.constData();
}

// The page as a PDF file says its one line and nothing of the web engine's messages: neither
// the runtime folder Qt falls back on without XDG_RUNTIME_DIR, nor the graphics it does
// without, nor the sandbox; a failure says only what failed.
TEST_F(RealCommand, PdfPrintsOnlyItsOwnWords) {
#ifdef KROMO_SANITIZED
    // The web engine is not built for the sanitizers, and its own faults would fill standard
    // error: like the other tests of the web view, this one runs in the plain build alone.
    GTEST_SKIP() << "the web engine runs in the plain build only";
#endif
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    const QString pdf = env.file(QStringLiteral("week.pdf"));
    const QStringList args = {QStringLiteral("--pdf"), pdf, QStringLiteral("--date"),
                              QStringLiteral("20240108")};
    const QString runtimeDir = QStringLiteral("XDG_RUNTIME_DIR");
    for (const QString& value : {QString(), runtime.path()}) {
        const Outcome r = run(args, {}, {{runtimeDir, value}});
        EXPECT_EQ(r.code, 0) << value.toStdString();
        EXPECT_EQ(r.err, QString()) << value.toStdString();
        EXPECT_EQ(r.out,
                  QStringLiteral("20240108 から 7 日間の予定を %1 に書き出しました。\n").arg(pdf))
            << value.toStdString();
        EXPECT_TRUE(testing_support::readAll(pdf).startsWith("%PDF-")) << value.toStdString();
        QFile::remove(pdf);
    }
    const QString nowhere = env.file(QStringLiteral("no/such/folder/week.pdf"));
    const Outcome bad = run(
        {QStringLiteral("--pdf"), nowhere, QStringLiteral("--date"), QStringLiteral("20240108")},
        {}, {{runtimeDir, QString()}});
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.err, QStringLiteral("PDF ファイル %1 を書き出せませんでした。\n").arg(nowhere));
    EXPECT_TRUE(bad.out.isEmpty()) << bad.out.toStdString();
}

TEST_F(RealCommand, FailuresSayWhyExit1AndWriteNothing) {
    const QString file = env.file(QStringLiteral("out.ics"));
    {
        const platform::InstanceLock running(env.folder());
        ASSERT_TRUE(running.acquired());
        const Outcome r = run({QStringLiteral("--export"), file});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, QStringLiteral("既に起動しています。\n"));
        EXPECT_FALSE(QFile::exists(file));
    }
    QFile html(env.file(QStringLiteral("page.ics")));
    ASSERT_TRUE(html.open(QIODevice::WriteOnly));
    html.write("<html><body>no calendar</body></html>\n");
    html.close();
    const Outcome bad = run({QStringLiteral("--import"), html.fileName()});
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.err,
              QStringLiteral("読み込めませんでした: iCalendar のファイルではありません\n"));
    EXPECT_TRUE(bad.out.isEmpty());
    EXPECT_TRUE(testing_support::rows(*db()).empty());

    const Outcome missing = run({QStringLiteral("--import"), env.file(QStringLiteral("none.ics"))});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, QStringLiteral("読み込めませんでした: ファイルを開けません\n"));

    const Outcome noFolder =
        run({QStringLiteral("--export"), env.file(QStringLiteral("no/such/folder/x.ics"))});
    EXPECT_EQ(noFolder.code, 1);
    EXPECT_TRUE(noFolder.err.startsWith(QStringLiteral("書き出せませんでした: ")))
        << noFolder.err.toStdString();

    // The database itself, by its name or through a link, is never the export's file.
    const QString link = env.file(QStringLiteral("schedule.ics"));
    ASSERT_TRUE(QFile::link(dbPath, link));
    const QByteArray database = testing_support::readAll(dbPath);
    for (const QString& target : {dbPath, link}) {
        const Outcome onDb = run({QStringLiteral("--export"), target});
        EXPECT_EQ(onDb.code, 1) << target.toStdString();
        EXPECT_EQ(onDb.err, QStringLiteral("書き出せませんでした: %1 はデータベースのファイルです。"
                                           "別の名前を指定してください\n")
                                .arg(target));
        EXPECT_EQ(testing_support::readAll(dbPath), database);
    }
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    env.writeIni({QStringLiteral("[path]"), env.file(QStringLiteral("gone.mdb"))});
    const Outcome noDb = run({QStringLiteral("--import"), html.fileName()});
    EXPECT_EQ(noDb.code, 1);
    EXPECT_EQ(noDb.err, QStringLiteral("data.mdbが指定フォルダにありません。設定してください。（") +
                            env.file(QStringLiteral("gone.mdb")) + QStringLiteral("）\n"));
    EXPECT_FALSE(QFile::exists(env.file(QStringLiteral("gone.mdb"))));

    // A program folder that everyone may write to: another user could have put param.ini or a
    // helper there. Refused before anything there is read or written.
    env.writeIni({QStringLiteral("[path]"), dbPath});
    ASSERT_TRUE(QFile::remove(env.file(QStringLiteral("kromo.lock"))));
    const QByteArray folder = QFile::encodeName(env.folder());
    ASSERT_EQ(::chmod(folder.constData(), 0777), 0);
    const Outcome shared = run({QStringLiteral("--export"), file});
    ::chmod(folder.constData(), 0700);
    EXPECT_EQ(shared.code, 1);
    EXPECT_EQ(shared.err,
              QStringLiteral("フォルダ「%1」にはほかのユーザーも書き込めます。そのユーザーが設定や"
                             "補助プログラムを置き換えられるため、このフォルダでは起動できません"
                             "（chmod go-w で書き込めなくしてください）。\n")
                  .arg(env.folder()));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(env.file(QStringLiteral("kromo.lock"))));
}

}  // namespace
