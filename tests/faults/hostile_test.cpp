// Hostile files at start-up, the real start-up sequence on each: a FIFO where a file should be,
// a param.ini too large to read whole, a database crafted to crash the engine, a Jet file
// larger than one can be. Each start ends quickly with its message and the program goes on;
// nothing the user had is written over.
#define SQLITE_HAS_CODEC 1
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "shell/main_window.h"
#include "store/dbcheck.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using testing_support::completeIniLines;
using testing_support::crlf;
using testing_support::Env;
using testing_support::writeAll;

const QString kNoDatabase =
    QStringLiteral("data.mdbが指定フォルダにありません。設定してください。");
const QString kNotOurs = QStringLiteral(
    "指定されたdata."
    "mdbはこのプログラムのデータベースではないか、パスワードが違います。設定してください。");
const QString kIniUnreadable =
    QStringLiteral("param.iniを読み込めませんでした。既定の設定を使います。");

// The file's bytes; for a huge one its size and first page, so as not to read gigabytes.
QByteArray fingerprint(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
    if (f.size() < (qint64{64} << 20)) return f.readAll();
    return QByteArray::number(f.size()) + ':' + f.read(4096);
}

void makeFifo(const QString& path) {
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
        throw std::runtime_error("cannot make the FIFO");
}

