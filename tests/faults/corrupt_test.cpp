// Corrupt files at start-up: the real start-up sequence (the main window with a fake web view)
// on a damaged data.mdb or a strange param.ini gives its message or its defaults, never a
// crash, never a write over the user's data.mdb, and stays quick on huge files.
#define SQLITE_HAS_CODEC 1
#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <functional>

#include "shell/main_window.h"
#include "store/schema.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using testing_support::completeIniLines;
using testing_support::crlf;
using testing_support::Env;
using testing_support::readAll;
using testing_support::writeAll;

const QString kNoDatabase =
    QStringLiteral("data.mdbが指定フォルダにありません。設定してください。");
// A file that is there but no database of the program says so, not that it is missing.
const QString kNotOurs = QStringLiteral(
    "指定されたdata."
    "mdbはこのプログラムのデータベースではないか、パスワードが違います。設定してください。");
// Expected when the file opens with our password but the table 日付 is missing.
const QString kDatabaseUnreadable = QStringLiteral("データベースを読み込めませんでした。");
// Expected when 日付 is there but スケジュール is missing, so the start gets as far as the page and fails
// on it.
const QString kPageUnreadable =
    QStringLiteral("データベースを読み込めませんでした。予定表を作れません。");

// A fixed seed gives the same bytes on every run, so a failing case can be repeated. The cases use
// different seeds so that they don't share one pattern of damage.
QByteArray randomBytes(qsizetype n, quint32 seed) {
    QRandomGenerator g(seed);
    QByteArray out(n, '\0');
    // The upper bound is exclusive: the values run from 0 to 255, every value a byte can have.
    for (char& c : out) c = static_cast<char>(g.bounded(256));
    return out;
}

// Takes its bytes by value, so the caller's good copy stays good for the next case. The length
// stays the same as long as the patch ends inside the data: 1024 bytes at 2048 replace bytes 2048
// to 3071.
QByteArray overwritten(QByteArray bytes, qsizetype at, const QByteArray& with) {
    bytes.replace(at, with.size(), with);
    return bytes;
}

QByteArray fixture(const char* name) {
    return readAll(QStringLiteral(KROMO_TESTDATA_DIR "/") + QLatin1String(name));
}

// The window is built on the session and platform inside env, so it must go before env does.
// Declaring form after env gives that order on destruction, and fresh() and TearDown() keep it by
// resetting form first.
class CorruptStartTest : public ::testing::Test {
  protected:
    std::unique_ptr<Env> env;
    std::unique_ptr<MainWindow> form;

    // Gives the next case a new Env, with no messages, files or navigations left from the one
    // before. Assigning env while the old window still lived would pull the session from under it.
    void fresh() {
        form.reset();
        env = std::make_unique<Env>();
    }
    // The start-up as main() runs it; the time it took, in milliseconds.
    qint64 start() {
        QElapsedTimer t;
        t.start();
        form = std::make_unique<MainWindow>(env->m, env->platform);
        form->load();
        form->show();
        // Work that load() and show() put in the event queue runs here, so it counts in the
        // measured time and its messages are there when the test looks.
        QCoreApplication::processEvents();
        return t.elapsed();
    }
    QString db() const { return env->file(QStringLiteral("data.mdb")); }
    // Directories are listed too, so a stray folder fails the comparison as a stray file does.
    // Sorting by name lets the tests compare with a fixed list.
    QStringList entries() const {
        return QDir(env->folder())
            .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }
    void TearDown() override { form.reset(); }
};

// A database of ours with one appointment, as its bytes.
QByteArray ourDatabase(const std::function<void(store::Database&)>& change = {}) {
    // The Env lives only for this call, and with it the folder; what the caller gets is the bytes
    // alone, to be cut, patched and written elsewhere.
    Env e;
    const QString path = e.makeDatabase();
    {
        // The inner block closes the connection before the file is read, so the bytes are those of
        // a finished database and not of one still in use.
        auto d = store::Database::openWithoutJetConversion(path, store::password());
        d->execute(
            QStringLiteral("INSERT INTO スケジュール (日付,開始時間,終了時間,スケジュール,備考,"
                           "フラグ) VALUES ('20240107','0900','1000','会議','','1') ;"));
        // The change runs after the insert and on the same connection, so it can drop, rename or
        // add to a database that already holds the appointment. An empty function, the default, is
        // skipped.
        if (change) change(*d);
    }
    return readAll(path);
}

