// One running copy per program folder: the lock, what a second start shows, and that the real
// program's second start touches no file while the first one runs.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstring>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include "platform/instance_lock.h"
#include "shell/single_instance.h"
#include "store/database.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using testing_support::FakeDialogs;

const QString kHelper = QStringLiteral(KROMO_FAULT_HELPER);

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// The helper's exit code for trying the lock of `folder`.
int tryLock(const QString& folder) {
    QProcess p;
    p.start(kHelper, {QStringLiteral("lock-try"), folder});
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit) return -1;
    return p.exitCode();
}

TEST(InstanceLockTest, OneHolderPerFolderUntilReleased) {
    QTemporaryDir dir, other;
    {
        const platform::InstanceLock first(dir.path());
        ASSERT_TRUE(first.acquired());
        EXPECT_FALSE(platform::InstanceLock(dir.path()).acquired());
        EXPECT_EQ(tryLock(dir.path()), 1);
        EXPECT_TRUE(platform::InstanceLock(other.path()).acquired());
        // The lock file is all it makes, and it is never written.
        EXPECT_EQ(entries(dir.path()), QStringList{"kromo.lock"});
        EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("kromo.lock"))).size(), 0);
    }
    // The owner's only, so that no other user can open it to hold the lock; also one that an
    // earlier version left readable by everyone.
    const QByteArray lockFile = QFile::encodeName(dir.filePath(QStringLiteral("kromo.lock")));
    const auto modeOf = [&] {
        struct stat st {};
        return ::stat(lockFile.constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(0);
    };
    EXPECT_EQ(modeOf(), 0600u);
    ASSERT_EQ(::chmod(lockFile.constData(), 0644), 0);
    { EXPECT_TRUE(platform::InstanceLock(dir.path()).acquired()); }
    EXPECT_EQ(modeOf(), 0600u);
    EXPECT_EQ(tryLock(dir.path()), 0);
    EXPECT_TRUE(platform::InstanceLock(dir.path()).acquired());
}

TEST(InstanceLockTest, ALinkAtTheLockIsNotFollowed) {
    QTemporaryDir dir, elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("victim"));
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("kept");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(victim, dir.filePath(QStringLiteral("kromo.lock"))));

    const platform::InstanceLock lock(dir.path());
    EXPECT_FALSE(lock.acquired());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(victim).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_size, 4);
}

TEST(InstanceLockTest, AKilledHolderLeavesTheLockFree) {
    QTemporaryDir dir;
    QProcess holder;
    holder.start(kHelper, {QStringLiteral("lock-hold"), dir.path()});
    ASSERT_TRUE(holder.waitForReadyRead(20000));
    ASSERT_EQ(holder.readLine().trimmed(), "held");
    EXPECT_FALSE(platform::InstanceLock(dir.path()).acquired());
    EXPECT_EQ(tryLock(dir.path()), 1);

    ::kill(static_cast<pid_t>(holder.processId()), SIGKILL);
    ASSERT_TRUE(holder.waitForFinished(20000));
    EXPECT_EQ(tryLock(dir.path()), 0);
    EXPECT_TRUE(platform::InstanceLock(dir.path()).acquired());
}

TEST(StartAllowedTest, OnlyTheSecondCopyShowsTheMessage) {
    QTemporaryDir dir;
    const platform::InstanceLock first(dir.path());
    FakeDialogs dialogs;
    EXPECT_TRUE(shell::startAllowed(first, dialogs));
    EXPECT_TRUE(dialogs.messages.isEmpty());

    const platform::InstanceLock second(dir.path());
    EXPECT_FALSE(shell::startAllowed(second, dialogs));
    EXPECT_EQ(dialogs.messages, QStringList{QStringLiteral("既に起動しています。")});
    EXPECT_EQ(entries(dir.path()), QStringList{"kromo.lock"});
}

