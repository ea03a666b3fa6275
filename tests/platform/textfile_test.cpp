// The durable writes and bounded reads every file of the program goes through.
#include "platform/textfile.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>

#include "support/testutil.h"

// Every fsync of the process, by the path of the descriptor: the only way to see that a folder
// is flushed after a rename. The platform library is linked statically, so its calls land here.
namespace {
QStringList& synced() {
    static QStringList paths;
    return paths;
}
}  // namespace

extern "C" int fsync(int fd) {
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n > 0) synced() << QString::fromLocal8Bit(target, static_cast<int>(n));
    using Fsync = int (*)(int);
    static const auto real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

namespace {

using testing_support::readAll;
using testing_support::writeAll;

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                                  QDir::Name);
}

TEST(WriteFileTest, TheFolderIsFlushedAfterTheRename) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("param.ini"));
    synced().clear();
    platform::writeViaTemp(dir.filePath(QStringLiteral("dum.ini")), path, "new");
    EXPECT_EQ(readAll(path), "new");
    // The temporary file before the rename, the folder after it.
    EXPECT_EQ(synced(), (QStringList{dir.filePath(QStringLiteral("dum.ini")),
                                     QFileInfo(dir.path()).canonicalFilePath()}));
}

TEST(WriteFileTest, ALinkAtTheTemporaryNameIsNotFollowed) {
    QTemporaryDir dir;
    const QString victim = dir.filePath(QStringLiteral("victim.txt"));
    writeAll(victim, "the user's own file");
    for (const char* temp : {"dum.ini", "index.html.tmp"}) {
        SCOPED_TRACE(temp);
        const QString tempPath = dir.filePath(QString::fromLatin1(temp));
        ASSERT_TRUE(QFile::link(victim, tempPath));
        const QString target = QString(tempPath).replace(QStringLiteral(".tmp"), QString());
        platform::writeViaTemp(tempPath, target == tempPath ? dir.filePath("param.ini") : target,
                               "written");
        EXPECT_EQ(readAll(victim), "the user's own file");
        EXPECT_FALSE(QFileInfo::exists(tempPath));
    }
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("param.ini"))), "written");
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("index.html"))), "written");
}

TEST(WriteFileTest, PermissionBits) {
    const mode_t umaskBefore = ::umask(022);
    const struct {
        const char* name;
        mode_t before;  // 0: no file yet
        platform::FileMode mode;
        mode_t after;
    } cases[] = {
        {"a new file is the owner's", 0, platform::FileMode::Kept, 0600},
        {"a replaced file keeps the user's bits", 0640, platform::FileMode::Kept, 0640},
        {"bits the umask would take stay", 0666, platform::FileMode::Kept, 0666},
        {"a private file is the owner's whatever it was", 0644, platform::FileMode::Private, 0600},
        {"a new private file", 0, platform::FileMode::Private, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("param.ini"));
        if (c.before != 0) {
            writeAll(path, "old");
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.before), 0);
        }
        platform::writeFileAtomic(path, "new", c.mode);
        EXPECT_EQ(readAll(path), "new");
        EXPECT_EQ(modeOf(path), c.after);
    }
    ::umask(umaskBefore);
}

TEST(WriteFileTest, ALinkedTargetIsReplacedInItsOwnFolderAndStaysALink) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("program")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("elsewhere")));
    const QString real = dir.filePath(QStringLiteral("elsewhere/real.ini"));
    const QString link = dir.filePath(QStringLiteral("program/param.ini"));
    writeAll(real, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(real, link));

    platform::writeViaTemp(dir.filePath(QStringLiteral("program/dum.ini")), link, "new");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), real);
    EXPECT_EQ(readAll(real), "new");
    EXPECT_EQ(modeOf(real), 0640u);
    EXPECT_EQ(entries(dir.filePath(QStringLiteral("program"))), QStringList{"param.ini"});
    EXPECT_EQ(entries(dir.filePath(QStringLiteral("elsewhere"))), QStringList{"real.ini"});
}

TEST(WriteFileTest, APrivateFileReplacesALinkAtItsNameAndLeavesItsTargetAlone) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("program")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("elsewhere")));
    const QString victim = dir.filePath(QStringLiteral("elsewhere/notes.txt"));
    const QString link = dir.filePath(QStringLiteral("program/index.html"));
    writeAll(victim, "the victim's own");
    ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(victim, link));

    platform::writeFileAtomic(link, "page", platform::FileMode::Private);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(link), "page");
    EXPECT_EQ(modeOf(link), 0600u);
    EXPECT_EQ(readAll(victim), "the victim's own");
    EXPECT_EQ(modeOf(victim), 0644u);
    EXPECT_EQ(entries(dir.filePath(QStringLiteral("elsewhere"))), QStringList{"notes.txt"});
}

TEST(WriteFileTest, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index.html"));
    writeAll(path, "old");
    // A folder where the file should go: the rename fails, after the temporary file was made.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub/page")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub/page/x")));
    EXPECT_THROW(platform::writeFileAtomic(dir.filePath(QStringLiteral("sub/page")), "new"),
                 platform::FileError);
    EXPECT_EQ(entries(dir.filePath(QStringLiteral("sub"))), QStringList{"page"});
    EXPECT_EQ(readAll(path), "old");
}

// What is at `path`, read without blocking on a FIFO: its kind, a link's target, a file's bytes.
QByteArray described(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return "<missing>";
    if (S_ISLNK(st.st_mode)) return "link to " + QFile::encodeName(QFileInfo(path).symLinkTarget());
    if (S_ISREG(st.st_mode)) return readAll(path);
    return "kind " + QByteArray::number(st.st_mode & S_IFMT, 8);
}