// No key is set on this connection, so SQLCipher writes an ordinary unencrypted file. It even has
// a table named 日付, so a table of the right name is not enough to be accepted.
QByteArray plainSqlite() {
    Env e;
    const QByteArray path = QFile::encodeName(e.file(QStringLiteral("plain.db")));
    sqlite3* raw = nullptr;
    sqlite3_open(path.constData(), &raw);
    sqlite3_exec(raw, "CREATE TABLE 日付 (日付 TEXT); INSERT INTO 日付 VALUES ('20240107');",
                 nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    return readAll(QString::fromLocal8Bit(path));
}

TEST_F(CorruptStartTest, DatabaseThatCannotBeOpenedGivesItsMessageAndStaysUntouched) {
    const QByteArray good = ourDatabase();
    const QByteArray jet = fixture("legacy-jet4.mdb");
    // Compared again at the end of the test: the starts work on copies, and the fixture itself
    // must come out unchanged.
    const QByteArray jetHash = QCryptographicHash::hash(jet, QCryptographicHash::Sha256);
    // The offsets in the table depend on this size: 159744 is 39 pages of 4096 bytes, and half of
    // it, 79872, plus 100 falls inside a page. Another fixture would need other offsets.
    ASSERT_EQ(jet.size(), 159744);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", {}},
        {"one byte", good.left(1)},
        {"cut in the header", good.left(50)},
        {"first page only", good.left(1024)},
        {"cut mid-page", good.left(good.size() / 2 + 100)},
        {"last page missing", good.left(good.size() - 1024)},
        {"random bytes", randomBytes(16384, 1)},
        {"random bytes after an SQLite header", "SQLite format 3\0" + randomBytes(8192, 2)},
        {"a page damaged", overwritten(good, 2048, randomBytes(1024, 3))},
        {"plain SQLite file", plainSqlite()},
        {"Jet cut in its header", jet.left(0x60)},
        {"Jet cut after two pages", jet.left(8192)},
        {"Jet cut mid-file", jet.left(79872 + 100)},
        {"Jet header random", overwritten(jet, 0x18, randomBytes(0x200, 4))},
        {"Jet catalog page random", overwritten(jet, 2 * 4096, randomBytes(4096, 5))},
        {"Jet later pages random", overwritten(jet, 8 * 4096, randomBytes(16 * 4096, 6))},
        {"Jet every page after the header random",
         jet.left(4096) + randomBytes(jet.size() - 4096, 7)},
    };
    for (const auto& c : cases) {
        // Each case runs twice: once with a param.ini that names the file, and once without one,
        // where the start has to come upon data.mdb in the program folder by itself.
        for (const bool withIni : {true, false}) {
            const std::string name = std::string(c.name) + (withIni ? "" : ", first start");
            fresh();
            writeAll(db(), c.bytes);
            if (withIni) env->writeIni(completeIniLines(db()));
            start();
            const QStringList& shown = env->dialogs.messages;
            // The name is a plain char pointer, so one side is made a std::string to compare the
            // text and not the addresses. This is the one case allowed to end in a conversion; if
            // it is refused instead, it falls through to the checks below.
            if (c.name == std::string("Jet later pages random") && shown.size() == 1 &&
                shown[0].contains(QStringLiteral("変換"))) {
                // The damage missed every page the conversion reads: it went through, and the
                // original is kept beside the new file.
                EXPECT_EQ(readAll(db() + QStringLiteral(".jet")), c.bytes) << name;
                // The checks below describe a refused file, left in place with nothing beside it,
                // which a converted one is not.
                continue;
            }
            // Comparing the whole list also rules out a second message after the first.
            EXPECT_EQ(shown, QStringList{kNotOurs}) << name;
            EXPECT_EQ(readAll(db()), c.bytes) << name;
            EXPECT_TRUE(env->fakeWebView()->navigations.isEmpty()) << name;
            // The first start writes the defaults, since nothing could be carried over.
            if (!withIni) {
                // Only the beginning is compared: the path of the refused file is still recorded,
                // and x has its default of 0.
                EXPECT_TRUE(readAll(env->file(QStringLiteral("param.ini")))
                                .startsWith(crlf({"[path]", db(), "", "[x]", "0"})))
                    << name;
            }
            // A leftover journal, temporary file or .jet copy would show up here as an extra name.
            EXPECT_EQ(entries(), (QStringList{"data.mdb", "param.ini"})) << name;
            // Shutting down writes param.ini only.
            form.reset();
            EXPECT_EQ(readAll(db()), c.bytes) << name;
        }
    }
    EXPECT_EQ(QCryptographicHash::hash(fixture("legacy-jet4.mdb"), QCryptographicHash::Sha256),
              jetHash);
}

