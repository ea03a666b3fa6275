// A crash in the middle of a save: the helper program does one param.ini rewrite, one page
// write or one registration, and strace kills it (SIGKILL) at the Nth call of a system call.
// Whatever the moment, the file is its whole old text or its whole new text, the database
// passes its integrity check and holds all of the registration or none of it, and the next
// start loads what is there.
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "settings/session.h"
#include "store/calendar.h"
#include "store/database.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using testing_support::crlf;
using testing_support::Env;
using testing_support::readAll;
using testing_support::writeAll;

const QString kHelper = QStringLiteral(KROMO_FAULT_HELPER);

enum class Outcome { Completed, Killed, Failed };

// LeakSanitizer cannot run under ptrace, so a sanitizer build of the helper checks for
// everything but leaks while strace watches it.
void withoutLeakCheck(QProcess& p) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), asan.isEmpty()
                                                   ? QStringLiteral("detect_leaks=0")
                                                   : asan + QStringLiteral(":detect_leaks=0"));
    p.setProcessEnvironment(env);
}

// Runs `mode` of the helper on `folder` under strace, which kills it at the `when`th call of
// `syscall` (when > 0; 0 runs it untouched).
Outcome runHelper(const QString& mode, const QString& folder, const QString& syscall, int when) {
    QStringList args;
    if (when > 0) {
        args << QStringLiteral("-f") << QStringLiteral("-qq") << QStringLiteral("-o")
             << QStringLiteral("/dev/null") << QStringLiteral("-e")
             << QStringLiteral("trace=") + syscall << QStringLiteral("-e")
             << QStringLiteral("inject=%1:signal=KILL:when=%2").arg(syscall).arg(when);
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    withoutLeakCheck(p);
    if (when > 0)
        p.start(QStringLiteral("strace"), args << kHelper << mode << folder);
    else
        p.start(kHelper, {mode, folder});
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return Outcome::Failed;
    }
    if (p.exitStatus() == QProcess::CrashExit) return Outcome::Killed;
    return p.exitCode() == 0 ? Outcome::Completed : Outcome::Failed;
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

class CrashTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
            GTEST_SKIP() << "strace is not installed";
    }
};

// How often the helper's `mode` calls `syscall` when nothing stops it; -1 when it fails.
int countCalls(const QString& mode, const QString& folder, const QString& syscall) {
    QTemporaryDir traceDir;
    const QString trace = traceDir.filePath(QStringLiteral("trace"));
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    withoutLeakCheck(p);
    p.start(QStringLiteral("strace"),
            {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), trace,
             QStringLiteral("-e"), QStringLiteral("trace=") + syscall, kHelper, mode, folder});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    QFile f(trace);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return static_cast<int>(f.readAll().count(QByteArray(syscall.toLatin1() + '(')));
}

// Kills the helper at calls of each system call a save makes: every call when there are
// a dozen or fewer, else the first few, the last few (where the commit happens) and some
// between; last, one call past the end, which lets it run through. `reset` puts the folder
// back before each run, `check` looks at it after.
template <typename Reset, typename Check>
void killAtCalls(const QString& mode, const QString& folder, const QStringList& syscalls,
                 Reset reset, Check check) {
    for (const QString& syscall : syscalls) {
        reset();
        const int calls = countCalls(mode, folder, syscall);
        ASSERT_GT(calls, 0) << syscall.toStdString() << ": never called, so never killed";
        std::vector<int> at;
        for (int n = 1; n <= calls; ++n)
            if (calls <= 12 || n <= 3 || n > calls - 4 || n % (calls / 4) == 0) at.push_back(n);
        at.push_back(calls + 1);
        for (const int n : at) {
            reset();
            const Outcome r = runHelper(mode, folder, syscall, n);
            ASSERT_NE(r, Outcome::Failed) << syscall.toStdString() << " " << n;
            EXPECT_EQ(r, n > calls ? Outcome::Completed : Outcome::Killed)
                << syscall.toStdString() << " " << n;
            check(syscall + QStringLiteral(" #") + QString::number(n), r);
        }
    }
}

TEST_F(CrashTest, ParamIniIsWholeOldOrWholeNewAndLoads) {
    QTemporaryDir dir;
    const QString folder = dir.path();
    const QString db = folder + QStringLiteral("/data.mdb");
    store::createEmptyDatabase(db, store::password());
    const auto lines = [&](const char* x, const char* y) {
        return crlf({"[path]", db,     "", "[x]", x,      "",       "[y]",  y,        "",
                     "[h]",    "7140", "", "[w]", "9735", "",       "[bc]", "B3D9FF", "",
                     "[tim]",  "0",    "", "",    "",     "[sort]", "0"});
    };
    const QByteArray oldText = lines("1500", "750");
    const QByteArray newText = lines("4321", "8765");
    const QString ini = folder + QStringLiteral("/param.ini");

    killAtCalls(
        QStringLiteral("rewriteSettingsFile"), folder,
        {QStringLiteral("write"), QStringLiteral("fsync"), QStringLiteral("rename")},
        [&] { writeAll(ini, oldText); },
        [&](const QString& at, Outcome r) {
            const QByteArray now = readAll(ini);
            ASSERT_TRUE(now == oldText || now == newText) << at.toStdString() << "\n"
                                                          << now.toStdString();
            if (r == Outcome::Completed) {
                EXPECT_EQ(now, newText) << at.toStdString();
            }
            // The next start loads it, a dum.ini left behind notwithstanding.
            testing_support::FakeClock clock;
            testing_support::FakeDialogs dialogs;
            platform::Platform p{clock, dialogs, folder, {}};
            Session m;
            EXPECT_TRUE(settings::startSession(m, p)) << at.toStdString();
            EXPECT_EQ(m.settings.windowLeft, now == newText ? "4321" : "1500") << at.toStdString();
            EXPECT_EQ(dialogs.messages, QStringList()) << at.toStdString();
            EXPECT_EQ(readAll(ini), now) << at.toStdString();
        });

    // A dum.ini left by a killed rewrite does not stand in the way of the next one.
    writeAll(ini, oldText);
    writeAll(folder + QStringLiteral("/dum.ini"), "half a fi");
    ASSERT_EQ(runHelper(QStringLiteral("rewriteSettingsFile"), folder, {}, 0), Outcome::Completed);
    EXPECT_EQ(readAll(ini), newText);
    EXPECT_EQ(entries(folder), (QStringList{"checked.dat", "data.mdb", "param.ini"}));
}

