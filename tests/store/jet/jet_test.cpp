// Opening an existing Jet data.mdb: converted once into our database, the original kept
// beside it byte for byte, and every failure leaving the original where and as it was.
#include <gtest/gtest.h>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include "store/database.h"
#include "store/jet/convert.h"
#include "store/open_database.h"
#include "support/fakes.h"
#include "support/testutil.h"

inline void PrintTo(const QByteArray& b, std::ostream* os) {
    *os << b.size() << " bytes " << b.left(24).toHex(' ').toStdString();
}

namespace {

using store::Database;
using testing_support::Env;

QByteArray fixture(const char* name) {
    QFile f(QStringLiteral(KROMO_TESTDATA_DIR "/") + QString::fromLatin1(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A writable copy of a fixture in the test's folder; the fixtures themselves are never opened
// for writing.
QString place(const Env& env, const QByteArray& bytes,
              const QString& name = QStringLiteral("data.mdb")) {
    const QString path = env.file(name);
    writeFile(path, bytes);
    return path;
}

QStringList folderEntries(const Env& env) {
    QStringList names =
        QDir(env.folder())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                       QDir::Name);
    return names;
}

// Opens `path` through the program's own OpenDatabase, recording every message.
std::unique_ptr<Database> openRecording(const QString& path, QStringList& messages) {
    return store::openConvertingJet(path, [&](const QString& text) { messages << text; });
}

QString wrongPasswordMessage(const Env& env) {
    const QString ours = env.file(QStringLiteral("ours.mdb"));
    store::createEmptyDatabase(ours, store::password());
    try {
        Database::openWithoutJetConversion(ours, QStringLiteral("not-the-password"));
    } catch (const store::Error& e) {
        QFile::remove(ours);
        return QString::fromUtf8(e.what());
    }
    QFile::remove(ours);
    return QStringLiteral("opened with a wrong password");
}

int count(Database& db, const QString& table) {
    return db.openRecordset(QStringLiteral("SELECT count(*) FROM %1;").arg(table))
        .firstText()
        .toInt();
}

// The header's password lets in exactly that password; a file without one lets in any, and a
// header too short to hold the password lets in none.
TEST(JetImportTest, TheJet4HeaderLetsInItsOwnPasswordOnly) {
    const struct {
        const char* file;
        const char* password;
        bool opens;
    } cases[] = {
        {"legacy-jet4.mdb", "Tq7mKe2RxP", true},
        {"legacy-jet4.mdb", "secret123", false},
        {"legacy-jet4.mdb", "", false},
        {"legacy-jet4.mdb", "Tq7mKe2RxQ", false},
        {"legacy-jet4-otherpass.mdb", "secret123", true},
        {"legacy-jet4-otherpass.mdb", "Tq7mKe2RxP", false},
        {"legacy-jet4-nopass.mdb", "", true},
        {"legacy-jet4-nopass.mdb", "Tq7mKe2RxP", true},
        {"legacy-jet4-noparam.mdb", "Tq7mKe2RxP", true},
        {"legacy-jet4-noparam.mdb", "secret123", false},
    };
    for (const auto& c : cases) {
        const QByteArray bytes = fixture(c.file);
        ASSERT_FALSE(bytes.isEmpty()) << c.file;
        EXPECT_EQ(store::jet::passwordOpens(bytes.left(4096), QString::fromLatin1(c.password)),
                  c.opens)
            << c.file << " " << c.password;
    }
    EXPECT_FALSE(store::jet::passwordOpens(fixture("legacy-jet4-nopass.mdb").left(0x90), {}));
    EXPECT_FALSE(store::jet::passwordOpens(fixture("legacy-jet4.mdb").left(0x90), "Tq7mKe2RxP"));
}

TEST(JetImportTest, ConvertsLegacyJet4KeepingEveryRowAndTheOriginal) {
    Env env;
    const QByteArray original = fixture("legacy-jet4.mdb");
    const QString path = place(env, original);
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    QStringList messages;
    auto db = openRecording(path, messages);
    ASSERT_TRUE(db);
    // Neither the new file nor the copy is readable by others when the original was not.
    for (const char* name : {"data.mdb", "data.mdb.jet"})
        EXPECT_EQ(QFile::permissions(env.file(QString::fromLatin1(name))) &
                      (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                  QFile::Permissions())
            << name;

    EXPECT_EQ(messages,
              QStringList{QStringLiteral("旧形式のデータベースを変換しました。元のファイルは"
                                         " data.mdb.jet として保存してあります。")});
    EXPECT_EQ(readFile(env.file(QStringLiteral("data.mdb.jet"))), original);
    EXPECT_EQ(folderEntries(env), (QStringList{"data.mdb", "data.mdb.jet"}));
    // The path now holds our own database, keyed with the password setting.
    EXPECT_NE(readFile(path).mid(4, 15), QByteArray("Standard Jet DB"));

    const struct {
        qint64 id;
        const char *day, *start, *end, *title, *remarks, *flag;
    } expected[] = {
        {1, "20240107", "0900", "1030", "Meeting", " ", "1"},
        {2, "20240107", "1000", "1200", "来客（山田様）", "応接室A\r\n資料を準備", "2"},
        {3, "20240107", "1300", "1400", "Lunch", " ", "4"},
        {5, "20240110", "2300", "2400", "夜行バス", "東京→大阪", "3"},
        {6, "20240111", "0000", "2400", "夜行バス", "東京→大阪", "3"},
        {7, "20240112", "0000", "0100", "夜行バス", "東京→大阪", "3"},
        {8, "20240115", "0930", "1000", "It's \"quoted\" 'text'", "line1\r\nline2\r\n", "1"},
        {9, "20240122", "0930", "1000", "週次定例", " ", "2"},
        {10, "20240129", "0930", "1000", "週次定例", " ", "2"},
        {11, "20240205", "0930", "1000", "週次定例", " ", "2"},
        {12, "20240229", "1200", "1230", "うるう日", " ", "1"},
        {13, "20240320", "0000", "2400", "春分の日 <b>休み</b>", " ", "4"},
    };
    auto rs =
        db->openRecordset(QStringLiteral("SELECT ID, 日付, 開始時間, 終了時間, スケジュール, 備考, "
                                         "フラグ FROM スケジュール ORDER BY ID;"));
    ASSERT_EQ(rs.size(), std::size(expected));
    for (std::size_t i = 0; i < rs.size(); ++i) {
        const auto& e = expected[i];
        const store::Row& row = rs[i];
        EXPECT_EQ(row.field(0), store::Value(e.id)) << e.id;
        EXPECT_EQ(row.text(1), QString::fromUtf8(e.day)) << e.id;
        EXPECT_EQ(row.text(2), QString::fromUtf8(e.start)) << e.id;
        EXPECT_EQ(row.text(3), QString::fromUtf8(e.end)) << e.id;
        EXPECT_EQ(row.text(4), QString::fromUtf8(e.title)) << e.id;
        EXPECT_EQ(row.text(5), QString::fromUtf8(e.remarks)) << e.id;
        EXPECT_EQ(row.text(6), QString::fromUtf8(e.flag)) << e.id;
    }

    EXPECT_EQ(count(*db, QStringLiteral("日付")), 91);
    const struct {
        qint64 id;
        const char *day, *weekday, *color;
    } days[] = {
        {1, "20240101", "2", "Red"},  {6, "20240106", "7", "Blue"}, {7, "20240107", "1", "Red"},
        {8, "20240108", "2", "Red"},  {9, "20240109", "3", "None"}, {60, "20240229", "5", "None"},
        {91, "20240331", "1", "Red"},
    };
    for (const auto& d : days) {
        const auto day =
            db->openRecordset(QStringLiteral("SELECT ID, 曜日, 色 FROM 日付 WHERE 日付 = ?;"),
                              {QString(d.day)})
                .first();
        ASSERT_TRUE(day) << d.day;
        EXPECT_EQ(day->field(0), store::Value(d.id)) << d.day;
        EXPECT_EQ(day->text(1), QString::fromLatin1(d.weekday)) << d.day;
        EXPECT_EQ(day->text(2), QString::fromLatin1(d.color)) << d.day;
    }

    const QStringList param = {"x=120",     "y=240",     "h=8000",    "w=11000",   "bc=FFFFFF",
                               "tc=E0E0E0", "rd=FF0000", "bl=0000FF", "tm=FFFFCC", "tl=404040",
                               "1=FFC0C0",  "2=C0FFC0",  "3=C0C0FF",  "disp=2"};
    QStringList got;
    for (const store::Row& p : db->openRecordset(QStringLiteral("SELECT 項目, 値 FROM パラム;")))
        got << p.text(0) + QLatin1Char('=') + p.text(1);
    EXPECT_EQ(got, param);

    // Later rows get greater numbers than every row carried over.
    db->execute(QStringLiteral("INSERT INTO スケジュール (日付, 開始時間, 終了時間, スケジュール, "
                               "備考, フラグ) VALUES (?, ?, ?, ?, ?, ?);"),
                {QString("20240108"), QString("0900"), QString("1000"), QString("new"),
                 QString(" "), QString("1")});
    EXPECT_GT(db->lastInsertId(), 13);
    db->execute(
        QStringLiteral("INSERT INTO 日付 (日付, 曜日, 色) VALUES ('20240401', '2', 'None');"));
    EXPECT_GT(db->lastInsertId(), 91);
    db.reset();

    // Converted once: the next open is an ordinary one.
    messages.clear();
    auto again = openRecording(path, messages);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(folderEntries(env), (QStringList{"data.mdb", "data.mdb.jet"}));
    EXPECT_EQ(count(*again, QStringLiteral("スケジュール")), 13);
}

TEST(JetImportTest, ConvertsWithoutPasswordAndWithoutParam) {
    const struct {
        const char* file;
        int paramRows;
    } cases[] = {
        {"legacy-jet4-nopass.mdb", 14},
        {"legacy-jet4-noparam.mdb", 0},
    };
    for (const auto& c : cases) {
        Env env;
        const QByteArray original = fixture(c.file);
        const QString path = place(env, original);
        QStringList messages;
        store::Opened opened = store::openDatabase(path, [&](const QString& t) { messages << t; });
        ASSERT_TRUE(opened) << c.file;
        std::unique_ptr<Database>& db = opened.db;
        EXPECT_EQ(messages.size(), 1) << c.file;
        EXPECT_EQ(count(*db, QStringLiteral("スケジュール")), 12) << c.file;
        EXPECT_EQ(count(*db, QStringLiteral("日付")), 91) << c.file;
        EXPECT_EQ(count(*db, QStringLiteral("パラム")), c.paramRows) << c.file;
        EXPECT_EQ(readFile(env.file(QStringLiteral("data.mdb.jet"))), original) << c.file;
        db.reset();
        // Our own password now opens it, as any database of ours.
        EXPECT_NO_THROW(Database::openWithoutJetConversion(path, store::password())) << c.file;
    }
}

TEST(JetImportTest, AnotherPasswordFailsAsAWrongPasswordAndLeavesTheFile) {
    Env env;
    const QByteArray original = fixture("legacy-jet4-otherpass.mdb");
    const QString path = place(env, original);
    const QString wrong = wrongPasswordMessage(env);
    QStringList messages;
    try {
        openRecording(path, messages);
        ADD_FAILURE() << "a file with another password was opened";
    } catch (const store::Error& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), wrong);
    }
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(folderEntries(env), QStringList{"data.mdb"});

    // The opening tells it as a file that is no database of ours.
    const store::Opened opened = store::openDatabase(path);
    EXPECT_FALSE(opened);
    EXPECT_EQ(opened.failure, store::Error::Kind::NotOurs);
    EXPECT_EQ(readFile(path), original);
}

TEST(JetImportTest, KeepsTheOriginalUnderTheFirstFreeName) {
    const struct {
        QStringList existing;
        const char* kept;
    } cases[] = {
        {{"data.mdb.jet"}, "data.mdb.1.jet"},
        {{"data.mdb.jet", "data.mdb.1.jet"}, "data.mdb.2.jet"},
        {{"data.mdb.1.jet"}, "data.mdb.jet"},
    };
    for (const auto& c : cases) {
        Env env;
        const QByteArray original = fixture("legacy-jet4.mdb");
        const QString path = place(env, original);
        for (const QString& name : c.existing) writeFile(env.file(name), name.toUtf8());
        QStringList messages;
        ASSERT_TRUE(openRecording(path, messages)) << c.kept;
        const QString kept = QString::fromLatin1(c.kept);
        EXPECT_EQ(
            messages,
            QStringList{QStringLiteral("旧形式のデータベースを変換しました。元のファイルは ") +
                        kept + QStringLiteral(" として保存してあります。")})
            << c.kept;
        EXPECT_EQ(readFile(env.file(kept)), original) << c.kept;
        for (const QString& name : c.existing)
            EXPECT_EQ(readFile(env.file(name)), name.toUtf8()) << c.kept;
    }
}

TEST(JetImportTest, AFailureMidwayLeavesTheOriginalInPlace) {
    const char* const steps[] = {"read", "temp", "copy"};
    for (const char* failAt : steps) {
        Env env;
        const QByteArray original = fixture("legacy-jet4.mdb");
        const QString path = place(env, original);
        QStringList seen;
        EXPECT_THROW(store::jet::convert(path, store::password(),
                                         [&](const char* step) {
                                             seen << QString::fromLatin1(step);
                                             if (qstrcmp(step, failAt) == 0)
                                                 throw store::Error("injected");
                                         }),
                     store::Error)
            << failAt;
        EXPECT_EQ(seen.last(), QString::fromLatin1(failAt));
        EXPECT_EQ(readFile(path), original) << failAt;
        EXPECT_EQ(folderEntries(env), QStringList{"data.mdb"}) << failAt;
    }
}

TEST(JetImportTest, AFolderRefusingTheTemporaryFileLeavesTheOriginal) {
    Env env;
    const QByteArray original = fixture("legacy-jet4.mdb");
    const QString path = place(env, original);
    ASSERT_TRUE(QDir(env.folder()).mkdir(QStringLiteral("data.mdb.converting")));
    QStringList messages;
    EXPECT_THROW(openRecording(path, messages), store::Error);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(readFile(path), original);
    EXPECT_EQ(folderEntries(env), (QStringList{"data.mdb", "data.mdb.converting"}));
}

TEST(JetImportTest, ALeftoverOfAnInterruptedConversionIsReplaced) {
    Env env;
    const QByteArray original = fixture("legacy-jet4.mdb");
    const QString path = place(env, original);
    writeFile(env.file(QStringLiteral("data.mdb.converting")), QByteArray(4096, 'x'));
    writeFile(env.file(QStringLiteral("data.mdb.converting-journal")), QByteArray(4096, 'y'));
    QStringList messages;
    auto db = openRecording(path, messages);
    ASSERT_TRUE(db);
    EXPECT_EQ(count(*db, QStringLiteral("スケジュール")), 12);
    EXPECT_EQ(folderEntries(env), (QStringList{"data.mdb", "data.mdb.jet"}));
}

// An opening begun beside other work converts the Jet file and tells of it before it returns,
// on the thread that began it (the message is a box); the rest goes on in its own thread.
TEST(JetImportTest, ABegunOpeningTellsOfItsConversionOnTheThreadThatBeganIt) {
    Env env;
    const QString path = place(env, fixture("legacy-jet4.mdb"));
    QStringList messages;
    std::vector<std::thread::id> threads;
    store::PendingOpen pending = store::beginOpening(path, [&](const QString& text) {
        messages << text;
        threads.push_back(std::this_thread::get_id());
    });
    EXPECT_EQ(messages, QStringList{store::jet::convertedMessage(QStringLiteral("data.mdb.jet"))});
    EXPECT_EQ(threads, std::vector<std::thread::id>{std::this_thread::get_id()});
    const store::Opened opened = pending.wait();
    ASSERT_TRUE(opened);
    EXPECT_EQ(count(*opened.db, QStringLiteral("スケジュール")), 12);
}

TEST(JetImportTest, ACopyLeftByAConversionCutOffIsUsedAgain) {
    // A conversion killed after its copy and before its rename leaves data.mdb.jet behind; each
    // retry used to add one more full copy of the file.
    Env env;
    const QByteArray original = fixture("legacy-jet4.mdb");
    const QString path = place(env, original);
    writeFile(env.file(QStringLiteral("data.mdb.jet")), original);
    // A copy differing in one byte is someone else's file and is kept beside.
    QByteArray other = original;
    other[other.size() - 1] = static_cast<char>(other[other.size() - 1] ^ 1);
    writeFile(env.file(QStringLiteral("data.mdb.1.jet")), other);
    QStringList messages;
    ASSERT_TRUE(openRecording(path, messages));
    EXPECT_EQ(messages, QStringList{store::jet::convertedMessage(QStringLiteral("data.mdb.jet"))});
    EXPECT_EQ(folderEntries(env), (QStringList{"data.mdb", "data.mdb.1.jet", "data.mdb.jet"}));
    EXPECT_EQ(readFile(env.file(QStringLiteral("data.mdb.jet"))), original);
    EXPECT_EQ(readFile(env.file(QStringLiteral("data.mdb.1.jet"))), other);
}

// The reader's input is bounded by the file's size: endless or oversized input is refused
// quickly instead of being read into memory without end.
TEST(JetReaderProcessTest, EndlessOrOversizedInputIsRefusedQuickly) {
    Env env;
    const QString big = env.file(QStringLiteral("big.mdb"));
    writeFile(big, fixture("legacy-jet4.mdb").left(4096));
    ASSERT_EQ(::truncate(QFile::encodeName(big).constData(), (qint64{2} << 30) + 4096), 0);
    const struct {
        const char* name;
        QStringList args;
        QString stdinFile;
    } cases[] = {
        {"/dev/zero as the file", {"/dev/zero"}, {}},
        {"a FIFO as the file", {env.file(QStringLiteral("fifo"))}, {}},
        {"a file over 2 GiB", {big}, {}},
        {"endless stdin, no size", {"-"}, "/dev/zero"},
        {"stdin over 2 GiB announced", {"-", QString::number((qint64{2} << 30) + 1)}, "/dev/zero"},
        {"stdin shorter than announced", {"-", "8192"}, "/dev/null"},
    };
    ASSERT_EQ(::mkfifo(QFile::encodeName(env.file(QStringLiteral("fifo"))).constData(), 0600), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess reader;
        if (!c.stdinFile.isEmpty()) reader.setStandardInputFile(c.stdinFile);
        reader.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        reader.start(QStringLiteral(KROMO_JETREAD), c.args);
        ASSERT_TRUE(reader.waitForStarted());
        const bool ended = reader.waitForFinished(testing_support::kHangLimitMs);
        if (!ended) reader.kill(), reader.waitForFinished();
        EXPECT_TRUE(ended);
        EXPECT_EQ(reader.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(reader.exitCode(), 0);
        EXPECT_LT(t.elapsed(), testing_support::kHangLimitMs);
    }
}

QByteArray replaced(QByteArray bytes, qsizetype at, const QByteArray& with) {
    bytes.replace(at, with.size(), with);
    return bytes;
}

// The first occurrence of `name` in UTF-16LE (in the fixture, the name in the catalog or in
// the table's definition) with its last character changed.
QByteArray renamed(const QByteArray& bytes, const QString& name) {
    const QByteArray utf16(reinterpret_cast<const char*>(name.utf16()), name.size() * 2);
    const qsizetype at = bytes.indexOf(utf16);
    if (at < 0) return {};
    QByteArray out = bytes;
    out[at + utf16.size() - 2] = static_cast<char>(out[at + utf16.size() - 2] + 1);
    return out;
}

TEST(JetImportTest, ADamagedOrForeignJetFileFailsAndStaysUntouched) {
    const QByteArray good = fixture("legacy-jet4.mdb");
    ASSERT_EQ(good.size(), 159744);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"signature only", good.left(0x20)},
        {"header cut in the password", good.left(0x60)},
        {"one page", good.left(4096)},
        {"two pages", good.left(8192)},
        {"cut mid-page", good.left(79872)},
        {"cut at a page, losing rows", good.left(77824)},
        {"last page missing", good.left(good.size() - 4096)},
        {"password area damaged", replaced(good, 0x42, QByteArray(8, '\x5a'))},
        {"creation date damaged", replaced(good, 0x72, QByteArray(8, '\x7f'))},
        {"catalog page wiped", replaced(good, 2 * 4096, QByteArray(4096, '\0'))},
        {"Jet 3 version byte", replaced(good, 0x14, QByteArray(1, '\0'))},
        {"no table スケジュール", renamed(good, QStringLiteral("スケジュール"))},
        {"no table 日付", renamed(good, QStringLiteral("日付"))},
        {"no column 備考", renamed(good, QStringLiteral("備考"))},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.bytes.isEmpty()) << c.name;
        Env env;
        const QString path = place(env, c.bytes);
        QStringList messages;
        EXPECT_THROW(openRecording(path, messages), store::Error) << c.name;
        EXPECT_TRUE(messages.isEmpty()) << c.name;
        EXPECT_EQ(readFile(path), c.bytes) << c.name;
        EXPECT_EQ(folderEntries(env), QStringList{"data.mdb"}) << c.name;
    }
}

}  // namespace
