// The choice of the program folder, the user's data folder, and its first making.
#include "platform/program_folder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>

#include <sys/stat.h>

#include "platform/helper_process.h"
#include "platform/textfile.h"
#include "support/testutil.h"

namespace {

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// Sets (or, with a null value, unsets) an environment variable for one test.
class EnvVar {
  public:
    EnvVar(const char* name, const QByteArray& value) : name_(name) {
        had_ = qEnvironmentVariableIsSet(name);
        old_ = qgetenv(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvVar() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

  private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

struct FolderCase {
    const char* name;
    std::function<void(const QString& exe)> make;
    bool portable;
};

TEST(ChooseProgramFolderTest, PortableOnlyWhereTheExecutableFolderHoldsPGif) {
    const FolderCase cases[] = {
        {"writable_with_pgif", [](const QString& exe) { writeBytes(exe + "/p.gif", "GIF89a"); },
         true},
        // An installed bin/ (also a root's /usr/bin, which is writable) has no p.gif.
        {"writable_without_pgif", [](const QString&) {}, false},
        {"pgif_is_a_folder", [](const QString& exe) { QDir(exe).mkdir("p.gif"); }, false},
    };
    QTemporaryDir data;
    const EnvVar xdg("XDG_DATA_HOME", data.path().toUtf8());
    for (const FolderCase& c : cases) {
        QTemporaryDir exe;
        c.make(exe.path());
        const auto entries = [&] {
            return QDir(exe.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        };
        const QStringList before = entries();
        const platform::ProgramFolder chosen = platform::chooseProgramFolder(exe.path());
        EXPECT_EQ(chosen.installed, !c.portable) << c.name;
        EXPECT_EQ(chosen.path, c.portable ? exe.path() : data.path() + "/kromo") << c.name;
        // The choice itself writes nothing anywhere.
        EXPECT_EQ(entries(), before) << c.name;
        EXPECT_FALSE(QFileInfo::exists(data.path() + "/kromo")) << c.name;
    }
}

TEST(ChooseProgramFolderTest, MissingExecutableFolderIsInstalled) {
    QTemporaryDir data;
    const EnvVar xdg("XDG_DATA_HOME", data.path().toUtf8());
    EXPECT_TRUE(platform::chooseProgramFolder(data.path() + "/no/such/bin").installed);
}

TEST(UserDataFolderTest, FollowsXdgDataHomeElseTheHomeFolder) {
    struct Case {
        const char* name;
        QByteArray xdg;  // null: unset
        QString expected;
    };
    const QString home = QStringLiteral("/tmp/kromo-home-of-test");
    const EnvVar homeVar("HOME", home.toUtf8());
    const Case cases[] = {
        {"set", "/tmp/xdg-of-test", "/tmp/xdg-of-test/kromo"},
        {"set_with_trailing_slash", "/tmp/xdg-of-test/", "/tmp/xdg-of-test/kromo"},
        {"unset", QByteArray(), home + "/.local/share/kromo"},
        {"empty", "", home + "/.local/share/kromo"},
        {"relative_is_ignored", "relative/data", home + "/.local/share/kromo"},
    };
    for (const Case& c : cases) {
        const EnvVar xdg("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(platform::userDataFolder(), c.expected) << c.name;
    }
}

TEST(HelperFolderTest, BesideThePortableProgramInLibexecForTheInstalledOne) {
    QTemporaryDir root;
    const QString bin = root.path() + "/usr/bin";
    ASSERT_TRUE(QDir().mkpath(bin));
    EXPECT_EQ(platform::helperFolder(bin), root.path() + "/usr/libexec/kromo");
    EXPECT_EQ(platform::installedDataFolder(bin), root.path() + "/usr/share/kromo");
    // An installed-looking folder without libexec whose helper stands beside the program.
    writeBytes(bin + "/kromo-jetread", "");
    EXPECT_EQ(platform::helperFolder(bin), bin);
    ASSERT_TRUE(QDir().mkpath(root.path() + "/usr/libexec/kromo"));
    EXPECT_EQ(platform::helperFolder(bin), root.path() + "/usr/libexec/kromo");
    writeBytes(bin + "/p.gif", "GIF89a");
    EXPECT_EQ(platform::helperFolder(bin), bin);
}

// A helper that another user could have replaced would run with the user's rights: one in a
// folder everyone may write to is not started at all.
TEST(HelperFolderTest, AHelperInAFolderOthersCanWriteIsNotRun) {
    QTemporaryDir dir;
    const QString marker = dir.filePath("ran");
    const QString helper = dir.filePath("helpers/kromo-dbcheck");
    ASSERT_TRUE(QDir().mkdir(dir.filePath("helpers")));
    writeBytes(helper, "#!/bin/sh\necho ran > '" + QFile::encodeName(marker) + "'\necho ok\n");
    ASSERT_TRUE(
        QFile::setPermissions(helper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray folder = QFile::encodeName(dir.filePath("helpers"));
    for (const mode_t mode : {0755, 0777, 01777}) {
        SCOPED_TRACE(mode);
        QFile::remove(marker);
        ASSERT_EQ(::chmod(folder.constData(), mode), 0);
        const bool safe = mode == 0755;
        EXPECT_EQ(platform::runHelper(helper, {}, {}, 20000, 100),
                  safe ? std::optional<QByteArray>("ok\n") : std::nullopt);
        EXPECT_EQ(QFileInfo::exists(marker), safe);
    }
}

TEST(MakeUserFolderTest, MakesTheFolderAndItsParentsForItsOwnerOnly) {
    QTemporaryDir home;
    const QString folder = home.path() + "/.local/share/kromo";
    ASSERT_TRUE(platform::makeUserFolder(folder).isOk());
    struct stat made {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &made), 0);
    EXPECT_TRUE(S_ISDIR(made.st_mode));
    EXPECT_EQ(made.st_mode & 0777, 0700u);
    // A second start finds it made and leaves it.
    writeBytes(folder + "/param.ini", "[path]\r\n");
    ASSERT_TRUE(platform::makeUserFolder(folder).isOk());
    EXPECT_EQ(platform::readFile(folder + "/param.ini", 1024), QByteArray("[path]\r\n"));
}

TEST(MakeUserFolderTest, AFileInTheWayIsAnError) {
    QTemporaryDir home;
    writeBytes(home.path() + "/share", "not a folder");
    const common::Status refused = platform::makeUserFolder(home.path() + "/share/kromo");
    EXPECT_EQ(refused.kind(), common::Status::Kind::Io);
    EXPECT_EQ(refused.message(), QStringLiteral("データを保存するフォルダ「%1」を作成できません。")
                                     .arg(home.path() + "/share/kromo"));
    writeBytes(home.path() + "/kromo", "not a folder");
    EXPECT_FALSE(platform::makeUserFolder(home.path() + "/kromo").isOk());
    EXPECT_EQ(platform::readFile(home.path() + "/kromo", 1024), QByteArray("not a folder"));
}

TEST(CopyProgramFilesTest, CopiesPGifOnceAndKeepsAnExistingOne) {
    QTemporaryDir share, folder;
    const QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13);
    writeBytes(share.path() + "/p.gif", gif);
    ASSERT_TRUE(platform::copyProgramFiles(share.path(), folder.path()).isOk());
    EXPECT_EQ(platform::readFile(folder.filePath("p.gif"), 1024), gif);
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("p.gif.tmp")));

    writeBytes(folder.filePath("p.gif"), "the user's own");
    ASSERT_TRUE(platform::copyProgramFiles(share.path(), folder.path()).isOk());
    EXPECT_EQ(platform::readFile(folder.filePath("p.gif"), 1024), QByteArray("the user's own"));
}

TEST(CopyProgramFilesTest, NoSourceLeavesTheFolderAsItWas) {
    QTemporaryDir share, folder;
    ASSERT_TRUE(platform::copyProgramFiles(share.path(), folder.path()).isOk());
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

}  // namespace