// Starts the program must refuse, writing nothing: a lock that cannot be taken leaves nothing
// to keep a second copy off the same files, and a folder name with a line break cannot be
// written as the one line of "[path]".
TEST(StartAllowedTest, HostileProgramFoldersAreRefusedWithTheirReason) {
    struct Row {
        const char* name;
        std::function<QString(const QString& base)> prepare;  // makes the folder, returns it
        QString message;
    };
    const QString noLock = QStringLiteral(
        "プログラムのフォルダにロックファイル kromo.lock を作れないため、起動できません（%1）。");
    const Row rows[] = {
        {"kromo.lock is a folder",
         [](const QString& base) {
             QDir(base).mkdir(QStringLiteral("kromo.lock"));
             return base;
         },
         noLock.arg(QStringLiteral("同じ名前のフォルダがあります"))},
        {"program folder is gone",
         [](const QString& base) { return base + QStringLiteral("/gone"); },
         noLock.arg(QString::fromLocal8Bit(strerror(ENOENT)))},
    };
    for (const Row& r : rows) {
        QTemporaryDir dir;
        const QString folder = r.prepare(dir.path());
        const QStringList before = entries(dir.path());
        const platform::InstanceLock lock(folder);
        FakeDialogs dialogs;
        EXPECT_FALSE(shell::startAllowed(lock, dialogs)) << r.name;
        EXPECT_EQ(dialogs.messages, QStringList{r.message}) << r.name;
        EXPECT_EQ(entries(dir.path()), before) << r.name;
    }

    const QString lineBreak = QStringLiteral(
        "プログラムのフォルダ名に改行が含まれているため、起動できません。"
        "改行のない名前のフォルダに移してから起動してください。");
    for (const char* folder : {"/tmp/a\nb", "/tmp/a\rb", "/tmp/a\r\n"})
        EXPECT_EQ(shell::folderRefusal(QString::fromUtf8(folder)), lineBreak) << folder;
    EXPECT_EQ(shell::folderRefusal(QStringLiteral("/tmp/予定 表")), std::nullopt);
}

// Whether the user's primary group is a group of the user alone (Debian's user private group),
// whose write bit lets nobody else in.
bool primaryGroupIsPrivate() {
    const passwd* user = ::getpwuid(::geteuid());
    const group* g = user ? ::getgrgid(user->pw_gid) : nullptr;
    if (!g || std::strcmp(g->gr_name, user->pw_name) != 0) return false;
    for (char** m = g->gr_mem; *m; ++m)
        if (std::strcmp(*m, user->pw_name) != 0) return false;
    return true;
}

// A folder another user can change lets that user replace param.ini or a helper, which then runs
// as this user; the program refuses it, saying which folder and why. The tests run as root, so
// "another user" is nobody (65534).
TEST(StartAllowedTest, FoldersOthersCanChangeAreRefusedWithWhichAndWhy) {
    constexpr uid_t kNobody = 65534;
    const QString notOwn = QStringLiteral(
        "フォルダ「%1」はほかのユーザーのものです。そのユーザーが予定や設定を読み書きできるため、"
        "このフォルダでは起動できません。");
    const QString writable = QStringLiteral(
        "フォルダ「%1」にはほかのユーザーも書き込めます。そのユーザーが設定や補助プログラムを"
        "置き換えられるため、このフォルダでは起動できません（chmod go-w "
        "で書き込めなくしてください）。");
    const QString helper = QStringLiteral(
        "補助プログラムのフォルダ「%"
        "1」はほかのユーザーが書き換えられます。置き換えられた補助プログラムが"
        "あなたの権限で動くおそれがあるため、起動できません。");
    const struct Row {
        const char* name;
        mode_t mode;
        uid_t owner;               // -1: the user
        gid_t group;               // -1: the user's
        QString program, helpers;  // the refusals, "%1" the folder; empty: none
    } rows[] = {
        {"the user's own, 0700", 0700, uid_t(-1), gid_t(-1), {}, {}},
        {"the user's own, 0755 (a build's bin/)", 0755, uid_t(-1), gid_t(-1), {}, {}},
        {"writable by everyone", 0777, uid_t(-1), gid_t(-1), writable, helper},
        {"writable by everyone, sticky (/tmp)", 01777, uid_t(-1), gid_t(-1), writable, helper},
        {"writable by another group", 0775, uid_t(-1), kNobody, writable, helper},
        {"owned by another user", 0755, kNobody, gid_t(-1), notOwn, helper},
        {"owned by root (/usr/libexec/kromo)",
         0755,
         0,
         0,
         ::geteuid() == 0 ? QString() : notOwn,
         {}},
        {"group-writable by the user's private group", 0775, uid_t(-1), gid_t(-1),
         primaryGroupIsPrivate() ? QString() : writable,
         primaryGroupIsPrivate() ? QString() : helper},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("kromo"));
        ASSERT_TRUE(QDir().mkdir(folder));
        const QByteArray native = QFile::encodeName(folder);
        ASSERT_EQ(::chown(native.constData(), r.owner, r.group), 0) << "changing owners needs root";
        ASSERT_EQ(::chmod(native.constData(), r.mode), 0);
        const auto expected = [&](const QString& text) {
            return text.isEmpty() ? std::optional<QString>() : text.arg(folder);
        };
        EXPECT_EQ(shell::folderRefusal(folder), expected(r.program));
        EXPECT_EQ(shell::helperFolderRefusal(folder), expected(r.helpers));
    }
    // The program runs where it was built.
    EXPECT_EQ(shell::folderRefusal(QStringLiteral(KROMO_PROGRAM_DIR)), std::nullopt);
    EXPECT_EQ(shell::helperFolderRefusal(QStringLiteral(KROMO_PROGRAM_DIR)), std::nullopt);
}

