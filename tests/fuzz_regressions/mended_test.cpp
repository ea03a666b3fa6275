// The faults the fuzzers found in param.ini's writer and the Jet conversion, each shown by the
// smallest file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "platform/textfile.h"
#include "settings/session.h"
#include "settings/settings.h"
#include "store/database.h"
#include "store/jet/convert.h"
#include "store/open_database.h"
#include "support/fakes.h"

namespace {

using testing_support::crlf;
using testing_support::Env;

// A value holding a line break (a database file may be named so) would split its line in
// two; the rewrite is refused and param.ini stays byte for byte.
TEST(RewriteSettingsFileLineBreakTest, RefusesAValueOrAppendedLineWithALineBreak) {
    struct Case {
        const char* name;
        const char* value;
        bool appended;
    };
    const Case cases[] = {
        {"value with LF", "/home/a\nb.mdb", false},
        {"value with CR", "/home/a\rb.mdb", false},
        {"value with CR LF", "/home/a\r\nb.mdb", false},
        {"appended line with LF", "x\ny", true},
    };
    for (const Case& c : cases) {
        Env env;
        env.writeIni({"[path]", "/home/u/data.mdb", "", "[tim]", "0"});
        const QByteArray before = env.read("param.ini");
        const QString value = QString::fromUtf8(c.value);
        std::vector<settings::Replacement> replacements;
        QStringList append;
        if (c.appended)
            append << value;
        else
            replacements.push_back({"[path]", [value](const QString&) { return value; }});
        const common::Status refused =
            settings::rewriteSettingsFile(env.folder(), replacements, append);
        EXPECT_EQ(refused.kind(), common::Status::Kind::Io) << c.name;
        EXPECT_EQ(refused.message(), settings::kCannotWriteSettings) << c.name;
        EXPECT_EQ(env.read("param.ini"), before) << c.name;
        EXPECT_FALSE(QFile::exists(env.file("dum.ini"))) << c.name;
    }
}

// A param.ini cut short after a key line: the [sort] lines loadSettings appends used to give that
// key an empty value, so the next start read the colour as 000000 instead of its default.
TEST(LoadSettingsCutFileTest, AppendedSortDoesNotGiveTheLastKeyAValue) {
    Env env;
    env.writeIni({"[path]", "missing.mdb", "", "[bc]", "B3D9FF", "", "[rd]"});
    EXPECT_FALSE(settings::startSession(env.m, env.platform)) << "missing.mdb opens no database";
    EXPECT_TRUE(env.m.settings.holidayColor.isEmpty());
    EXPECT_EQ(env.read("param.ini"),
              crlf({"[path]", "missing.mdb", "", "[bc]", "B3D9FF", "", "", "[sort]", "0", "[rd]"}));

    Session next;
    EXPECT_FALSE(settings::startSession(next, env.platform));
    EXPECT_TRUE(next.settings.holidayColor.isEmpty());
    EXPECT_EQ(next.settings.sortByColor, QStringLiteral("0"));
    EXPECT_EQ(next.settings.backgroundColor, QStringLiteral("B3D9FF"));
}

// A replaced key at the very end still gets its value line; what is appended follows it.
TEST(LoadSettingsCutFileTest, ReplacedLastKeyKeepsItsValueBeforeTheAppendedLines) {
    Env env;
    env.writeIni({"[bc]", "B3D9FF", "[rd]"});
    ASSERT_TRUE(settings::rewriteSettingsFile(
                    env.folder(),
                    {{"[rd]", [](const QString&) { return QStringLiteral("FF0000"); }}},
                    {"[sort]", "0"})
                    .isOk());
    EXPECT_EQ(env.read("param.ini"), crlf({"[bc]", "B3D9FF", "[rd]", "FF0000", "[sort]", "0"}));
}

// A Jet file whose catalog has lost its list of data pages (its definition page damaged):
// libmdb followed the missing list and the program died at start. It is refused as a file that
// is no database, and stays byte for byte.
TEST(JetDamageTest, CatalogWithoutItsPageListIsRefusedAndKept) {
    QFile damaged(
        QStringLiteral(KROMO_FUZZ_DIR "/regressions/jet_header/catalog-without-usage-map.mdb"));
    ASSERT_TRUE(damaged.open(QIODevice::ReadOnly));
    const QByteArray bytes = damaged.readAll();
    ASSERT_TRUE(store::jet::passwordOpens(bytes, store::password()));  // past the password check

    Env env;
    const QString path = env.file("data.mdb");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    ASSERT_EQ(store::jet::detect(path), store::jet::Format::Jet4);
    EXPECT_THROW(store::openConvertingJet(path), store::Error);
    EXPECT_EQ(env.read("data.mdb"), bytes);
    EXPECT_EQ(QDir(env.folder()).entryList(QDir::Files), QStringList{"data.mdb"});
}

}  // namespace
