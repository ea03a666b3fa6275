// The real program's start, watched by strace: the database file is opened once, as one
// connection, and the check of a file not closed cleanly runs once.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <map>
#include <set>

#include "store/database.h"

namespace {

// What one traced start did with data.mdb.
struct Opens {
    int connections = 0;  // opened for reading and writing, by the program's own process
    int looks = 0;        // opened read-only (the first bytes read to tell a Jet file)
    int checks = 0;       // kromo-dbcheck started
};

// Reads strace's log (-f, one line per call, the thread or process id first). The program's
// own process is every id that did not start another program: its threads, not its helpers.
Opens opensIn(const QString& log, const QString& database) {
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    static const QRegularExpression pidAndCall(QStringLiteral("^(\\d+)\\s+(.*)$"));
    std::set<QString> helpers;
    std::vector<std::pair<QString, QString>> calls;
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = pidAndCall.match(line);
        if (!m.hasMatch()) continue;
        calls.emplace_back(m.captured(1), m.captured(2));
    }
    Opens o;
    if (calls.empty()) return o;
    const QString program = calls.front().first;
    for (const auto& [pid, call] : calls) {
        if (!call.startsWith(QLatin1String("execve(")) || pid == program) continue;
        helpers.insert(pid);
        if (call.contains(QLatin1String("kromo-dbcheck\""))) ++o.checks;
    }
    const QString opened = QLatin1Char('"') + database + QLatin1Char('"');
    for (const auto& [pid, call] : calls) {
        if (helpers.count(pid) || !call.startsWith(QLatin1String("openat(")) ||
            !call.contains(opened))
            continue;
        if (call.contains(QLatin1String("O_RDWR")))
            ++o.connections;
        else
            ++o.looks;
    }
    return o;
}

class OneOpenTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString strace;

    void SetUp() override {
        strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        ASSERT_FALSE(strace.isEmpty()) << "strace is in scripts/packages.txt";
        QProcess probe;
        probe.start(strace,
                    {QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("true")});
        if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
            GTEST_SKIP() << "this machine lets no process trace another";
        const QString built = QStringLiteral(KROMO_PROGRAM_DIR);
        ASSERT_TRUE(QFile::copy(built + QStringLiteral("/kromo"), dir.filePath("kromo")));
        ASSERT_TRUE(QFile::copy(built + QStringLiteral("/p.gif"), dir.filePath("p.gif")));
        store::createEmptyDatabase(dir.filePath("data.mdb"), store::password());
    }

    // Starts the program under strace, waits for its page and kills it, as a crash would end
    // it: the next start finds the file not closed cleanly.
    Opens tracedStart(const QString& log) {
        QFile::remove(dir.filePath("index.html"));
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(strace,
                {QStringLiteral("-f"), QStringLiteral("-e"), QStringLiteral("trace=openat,execve"),
                 QStringLiteral("-o"), log, dir.filePath("kromo")});
        EXPECT_TRUE(p.waitForStarted(20000));
        QElapsedTimer clock;
        clock.start();
        while (!QFileInfo::exists(dir.filePath("index.html")) && clock.elapsed() < 60000 &&
               p.state() == QProcess::Running)
            QThread::msleep(20);
        EXPECT_TRUE(QFileInfo::exists(dir.filePath("index.html"))) << "the program did not start";
        // The page is written after the database is open; what follows it opens no database.
        QThread::msleep(500);
        // The program's id is the first of the log.
        QFile f(log);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray first = f.readLine();
            const qint64 pid = first.left(first.indexOf(' ')).toLongLong();
            if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished(5000);
        }
        return opensIn(log, dir.filePath("data.mdb"));
    }
};

TEST_F(OneOpenTest, AStartOpensTheDatabaseOnceAndChecksItOnce) {
    // A first start makes param.ini from the file's パラム and opens the same file for the
    // session; the start after a crash checks the file again, once.
    for (const char* start : {"first start", "after a crash"}) {
        const Opens o = tracedStart(
            dir.filePath(QStringLiteral("strace-%1.log").arg(QString::fromLatin1(start).left(5))));
        EXPECT_EQ(o.connections, 1) << start;
        EXPECT_LE(o.looks, 1) << start;
        EXPECT_EQ(o.checks, 1) << start;
    }
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("param.ini")));
}

}  // namespace