struct FileState {
    bool exists = false;
    ino_t inode = 0;
    QByteArray bytes;
    friend bool operator==(const FileState&, const FileState&) = default;
};

FileState stateOf(const QString& path) {
    FileState s;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return s;
    s.exists = true;
    s.inode = st.st_ino;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) s.bytes = f.readAll();
    return s;
}

// The real program in a folder of its own (the program folder is where the executable lies,
// links resolved, so it is copied, not linked).
class RealProgram : public ::testing::Test {
  protected:
    QTemporaryDir dir;

    void SetUp() override {
        const QString built = QStringLiteral(KROMO_PROGRAM_DIR);
        ASSERT_TRUE(QFile::copy(built + QStringLiteral("/kromo"), dir.filePath("kromo")));
        ASSERT_TRUE(QFile::copy(built + QStringLiteral("/p.gif"), dir.filePath("p.gif")));
        store::createEmptyDatabase(dir.filePath("data.mdb"), store::password());
    }

    void start(QProcess& p) {
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.setProcessEnvironment([] {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            return env;
        }());
        p.start(dir.filePath("kromo"), {});
        ASSERT_TRUE(p.waitForStarted(20000));
    }

    static void stop(QProcess& p) {
        if (p.state() == QProcess::NotRunning) return;
        ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
        p.waitForFinished(20000);
    }
};

TEST_F(RealProgram, ASecondStartTouchesNoFileWhileTheFirstRuns) {
    QProcess first;
    start(first);
    // The first copy is up once it has written its page.
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(dir.filePath("index.html")) && clock.elapsed() < 30000 &&
           first.state() == QProcess::Running)
        QThread::msleep(20);
    const qint64 startUp = clock.elapsed();
    ASSERT_TRUE(QFileInfo::exists(dir.filePath("index.html"))) << "the first copy did not start";
    // The page is its start-up's last write; what it leaves behind (a journal, a temporary file)
    // is gone once two looks a moment apart find the folder and both files as they were.
    const auto look = [&] {
        return std::tuple{entries(dir.path()), stateOf(dir.filePath("param.ini")),
                          stateOf(dir.filePath("index.html"))};
    };
    auto last = look();
    ASSERT_TRUE(testing_support::pollUntil(
        [&] {
            QThread::msleep(100);
            auto now = look();
            const bool same = now == last;
            last = std::move(now);
            return same;
        },
        30000))
        << "the first copy kept writing";
    EXPECT_FALSE(platform::InstanceLock(dir.path()).acquired()) << "the program took no lock";

    const QStringList before = entries(dir.path());
    const FileState ini = stateOf(dir.filePath("param.ini"));
    const FileState page = stateOf(dir.filePath("index.html"));
    ASSERT_TRUE(ini.exists);

    QProcess second;
    start(second);
    // The second asks the first to come forward and ends, having written no file.
    second.waitForFinished(static_cast<int>(std::max<qint64>(20000, 2 * startUp)));
    EXPECT_EQ(entries(dir.path()), before);
    EXPECT_TRUE(stateOf(dir.filePath("param.ini")) == ini);
    EXPECT_TRUE(stateOf(dir.filePath("index.html")) == page);
    EXPECT_EQ(second.state(), QProcess::NotRunning);
    EXPECT_EQ(second.exitCode(), 0);
    stop(second);
    stop(first);

    // With the first copy gone, a new start runs and rewrites the page.
    QProcess third;
    start(third);
    clock.restart();
    while (stateOf(dir.filePath("index.html")).inode == page.inode && clock.elapsed() < 30000 &&
           third.state() == QProcess::Running)
        QThread::msleep(20);
    EXPECT_NE(stateOf(dir.filePath("index.html")).inode, page.inode);
    stop(third);
}