// A database of ours, keyed as usual, whose schema holds a table made by CREATE TABLE ... AS,
// written in through writable_schema. The engine of the system crashes parsing it.
void makeEngineCrasher(const QString& path) {
    store::createSchema(path, store::password());
    // Keyed the store's own way, so the crafted file is one the program would take for its own.
    auto db = store::Database::openWithoutJetConversion(path, store::password());
    char* err = nullptr;
    if (sqlite3_exec(db->handle(),
                     "PRAGMA writable_schema = 1;"
                     "INSERT INTO sqlite_master (type, name, tbl_name, rootpage, sql) VALUES "
                     "('table', 't1', 't1', 0, 'CREATE TABLE t1 AS SELECT 1');"
                     "PRAGMA writable_schema = 0;",
                     nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string why = err ? err : "?";
        sqlite3_free(err);
        throw std::runtime_error("cannot craft the database: " + why);
    }
}

// Whether opening `path` the ordinary way kills a process (run in a child of this one).
bool crashesTheEngine(const QString& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            store::Database::openWithoutJetConversion(path, store::password());
        } catch (...) {
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A sanitizer build turns the fault into a report and an exit code of its own.
    return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

class HostileStartTest : public ::testing::Test {
  public:
    std::unique_ptr<Env> env = std::make_unique<Env>();
    std::unique_ptr<MainWindow> form;

    QString file(const char* name) const { return env->file(QString::fromLatin1(name)); }
    // The start-up as main() runs it, in milliseconds. A start blocked on a FIFO is let go
    // after some seconds by a writer that opens and closes it, so a hang fails instead of
    // hanging the test: the writer's open succeeds only while a reader holds the FIFO open,
    // and each it had to let go is counted in `fifosHeld`. What the start read, of files and
    // pipes alike, is in `bytesRead`.
    qint64 start(const QStringList& fifos = {}) {
        std::atomic<bool> done{false};
        fifosHeld = 0;
        std::thread watchdog([&] {
            for (int i = 0; i < 100 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            for (const QString& f : fifos) {
                const int fd = ::open(QFile::encodeName(f).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    ++fifosHeld;
                    ::close(fd);
                }
            }
        });
        const qint64 readBefore = testing_support::bytesReadByThisProcess();
        QElapsedTimer t;
        t.start();
        form = std::make_unique<MainWindow>(env->m, env->platform);
        form->load();
        form->show();
        QCoreApplication::processEvents();
        const qint64 ms = t.elapsed();
        bytesRead = testing_support::bytesReadByThisProcess() - readBefore;
        done = true;
        watchdog.join();
        return ms;
    }
    std::atomic<int> fifosHeld{0};
    qint64 bytesRead = 0;
    void TearDown() override {
        form.reset();
        store::keepCheckRecordIn({});
    }
};

TEST_F(HostileStartTest, EachHostileFileGivesItsMessageQuicklyAndIsLeftAsItWas) {
    const struct {
        const char* name;
        std::function<void(HostileStartTest&)> setUp;
        QStringList fifos;  // relative to the folder, for the watchdog
        QStringList messages;
        bool page;
        QStringList unchanged;  // files that must keep their bytes, shut-down included
    } cases[] = {
        {"param.ini is a FIFO",
         [](HostileStartTest& t) {
             t.env->makeDatabase();
             makeFifo(t.file("param.ini"));
         },
         {"param.ini"},
         {kIniUnreadable},
         true,
         {}},
        {"[path] names a FIFO",
         [](HostileStartTest& t) {
             makeFifo(t.file("pipe.mdb"));
             t.env->writeIni(completeIniLines(t.file("pipe.mdb")));
         },
         {"pipe.mdb"},
         {kNoDatabase},
         false,
         {}},
        {"data.mdb is a FIFO, first start",
         [](HostileStartTest& t) { makeFifo(t.file("data.mdb")); },
         {"data.mdb"},
         {kNoDatabase},
         false,
         {}},
        {"param.ini with over 1 MiB of line feeds appended",
         [](HostileStartTest& t) {
             t.env->makeDatabase();
             writeAll(t.file("param.ini"),
                      crlf(completeIniLines(t.file("data.mdb"))) + QByteArray((1 << 20) + 1, '\n'));
         },
         {},
         {kIniUnreadable},
         true,
         {"param.ini"}},
        {"a database that crashes the engine",
         [](HostileStartTest& t) {
             makeEngineCrasher(t.file("data.mdb"));
             t.env->writeIni(completeIniLines(t.file("data.mdb")));
         },
         {},
         {kNotOurs},
         false,
         {"data.mdb"}},
        {"a Jet file larger than 2 GiB",
         [](HostileStartTest& t) {
             // Sparse: the signature of a Jet 4 file, then nothing up to past 2 GiB.
             QByteArray head(4096, '\0');
             head.replace(4, 16, QByteArray("Standard Jet DB\0", 16));
             head[0x14] = 1;
             writeAll(t.file("data.mdb"), head);
             ASSERT_EQ(::truncate(QFile::encodeName(t.file("data.mdb")).constData(),
                                  (qint64{2} << 30) + 4096),
                       0);
             t.env->writeIni(completeIniLines(t.file("data.mdb")));
         },
         {},
         {kNotOurs},
         false,
         {"data.mdb"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form.reset();
        env = std::make_unique<Env>();
        c.setUp(*this);
        QStringList fifos;
        for (const QString& f : c.fifos) fifos << env->file(f);
        std::map<QString, QByteArray> before;
        for (const QString& f : c.unchanged) before[f] = fingerprint(env->file(f));
        const qint64 ms = start(fifos);
        EXPECT_LT(ms, testing_support::kHangLimitMs) << "start-up took " << ms << " ms";
        // Neither held on a FIFO nor read through a file it is to refuse (the Jet file is over
        // 2 GiB; a start reads some hundred kilobytes of its own, and the over-long param.ini is
        // known by its message).
        EXPECT_EQ(fifosHeld, 0);
        EXPECT_GT(bytesRead, 0) << "nothing read: the count is not there";
        EXPECT_LT(bytesRead, qint64{4} << 20);
        EXPECT_EQ(env->dialogs.messages, c.messages);
        EXPECT_EQ(env->fakeWebView()->navigations.size(), c.page ? 1 : 0);
        EXPECT_TRUE(form->isVisible());
        // The session ends after its window, as in main(): then its database is closed.
        form.reset();
        env->m.db.reset();
        for (const QString& f : c.unchanged)
            EXPECT_EQ(fingerprint(env->file(f)), before[f]) << f.toStdString();
        // A refused database is not recorded as one closed cleanly, and no copy is made.
        EXPECT_EQ(QFileInfo::exists(file("checked.dat")), c.page);
        for (const QString& name : QDir(env->folder()).entryList(QDir::Files))
            EXPECT_FALSE(name.endsWith(QStringLiteral(".jet"))) << name.toStdString();
    }
}

TEST_F(HostileStartTest, TheCraftedDatabaseReallyCrashesTheEngine) {
    // Without the check in a helper process, the case above would take the test down.
    makeEngineCrasher(file("data.mdb"));
    EXPECT_TRUE(crashesTheEngine(file("data.mdb")));
}

TEST_F(HostileStartTest, AFileReplacedAfterACleanCloseIsCheckedAgain) {
    env->makeDatabase();
    env->writeIni(completeIniLines(file("data.mdb")));
    start();
    ASSERT_EQ(env->dialogs.messages, QStringList{});
    form.reset();
    env->m.db.reset();
    ASSERT_TRUE(QFileInfo::exists(file("checked.dat")));
    // The same path, another file: the record of the clean close does not cover it.
    ASSERT_TRUE(QFile::remove(file("data.mdb")));
    makeEngineCrasher(file("data.mdb"));
    env->dialogs.messages.clear();
    start();
    EXPECT_EQ(env->dialogs.messages, QStringList{kNotOurs});
}

// The commands open the database the program would open; a file never closed cleanly here is
// checked by kromo-dbcheck first, as at a window start, and each command refuses the crafted one.
TEST(HostileCommandTest, EachCommandRefusesTheDatabaseThatCrashesTheEngine) {
    Env env;
    const QString built = QStringLiteral(KROMO_PROGRAM_DIR);
    for (const char* name : {"kromo", "kromo-dbcheck", "p.gif"})
        ASSERT_TRUE(QFile::copy(built + '/' + name, env.file(QString::fromLatin1(name)))) << name;
    const QString db = env.file(QStringLiteral("data.mdb"));
    makeEngineCrasher(db);
    env.writeIni(completeIniLines(db));
    writeAll(env.file(QStringLiteral("in.ics")),
             "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nEND:VCALENDAR\r\n");
    const QByteArray before = fingerprint(db);
    const QStringList commands[] = {
        {QStringLiteral("--export"), env.file(QStringLiteral("out.ics"))},
        {QStringLiteral("--import"), env.file(QStringLiteral("in.ics"))},
        {QStringLiteral("--sync"), QStringLiteral("--url"),
         QStringLiteral("http://127.0.0.1:9/c/")},
        {QStringLiteral("--pdf"), env.file(QStringLiteral("out.pdf"))},
    };
    for (const QStringList& args : commands) {
        SCOPED_TRACE(args.front().toStdString());
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                 QStringLiteral("unix:path=/nonexistent/kromo-test-bus"));
        p.setProcessEnvironment(e);
        p.start(env.file(QStringLiteral("kromo")), args);
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1);
        // Qt may say something of its own before (--pdf starts the web engine).
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.contains(kNotOurs + QStringLiteral("（") + db)) << err.toStdString();
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
        EXPECT_EQ(fingerprint(db), before);
        EXPECT_FALSE(QFileInfo::exists(env.file(QStringLiteral("checked.dat"))));
    }
    EXPECT_FALSE(QFileInfo::exists(env.file(QStringLiteral("out.ics"))));
    EXPECT_FALSE(QFileInfo::exists(env.file(QStringLiteral("out.pdf"))));
}

}  // namespace