TEST_F(CorruptStartTest, DatabaseOfAnotherSchemaGivesAMessageAndKeepsItsRows) {
    // Returns a function for ourDatabase() to run. The table name is captured as a pointer, which
    // stays valid because the callers pass string literals.
    const auto drop = [](const char* table) {
        return [table](store::Database& d) {
            d.execute(QStringLiteral("DROP TABLE %1 ;").arg(QString::fromUtf8(table)));
        };
    };
    // The page flag says whether the start gets far enough to show the calendar. Only the missing
    // パラム does: no message, and one navigation.
    const struct {
        const char* name;
        QByteArray bytes;
        QStringList messages;
        bool page;
    } cases[] = {
        {"no table 日付", ourDatabase(drop("日付")), {kDatabaseUnreadable}, false},
        {"no table スケジュール", ourDatabase(drop("スケジュール")), {kPageUnreadable}, false},
        {"no table パラム", ourDatabase(drop("パラム")), {}, true},
        {"tables of another program",
         ourDatabase([](store::Database& d) {
             // This file is still encrypted with our password, so it opens, and only its contents
             // tell it from one of ours.
             for (const char* t : {"日付", "スケジュール", "パラム"})
                 d.execute(QStringLiteral("DROP TABLE %1 ;").arg(QString::fromUtf8(t)));
             d.execute(QStringLiteral("CREATE TABLE notes (body TEXT) ;"));
             d.execute(QStringLiteral("INSERT INTO notes VALUES ('keep me') ;"));
         }),
         {kDatabaseUnreadable},
         false},
    };
    for (const auto& c : cases) {
        fresh();
        writeAll(db(), c.bytes);
        env->writeIni(completeIniLines(db()));
        start();
        EXPECT_EQ(env->dialogs.messages, c.messages) << c.name;
        EXPECT_EQ(env->fakeWebView()->navigations.size(), c.page ? 1 : 0) << c.name;
        // The window goes first, so the file is read back as shut-down left it.
        form.reset();
        // Whatever the start-up could not do, what the file held is still there.
        auto d = store::Database::openWithoutJetConversion(db(), store::password());
        EXPECT_EQ(d->openRecordset(QStringLiteral("PRAGMA integrity_check;")).firstText(), "ok");
        const bool foreign = c.name == std::string("tables of another program");
        // Here the table with the appointment was dropped on purpose, so there is no row to look
        // for; the integrity check above has still been made.
        if (c.name == std::string("no table スケジュール")) continue;
        const store::Recordset kept =
            d->openRecordset(foreign ? QStringLiteral("SELECT body FROM notes ;")
                                     : QStringLiteral("SELECT スケジュール FROM スケジュール ;"));
        EXPECT_EQ(kept.firstText(), foreign ? "keep me" : "会議") << c.name;
    }
}

