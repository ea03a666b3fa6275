// The conversion's reading in a process of its own: whatever becomes of the reader (a crash,
// a failing exit, output cut short or grown), the conversion fails as a file that is no
// database and the original stays where and as it was, with nothing beside it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "store/database.h"
#include "store/jet/convert.h"
#include "store/open_database.h"
#include "support/fakes.h"

namespace {

using testing_support::Env;

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

QStringList folderEntries(const Env& env) {
    return QDir(env.folder())
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                   QDir::Name);
}

// The conversion runs the fake reader beside this test (as the program runs the helper beside
// it) in `mode` while this lives.
class FakeReader {
  public:
    explicit FakeReader(const char* mode) { qputenv("KROMO_FAKE_READER", mode); }
    ~FakeReader() { qunsetenv("KROMO_FAKE_READER"); }
};

QString placeLegacy(const Env& env, QByteArray& original) {
    QFile f(QStringLiteral(KROMO_TESTDATA_DIR "/legacy-jet4.mdb"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    original = f.readAll();
    const QString path = env.file(QStringLiteral("data.mdb"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(original) != original.size()) return {};
    return path;
}

TEST(JetReaderTest, AReaderThatFailsLeavesTheOriginalUntouched) {
    const std::string noDatabase = "not a database, or a wrong password";
    for (const char* mode : {"segv", "exit1", "cut", "trailing", "empty"}) {
        SCOPED_TRACE(mode);
        Env env;
        QByteArray original;
        const QString path = placeLegacy(env, original);
        ASSERT_FALSE(original.isEmpty());
        FakeReader reader(mode);
        try {
            store::openConvertingJet(path);
            ADD_FAILURE() << "opened";
        } catch (const store::Error& e) {
            EXPECT_EQ(e.what(), noDatabase);
        }
        EXPECT_EQ(readFile(path), original);
        EXPECT_EQ(folderEntries(env), QStringList{"data.mdb"});
    }
}

// The same fake, when it gives a whole result, is what the conversion writes: the failures
// above are the reader's, not a fake that is never run.
TEST(JetReaderTest, TheReadersResultIsWhatIsConverted) {
    Env env;
    QByteArray original;
    const QString path = placeLegacy(env, original);
    ASSERT_FALSE(original.isEmpty());
    FakeReader reader("good");
    auto db = store::openConvertingJet(path);
    ASSERT_TRUE(db);
    auto rs = db->openRecordset(
        QStringLiteral("SELECT ID, 日付, スケジュール, 備考 FROM スケジュール ;"));
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(store::toText(rs[0].field(0)), QStringLiteral("9"));
    EXPECT_EQ(store::toText(rs[0].field(2)), QStringLiteral("会議"));
    EXPECT_TRUE(store::isNull(rs[0].field(3)));
    EXPECT_EQ(readFile(env.file(QStringLiteral("data.mdb.jet"))), original);
}

}  // namespace
