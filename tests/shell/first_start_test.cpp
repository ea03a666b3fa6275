// The installed program's first start in an empty data folder.
#include "shell/first_start.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "settings/settings.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using testing_support::Env;

TEST(FirstStartTest, EmptyFolderStartsSilentlyWithTheSameParamIniAsABuild) {
    Env installed;
    ASSERT_TRUE(shell::prepareFirstStart(installed.folder()).isOk());
    EXPECT_TRUE(settings::startSession(installed.m, installed.platform));
    EXPECT_TRUE(installed.dialogs.messages.isEmpty())
        << installed.dialogs.messages.join("|").toStdString();
    EXPECT_FALSE(QFileInfo::exists(installed.file("data.mdb.new")));

    // The first start beside a build's empty database.
    Env built;
    built.makeDatabase();
    ASSERT_TRUE(settings::startSession(built.m, built.platform));
    QByteArray expected = built.read("param.ini");
    expected.replace(built.folder().toUtf8(), installed.folder().toUtf8());
    EXPECT_EQ(installed.read("param.ini"), expected);
    EXPECT_TRUE(installed.read("param.ini")
                    .startsWith(("[path]\r\n" + installed.file("data.mdb") + "\r\n").toUtf8()));
    EXPECT_EQ(installed.m.settings.databasePath, installed.file("data.mdb"));
}

TEST(FirstStartTest, LeavesAFolderThatHoldsEitherFile) {
    {
        // A later start whose schedule went missing: the user is told, nothing is replaced.
        Env env;
        env.writeIni({"[path]", env.file("data.mdb")});
        ASSERT_TRUE(shell::prepareFirstStart(env.folder()).isOk());
        EXPECT_FALSE(QFileInfo::exists(env.file("data.mdb")));
    }
    {
        Env env;
        env.openDatabase(env.makeDatabase());
        testing_support::addAppointment(*env.m.db, {"20240107", "0900", "1000", "会議", "", "1"});
        env.m.db.reset();
        const QByteArray before = env.read("data.mdb");
        ASSERT_TRUE(shell::prepareFirstStart(env.folder()).isOk());
        EXPECT_EQ(env.read("data.mdb"), before);
    }
}

TEST(FirstStartTest, ALeftoverOfAnInterruptedStartIsMadeAnew) {
    Env env;
    QFile stale(env.file("data.mdb.new"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("half a database");
    stale.close();
    ASSERT_TRUE(shell::prepareFirstStart(env.folder()).isOk());
    EXPECT_FALSE(QFileInfo::exists(env.file("data.mdb.new")));
    env.openDatabase(env.file("data.mdb"));
    EXPECT_TRUE(testing_support::rows(*env.m.db).empty());
}

TEST(FirstStartTest, AFolderThatCannotTakeTheDatabaseLeavesNoFile) {
    Env env;
    const QString missing = env.file("gone");
    EXPECT_EQ(shell::prepareFirstStart(missing).kind(), common::Status::Kind::Io);
    EXPECT_FALSE(QFileInfo::exists(missing));
}

}  // namespace