TEST_F(CorruptStartTest, DatabaseOfALaterVersionIsRefusedWithItsMessageAndNeverWritten) {
    const QByteArray later = ourDatabase([](store::Database& d) {
        d.execute(QStringLiteral("PRAGMA user_version = %1 ;").arg(store::schema::kVersion + 1));
    });
    fresh();
    writeAll(db(), later);
    env->writeIni(completeIniLines(db()));
    start();
    EXPECT_EQ(
        env->dialogs.messages,
        QStringList{QStringLiteral("指定されたdata.mdbはこのプログラムより新しい版で作られた"
                                   "ため、開けません。新しい版のプログラムを使ってください。")});
    EXPECT_TRUE(env->fakeWebView()->navigations.isEmpty());
    form.reset();
    // The bytes are compared and not the rows, so even a change to the version number in the
    // header would be seen.
    EXPECT_EQ(readAll(db()), later);
}

TEST_F(CorruptStartTest, DatabaseHoldingCodeOfSomeoneElsesIsRefusedBeforeAnyOfItRuns) {
    const struct {
        const char* name;
        const char* sql;
    } cases[] = {
        // Read by every query of a start, it would count a hundred thousand rows each time.
        {"a view in the appointments' place",
         "ALTER TABLE スケジュール RENAME TO 元 ;"
         "CREATE VIEW スケジュール AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
         "FROM n WHERE i < 100000) SELECT i AS ID, '20240107' AS 日付, '0900' AS 開始時間, "
         "'1000' AS 終了時間, 'x' AS スケジュール, ' ' AS 備考, '1' AS フラグ FROM n ;"},
        // The months a start builds would empty the appointments.
        {"a trigger of someone else's",
         "CREATE TRIGGER 掃除 AFTER INSERT ON 日付 BEGIN DELETE FROM スケジュール ; END ;"},
        // Our trigger's name, another body.
        {"one of our triggers rewritten",
         "DROP TRIGGER 同期変更_追加 ; CREATE TRIGGER 同期変更_追加 AFTER INSERT ON スケジュール "
         "BEGIN DELETE FROM スケジュール ; END ;"},
    };
    for (const auto& c : cases) {
        const QByteArray bytes = ourDatabase([&c](store::Database& d) {
            char* err = nullptr;
            // Goes to SQLite directly, because sqlite3_exec runs all the statements of one string
            // in turn. A failed ASSERT leaves only this lambda, not the test.
            ASSERT_EQ(sqlite3_exec(d.handle(), c.sql, nullptr, nullptr, &err), SQLITE_OK)
                << c.name << ": " << (err ? err : "");
        });
        fresh();
        writeAll(db(), bytes);
        env->writeIni(completeIniLines(db()));
        start();
        EXPECT_EQ(env->dialogs.messages,
                  QStringList{QStringLiteral(
                      "指定されたdata.mdbには、このプログラムが作っていない定義（ビューまたは"
                      "トリガー）があるため、開けません。設定してください。")})
            << c.name;
        EXPECT_TRUE(env->fakeWebView()->navigations.isEmpty()) << c.name;
        form.reset();
        // A trigger that had fired would have deleted the appointment and changed the file, so
        // equal bytes show that none did.
        EXPECT_EQ(readAll(db()), bytes) << c.name;
    }
}

struct IniCase {
    const char* name;
    QByteArray bytes;
    QString x;  // the loaded x
    QStringList messages;
    // What shut-down says: a param.ini refused at the start is not written over.
    QStringList atClose = {};
};

const QString kIniUnreadable =
    QStringLiteral("param.iniを読み込めませんでした。既定の設定を使います。");
const QString kGeometryUnsaved =
    QStringLiteral("ウィンドウの位置と大きさを param.ini に保存できませんでした。");