// A file the user names may lie in a folder other users write to: what they put at the name
// or beside it is neither followed, nor written into, nor removed.
TEST(WriteChosenFileTest, WhatOthersPutThereIsNeverFollowedWrittenOrRemoved) {
    const struct {
        const char* name;
        std::function<void(const QString& dir, const QString& target)> make;
        const char* keep;  // the database's name in the folder, if any
        bool written;
        QStringList after;  // the folder's entries once the write is over
    } cases[] = {
        {"a link to the user's file is replaced, the file kept",
         [](const QString& dir, const QString& target) {
             ASSERT_TRUE(QFile::link(dir + "/victim", target));
         },
         nullptr,
         true,
         {"out.ics", "victim"}},
        {"an unrelated FILE.tmp stays as it was",
         [](const QString&, const QString& target) { writeAll(target + ".tmp", "theirs"); },
         nullptr,
         true,
         {"out.ics", "out.ics.tmp", "victim"}},
        {"a FIFO is refused",
         [](const QString&, const QString& target) {
             ASSERT_EQ(::mkfifo(QFile::encodeName(target).constData(), 0666), 0);
         },
         nullptr,
         false,
         {"out.ics", "victim"}},
        {"a socket is refused",
         [](const QString&, const QString& target) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un a{};
             a.sun_family = AF_UNIX;
             std::snprintf(a.sun_path, sizeof a.sun_path, "%s",
                           QFile::encodeName(target).constData());
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
             ::close(fd);
         },
         nullptr,
         false,
         {"out.ics", "victim"}},
        {"a device node is refused",
         [](const QString&, const QString& target) {
             // The same device as /dev/null, made where another user could make it.
             struct stat null {};
             ASSERT_EQ(::stat("/dev/null", &null), 0);
             ASSERT_EQ(::mknod(QFile::encodeName(target).constData(), S_IFCHR | 0666, null.st_rdev),
                       0)
                 << "making a device node needs root";
         },
         nullptr,
         false,
         {"out.ics", "victim"}},
        {"a folder is refused",
         [](const QString&, const QString& target) { ASSERT_TRUE(QDir().mkdir(target)); },
         nullptr,
         false,
         {"out.ics", "victim"}},
        {"the database itself is refused",
         [](const QString& dir, const QString&) { writeAll(dir + "/out.ics", "the schedule"); },
         "out.ics",
         false,
         {"out.ics", "victim"}},
        {"a link to the database is refused",
         [](const QString& dir, const QString& target) {
             ASSERT_TRUE(QFile::link(dir + "/victim", target));
         },
         "victim",
         false,
         {"out.ics", "victim"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("out.ics"));
        const QString victim = dir.filePath(QStringLiteral("victim"));
        writeAll(victim, "the user's own");
        c.make(dir.path(), target);
        const QStringList keep =
            c.keep ? QStringList{dir.filePath(QString::fromLatin1(c.keep))} : QStringList{};
        const QByteArray before = described(target);
        if (c.written) {
            platform::writeChosenFile(target, "BEGIN:VCALENDAR", 0600, keep);
            EXPECT_EQ(readAll(target), "BEGIN:VCALENDAR");
            EXPECT_FALSE(QFileInfo(target).isSymLink());
        } else {
            EXPECT_THROW(platform::writeChosenFile(target, "BEGIN:VCALENDAR", 0600, keep),
                         platform::FileError);
            EXPECT_EQ(described(target), before);
        }
        EXPECT_EQ(readAll(victim), "the user's own");
        if (QFileInfo::exists(target + ".tmp")) {
            EXPECT_EQ(readAll(target + ".tmp"), "theirs");
        }
        EXPECT_EQ(entries(dir.path()), c.after);
    }
}

TEST(WriteChosenFileTest, PermissionBits) {
    const mode_t umaskBefore = ::umask(022);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.pdf"));
    platform::writeChosenFile(path, "new", 0644);
    EXPECT_EQ(modeOf(path), 0644u);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    platform::writeChosenFile(path, "again", 0644);
    EXPECT_EQ(readAll(path), "again");
    EXPECT_EQ(modeOf(path), 0640u);
    ::umask(umaskBefore);
}

TEST(ReadFileTest, OnlyRegularFilesWithinTheBound) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString exact = dir.filePath(QStringLiteral("exact"));
    writeAll(exact, QByteArray(100, 'x'));
    const QString longer = dir.filePath(QStringLiteral("longer"));
    writeAll(longer, QByteArray(101, 'x'));
    const QString empty = dir.filePath(QStringLiteral("empty"));
    writeAll(empty, {});

    const struct {
        QString path;
        std::optional<QByteArray> bytes;
    } cases[] = {
        {exact, QByteArray(100, 'x')},
        {empty, QByteArray()},
        {longer, std::nullopt},
        {fifo, std::nullopt},  // without a writer, an ordinary open would wait forever
        {dir.path(), std::nullopt},
        {QStringLiteral("/dev/zero"), std::nullopt},
        {dir.filePath(QStringLiteral("missing")), std::nullopt},
    };
    for (const auto& c : cases) {
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(platform::readFile(c.path, 100), c.bytes) << c.path.toStdString();
        EXPECT_LT(t.elapsed(), testing_support::kHangLimitMs) << c.path.toStdString();
    }
}

}  // namespace