// The real program in a folder it must refuse writes nothing there, however long it is left.
TEST_F(RealProgram, RefusedFoldersAreLeftAsTheyWere) {
    const auto copyInto = [&](const QString& folder, QStringList names) {
        EXPECT_TRUE(QDir().mkpath(folder));
        for (const QString& name : names)
            EXPECT_TRUE(QFile::copy(dir.filePath(name), folder + "/" + name)) << name.toStdString();
    };
    const QStringList portable = {"kromo", "p.gif", "data.mdb"};
    const QString lineBreakFolder = dir.filePath(QStringLiteral("予定\n表"));
    copyInto(lineBreakFolder, portable);
    const QString everyone = dir.filePath(QStringLiteral("everyone"));
    copyInto(everyone, portable);
    ASSERT_EQ(::chmod(QFile::encodeName(everyone).constData(), 0777), 0);
    const QString nobodys = dir.filePath(QStringLiteral("nobodys"));
    copyInto(nobodys, portable);
    ASSERT_EQ(::chown(QFile::encodeName(nobodys).constData(), 65534, 65534), 0)
        << "changing owners needs root";
    // An installed program (no p.gif beside it) whose data folder someone else made.
    const QString bin = dir.filePath(QStringLiteral("bin"));
    copyInto(bin, {"kromo"});
    const QString xdg = dir.filePath(QStringLiteral("xdg"));
    copyInto(xdg + "/kromo", {"data.mdb"});
    ASSERT_EQ(::chown(QFile::encodeName(xdg + "/kromo").constData(), 65534, 65534), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("kromo.lock")));
    struct Row {
        const char* name;
        QString program;  // the executable's folder
        QString folder;   // the folder that must stay as it was
    } const rows[] = {
        {"kromo.lock is a folder", dir.path(), dir.path()},
        {"line break in the folder's name", lineBreakFolder, lineBreakFolder},
        {"a folder everyone can write to", everyone, everyone},
        {"a folder of another user's", nobodys, nobodys},
        {"an installed program's data folder of another user's", bin, xdg + "/kromo"},
    };
    // All at once: each is given the same few seconds.
    std::vector<QStringList> before;
    std::vector<std::unique_ptr<QProcess>> started;
    for (const Row& r : rows) {
        before.push_back(entries(r.folder));
        auto p = std::make_unique<QProcess>();
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(QProcess::nullDevice());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), xdg);
        p->setProcessEnvironment(env);
        p->start(r.program + QStringLiteral("/kromo"), {});
        ASSERT_TRUE(p->waitForStarted(20000)) << r.name;
        started.push_back(std::move(p));
    }
    // A start that goes on writes param.ini and the page well within this time; a refused one
    // waits on its message box.
    QThread::msleep(4000);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(entries(rows[i].folder), before[i]) << rows[i].name;
        stop(*started[i]);
    }
}

// The password keys the database; nothing the program writes or prints may carry it.
TEST_F(RealProgram, ThePasswordIsInNoFileItWritesNorInWhatItPrints) {
    QProcess p;
    p.setStandardOutputFile(dir.filePath("stdout.txt"));
    p.setStandardErrorFile(dir.filePath("stderr.txt"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
    p.setProcessEnvironment(env);
    p.start(dir.filePath("kromo"), {});
    ASSERT_TRUE(p.waitForStarted(20000));
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(dir.filePath("index.html")) && clock.elapsed() < 30000 &&
           p.state() == QProcess::Running)
        QThread::msleep(20);
    ASSERT_TRUE(QFileInfo::exists(dir.filePath("index.html"))) << "the program did not start";
    QThread::msleep(500);  // it runs a while after its start, and whatever it writes then counts
    stop(p);

    const QString password = store::password();
    const QByteArray forms[] = {
        password.toUtf8(),
        QByteArray(reinterpret_cast<const char*>(password.utf16()), password.size() * 2)};
    int read = 0;
    for (const QString& name : entries(dir.path())) {
        if (name == QLatin1String("kromo")) continue;  // the program itself is keyed with it
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = f.readAll();
        ++read;
        for (const QByteArray& form : forms)
            EXPECT_FALSE(bytes.contains(form)) << name.toStdString();
    }
    // param.ini, index.html, data.mdb, the lock and the two outputs at least.
    EXPECT_GE(read, 6);
}

}  // namespace