TEST_F(CorruptStartTest, StrangeParamIniGivesDefaultsOrItsValuesQuickly) {
    // The database is made once and its bytes are copied into each case's folder, so the cases
    // don't each have to build one.
    Env maker;
    const QString path = maker.makeDatabase();
    const QByteArray database = readAll(path);
    const QString dbPath = QStringLiteral("%1/data.mdb");  // in each test's folder
    const auto ini = [&](const QString& folder, const QString& x) {
        QStringList l = completeIniLines(dbPath.arg(folder));
        // Entry 4 is the value of x: the lines begin with [path], the path, an empty line and [x].
        l[4] = x;
        return l;
    };
    // The line end also follows the last line, so text appended afterwards starts on a line of its
    // own.
    const auto joined = [](const QStringList& lines, const char* end) {
        QByteArray out;
        for (const QString& l : lines) out += l.toUtf8() + end;
        return out;
    };
    // The count must match the rows of the table below; a ninth row would not run until it is
    // raised. The table is built anew in each pass because its texts contain the path of that
    // pass's folder.
    for (int i = 0; i < 8; ++i) {
        fresh();
        writeAll(db(), database);
        const QString folder = env->folder();
        const QByteArray megaLine(10 * 1024 * 1024, 'A');
        // Each entry takes 7 bytes besides its digits: 80000 × 7 + 388890 digits = 948890 bytes,
        // below the limit of 1048576. The key repeats, and the last value, 79999, is the one that
        // counts.
        QByteArray manyKeys;
        // Just under the 1 MiB a param.ini may have.
        for (int k = 0; k < 80000; ++k) manyKeys += "[x]\r\n" + QByteArray::number(k) + "\r\n";
        const IniCase cases[] = {
            {"binary", randomBytes(65536, 8), "", {kNoDatabase}},
            {"binary after the keys", crlf(ini(folder, "300")) + randomBytes(65536, 9), "300", {}},
            // Over 1 MiB: refused as unreadable rather than read whole into memory.
            {"a line of 10 MB",
             megaLine + "\r\n" + crlf(ini(folder, "300")),
             "0",
             {kIniUnreadable},
             {kGeometryUnsaved}},
            {"a value of 10 MB",
             crlf(ini(folder, "300")) + "[bc]\r\n" + megaLine + "\r\n",
             "0",
             {kIniUnreadable},
             {kGeometryUnsaved}},
            {"80,000 key lines", crlf(ini(folder, "300")) + manyKeys, "79999", {}},
            {"CR only", joined(ini(folder, "300"), "\r"), "300", {}},
            {"LF only", joined(ini(folder, "300"), "\n"), "300", {}},
            {"invalid UTF-8",
             crlf(ini(folder, "300")) + "\xff\xfe[x\x80]\r\n[tc]\r\n\xc3\x28\r\n",
             "300",
             {}},
        };
        const IniCase& c = cases[i];
        writeAll(env->file(QStringLiteral("param.ini")), c.bytes);
        const qint64 ms = start();
        // An empty x and a 0 mean different things: random bytes are read but hold no such key,
        // while a refused file is replaced by the defaults.
        EXPECT_EQ(env->m.settings.windowLeft, c.x) << c.name;
        EXPECT_EQ(env->dialogs.messages, c.messages) << c.name;
        EXPECT_LT(ms, testing_support::kHangLimitMs) << c.name << ": start-up took " << ms << " ms";
        // Shut-down is timed apart from the start, since it handles param.ini again when it stores
        // the window's place.
        QElapsedTimer t;
        t.start();
        form.reset();
        EXPECT_LT(t.elapsed(), testing_support::kHangLimitMs)
            << c.name << ": shut-down took " << t.elapsed() << " ms";
        EXPECT_GT(QFileInfo(db()).size(), 0) << c.name;
        // The next start reads what shut-down wrote.
        const QByteArray after = readAll(env->file(QStringLiteral("param.ini")));
        // Files that came with CR or LF alone are saved with CRLF. The two refused files pass as
        // well, because their own text already ends that way.
        EXPECT_TRUE(after.endsWith("\r\n")) << c.name;
        if (!c.atClose.isEmpty()) {
            EXPECT_EQ(after, c.bytes) << c.name;
        }
        start();
        // The messages are not cleared in between, so the list holds the first start, the
        // shut-down and the second start in order. For the 10 MB line these are unreadable, not
        // saved, unreadable.
        EXPECT_EQ(env->dialogs.messages, c.messages + c.atClose + c.messages) << c.name;
        form.reset();
    }
}

}  // namespace