// Appointments on most days of the 15 shown, so the page takes several writes.
void fillPeriod(const QString& path) {
    store::createEmptyDatabase(path, store::password());
    auto db = store::Database::openWithoutJetConversion(path, store::password());
    store::prefill(*db, 2024, 1, store::HolidayRules::Table);
    store::Transaction tx(*db);
    for (int day = 7; day <= 21; ++day)
        for (int h = 0; h < 24; h += 2)
            db->execute(
                QStringLiteral("INSERT INTO スケジュール (日付,開始時間,終了時間,スケジュール,"
                               "備考,フラグ) VALUES (?,?,?,?,?,?) ;"),
                {QStringLiteral("202401%1").arg(day, 2, 10, QLatin1Char('0')),
                 QStringLiteral("%100").arg(h, 2, 10, QLatin1Char('0')),
                 QStringLiteral("%130").arg(h + 1, 2, 10, QLatin1Char('0')),
                 QStringLiteral("予定%1の長い題名").arg(h).repeated(20), QString(),
                 QString::number(1 + h % 4)});
    tx.commit();
}

TEST_F(CrashTest, IndexHtmlIsWholeOldOrWholeNew) {
    QTemporaryDir dir;
    const QString folder = dir.path();
    fillPeriod(folder + QStringLiteral("/data.mdb"));
    const QString page = folder + QStringLiteral("/index.html");
    ASSERT_EQ(runHelper(QStringLiteral("writePage"), folder, {}, 0), Outcome::Completed);
    const QByteArray newText = readAll(page);
    ASSERT_GT(newText.size(), 30000);
    const QByteArray oldText = "<BODY>old page\r\n";

    killAtCalls(
        QStringLiteral("writePage"), folder,
        {QStringLiteral("write"), QStringLiteral("fsync"), QStringLiteral("rename")},
        [&] { writeAll(page, oldText); },
        [&](const QString& at, Outcome r) {
            const QByteArray now = readAll(page);
            ASSERT_TRUE(now == oldText || now == newText)
                << at.toStdString() << " " << now.size() << " bytes";
            if (r == Outcome::Completed) {
                EXPECT_EQ(now, newText) << at.toStdString();
            }
            // The only thing a kill may leave beside the page is its temporary file, under
            // one fixed name, which the next write takes over.
            for (const QString& name : entries(folder)) {
                if (name == QLatin1String("data.mdb") || name == QLatin1String("index.html"))
                    continue;
                EXPECT_EQ(name, QLatin1String("index.html.tmp")) << at.toStdString();
            }
        });
}

TEST_F(CrashTest, ARegistrationIsAllThereOrNotThere) {
    QTemporaryDir dir;
    const QString folder = dir.path();
    const QString path = folder + QStringLiteral("/data.mdb");
    const QString pristine = folder + QStringLiteral("/pristine.db");
    store::createEmptyDatabase(pristine, store::password());
    {
        auto db = store::Database::openWithoutJetConversion(pristine, store::password());
        store::prefill(*db, 2024, 1, store::HolidayRules::Table);
    }
    const auto reset = [&] {
        for (const char* leftover : {"/data.mdb", "/data.mdb-journal"})
            QFile::remove(folder + QLatin1String(leftover));
        ASSERT_TRUE(QFile::copy(pristine, path));
    };
    const auto rows = [&] {
        auto db = store::Database::openWithoutJetConversion(path, store::password());
        EXPECT_EQ(db->openRecordset(QStringLiteral("PRAGMA integrity_check;")).firstText(), "ok");
        return db
            ->openRecordset(
                QStringLiteral("SELECT count(*) FROM スケジュール WHERE スケジュール = ? ;"),
                {QStringLiteral("朝会")})
            .firstText()
            .toInt();
    };
    reset();
    ASSERT_EQ(runHelper(QStringLiteral("register"), folder, {}, 0), Outcome::Completed);
    const int all = rows();
    ASSERT_EQ(all, 300);

    int killedBefore = 0, killedAfter = 0;
    killAtCalls(QStringLiteral("register"), folder,
                {QStringLiteral("pwrite64"), QStringLiteral("fdatasync"), QStringLiteral("unlink")},
                reset, [&](const QString& at, Outcome r) {
                    const int n = rows();
                    EXPECT_TRUE(n == 0 || n == all) << at.toStdString() << ": " << n << " rows";
                    if (r == Outcome::Completed) {
                        EXPECT_EQ(n, all) << at.toStdString();
                    }
                    if (r == Outcome::Killed) ++(n == 0 ? killedBefore : killedAfter);
                });
    // Some kills came before the commit took hold; they are the ones that could have torn it.
    EXPECT_GT(killedBefore, 0);
}

}  // namespace
