// The data-access layer: opening, refusing what is no database of ours, Jet SQL as written.
#define SQLITE_HAS_CODEC 1
#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <optional>

#include "store/database.h"
#include "store/dbcheck.h"
#include "store/open_database.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using store::Database;
using testing_support::Env;

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(DatabaseTest, EmptyDatabaseHasTablesAndParamDefaults) {
    Env env;
    auto db = Database::openWithoutJetConversion(env.makeDatabase(), store::password());
    EXPECT_EQ(
        db->openRecordset(QStringLiteral("SELECT 値 FROM パラム WHERE 項目 = 'bc' ;")).firstText(),
        "B3D9FF");
    EXPECT_EQ(db->openRecordset(QStringLiteral("SELECT 項目 FROM パラム;")).size(), 14u);
    EXPECT_TRUE(db->openRecordset(QStringLiteral("SELECT 日付 FROM 日付;")).empty());
}

// The schedule is nobody else's business, whatever the umask would let the engine make; its
// journal, made while the tables are written, takes the file's mode.
TEST(DatabaseTest, ANewDatabaseAndItsJournalAreTheOwnersOnly) {
    const mode_t umaskBefore = ::umask(022);
    Env env;
    const auto modeOf = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777)
                                                                     : mode_t(0);
    };
    const QString made = env.file(QStringLiteral("made.mdb"));
    store::createEmptyDatabase(made, store::password());
    const QString schema = env.file(QStringLiteral("schema.mdb"));
    store::createSchema(schema, store::password());
    EXPECT_EQ(modeOf(made), 0600u);
    EXPECT_EQ(modeOf(schema), 0600u);
    {
        auto db = Database::openWithoutJetConversion(made, store::password());
        db->execute(QStringLiteral("BEGIN;"));
        db->execute(QStringLiteral("INSERT INTO パラム (項目, 値) VALUES ('x', 'y');"));
        EXPECT_EQ(modeOf(made + QStringLiteral("-journal")), 0600u);
        db->execute(QStringLiteral("COMMIT;"));
    }
    // A name that is taken is left as it was.
    EXPECT_THROW(store::createEmptyDatabase(made, store::password()), store::Error);
    EXPECT_EQ(modeOf(made), 0600u);
    ::umask(umaskBefore);
}

TEST(DatabaseTest, OpenFailsForWhatIsNoDatabaseOfOurs) {
    Env env;
    const QString good = env.makeDatabase();
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    f.close();

    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty.mdb", QByteArray()},
        {"text.mdb", QByteArray("[path]\r\nhello\r\n")},
        {"half.mdb", whole.left(whole.size() / 2)},
        {"cut.mdb", whole.left(whole.size() - 100)},
        {"page.mdb", whole.left(1024)},
    };
    for (const auto& c : cases) {
        const QString path = env.file(QString::fromLatin1(c.name));
        writeBytes(path, c.bytes);
        try {
            Database::openWithoutJetConversion(path, store::password());
            ADD_FAILURE() << c.name << " opened";
        } catch (const store::Error& e) {
            EXPECT_EQ(e.kind(), store::Error::Kind::NotOurs) << c.name;
        }
        // Opening never writes over the file.
        QFile back(path);
        ASSERT_TRUE(back.open(QIODevice::ReadOnly));
        EXPECT_EQ(back.readAll(), c.bytes) << c.name;
    }
    const auto kindOf = [](const QString& path, const QString& password) {
        try {
            Database::openWithoutJetConversion(path, password);
        } catch (const store::Error& e) {
            return std::optional<store::Error::Kind>(e.kind());
        }
        return std::optional<store::Error::Kind>();
    };
    EXPECT_EQ(kindOf(env.file("missing.mdb"), store::password()), store::Error::Kind::Missing);
    EXPECT_FALSE(QFile::exists(env.file("missing.mdb")));
    EXPECT_EQ(kindOf(good, QStringLiteral("wrong")), store::Error::Kind::NotOurs);
}

// A file keyed with SQLCipher's default 1 KiB pages, as its command-line tool and earlier
// builds made them, made here through the engine itself.
void makeOneKiBDatabase(const QString& path) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &raw,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    const QByteArray key = store::password().toUtf8();
    ASSERT_EQ(sqlite3_key(raw, key.constData(), key.size()), SQLITE_OK);
    const char* const sql =
        "PRAGMA cipher_page_size = 1024;"
        "CREATE TABLE 日付 (ID INTEGER PRIMARY KEY AUTOINCREMENT, 日付 TEXT, 曜日 TEXT, 色 TEXT);"
        "CREATE TABLE スケジュール (ID INTEGER PRIMARY KEY AUTOINCREMENT, 日付 TEXT,"
        " 開始時間 TEXT, 終了時間 TEXT, スケジュール TEXT, 備考 TEXT, フラグ TEXT);"
        "CREATE TABLE パラム (項目 TEXT, 値 TEXT);"
        "INSERT INTO スケジュール (日付, 開始時間, 終了時間, スケジュール, 備考, フラグ)"
        " VALUES ('20240107', '0900', '1000', '歯医者', '', '1');";
    EXPECT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
}

// The titles of スケジュール, read with 1 KiB pages only: nothing when the file is not in that
// form.
std::optional<QStringList> titlesWithOneKiBPages(const QString& path) {
    sqlite3* raw = nullptr;
    QStringList titles;
    int rc = SQLITE_ERROR;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        const QByteArray key = store::password().toUtf8();
        sqlite3_key(raw, key.constData(), key.size());
        sqlite3_exec(raw, "PRAGMA cipher_page_size = 1024;", nullptr, nullptr, nullptr);
        rc = sqlite3_exec(
            raw, "SELECT スケジュール FROM スケジュール ORDER BY ID;",
            [](void* out, int, char** values, char**) {
                static_cast<QStringList*>(out)->append(QString::fromUtf8(values[0]));
                return 0;
            },
            &titles, nullptr);
    }
    sqlite3_close(raw);
    if (rc != SQLITE_OK) return std::nullopt;
    return titles;
}

TEST(DatabaseTest, OneKiBPageDatabaseOpensAndStaysInItsForm) {
    Env env;
    const QString path = env.file(QStringLiteral("data.mdb"));
    makeOneKiBDatabase(path);
    ASSERT_EQ(titlesWithOneKiBPages(path), QStringList{QStringLiteral("歯医者")});
    {
        store::Opened opened = store::openDatabase(path);
        ASSERT_TRUE(opened);
        Database* db = opened.db.get();
        EXPECT_EQ(
            db->openRecordset(QStringLiteral("SELECT スケジュール FROM スケジュール;")).firstText(),
            QStringLiteral("歯医者"));
        db->execute(QStringLiteral("INSERT INTO スケジュール (日付, スケジュール) VALUES (?, ?);"),
                    {QStringLiteral("20240108"), QStringLiteral("会議")});
    }
    // Written through the program, it still reads as the same 1 KiB-page file.
    EXPECT_EQ(titlesWithOneKiBPages(path), (QStringList{"歯医者", "会議"}));
    EXPECT_EQ(titlesWithOneKiBPages(env.makeDatabase(QStringLiteral("new.mdb"))), std::nullopt)
        << "a new database has 4 KiB pages";
}

// The opening says what failed, so that the user is told which it was.
TEST(DatabaseTest, OpenDatabaseGivesTheConnectionOrWhatFailed) {
    using Kind = store::Error::Kind;
    const struct {
        const char* name;
        std::function<QString(Env&)> make;
        std::optional<Kind> failure;  // nothing: it opens
    } rows[] = {
        {"ours", [](Env& e) { return e.makeDatabase(); }, std::nullopt},
        {"missing", [](Env& e) { return e.file("nowhere/data.mdb"); }, Kind::Missing},
        {"a folder",
         [](Env& e) {
             QDir(e.folder()).mkdir("data.mdb");
             return e.file("data.mdb");
         },
         Kind::Missing},
        {"empty",
         [](Env& e) {
             writeBytes(e.file("data.mdb"), "");
             return e.file("data.mdb");
         },
         Kind::NotOurs},
        {"text",
         [](Env& e) {
             writeBytes(e.file("data.mdb"), "not a database\r\n");
             return e.file("data.mdb");
         },
         Kind::NotOurs},
        {"another password",
         [](Env& e) {
             store::createEmptyDatabase(e.file("other.mdb"), QStringLiteral("another"));
             return e.file("other.mdb");
         },
         Kind::NotOurs},
    };
    // At once, or begun and waited for, as a start does while its web engine starts.
    for (const bool begun : {false, true}) {
        for (const auto& r : rows) {
            SCOPED_TRACE(testing::Message() << r.name << (begun ? ", begun" : ""));
            Env env;
            const QString path = r.make(env);
            const store::Opened opened =
                begun ? store::beginOpening(path).wait() : store::openDatabase(path);
            EXPECT_EQ(static_cast<bool>(opened), !r.failure);
            if (r.failure) {
                EXPECT_EQ(opened.db, nullptr);
                EXPECT_EQ(opened.failure, *r.failure);
            } else {
                ASSERT_NE(opened.db, nullptr);
                EXPECT_EQ(opened.db->path(), path);
                // The connection made in the opening's thread is this thread's to use.
                opened.db->execute(QStringLiteral(
                    "INSERT INTO スケジュール (日付,開始時間,終了時間,スケジュール,備考,フラグ) "
                    "VALUES ('20240107','0900','1000','会議','','1') ;"));
                EXPECT_EQ(opened.db
                              ->openRecordset(QStringLiteral("SELECT スケジュール FROM "
                                                             "スケジュール ;"))
                              .firstText(),
                          QStringLiteral("会議"));
            }
        }
    }
}

// A database of a few hundred pages whose page `page` (of 4 KiB, counted from 0) holds bytes
// that no key decrypts; the first pages, which an opening reads, are whole.
void damagePage(const QString& path, qint64 page) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_GT(f.size(), (page + 1) * 4096);
    ASSERT_TRUE(f.seek(page * 4096 + 100));
    f.write(QByteArray(512, '\x5a'));
}

TEST(DatabaseTest, AFileKnownUnchangedIsNotCheckedWholeAgainButAChangedOneIs) {
    Env env;
    const QString path = env.makeDatabase();
    {
        auto db = Database::openWithoutJetConversion(path, store::password());
        store::Transaction t(*db);
        for (int i = 0; i < 3000; ++i)
            db->execute(
                QStringLiteral("INSERT INTO スケジュール (日付,開始時間,終了時間,"
                               "スケジュール,備考,フラグ) VALUES (?,'0900','1000',?,?,'1') ;"),
                {QStringLiteral("2024%1").arg(1000 + i % 300), QStringLiteral("打合せ %1").arg(i),
                 QString(200, QChar(0x3042))});
        t.commit();
    }
    store::keepCheckRecordIn(env.folder());
    const QString record = env.file(QStringLiteral("checked.dat"));
    // Opened by the program and closed cleanly: the file is recorded as checked.
    store::openConvertingJet(path).reset();
    ASSERT_TRUE(QFile::exists(record));
    EXPECT_TRUE(store::knownUnchanged(path));

    // A page deep in the table damaged, and the file, as it now is, recorded as the one closed
    // cleanly: an opening that read every page would refuse it.
    damagePage(path, QFileInfo(path).size() / 4096 / 2);
    EXPECT_FALSE(store::knownUnchanged(path));
    store::recordCleanClose(path, store::fileIdentity(path));
    ASSERT_TRUE(store::knownUnchanged(path));
    EXPECT_NO_THROW(Database::openWithoutJetConversion(path, store::password()));

    // Written since (its time moves on): it is checked whole again and refused.
    QFile touched(path);
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(60),
                                    QFileDevice::FileModificationTime));
    touched.close();
    EXPECT_FALSE(store::knownUnchanged(path));
    EXPECT_EQ(store::openDatabase(path).failure, store::Error::Kind::NotOurs);
    // So is the same file with no record kept at all, as tools and tests open it.
    store::recordCleanClose(path, store::fileIdentity(path));
    store::keepCheckRecordIn({});
    EXPECT_FALSE(store::knownUnchanged(path));
    EXPECT_THROW(Database::openWithoutJetConversion(path, store::password()), store::Error);
}

TEST(DatabaseTest, ParametersStoreTextExactly) {
    Env env;
    auto db = Database::openWithoutJetConversion(env.makeDatabase(), store::password());
    const QString texts[] = {QStringLiteral("It's \"quoted\""), QStringLiteral("a\r\nb\nc"),
                             QStringLiteral("<b>x</b>'; DROP TABLE スケジュール; --"),
                             QStringLiteral("絵文字😀"), QStringLiteral("   ")};
    for (const QString& t : texts) {
        db->execute(
            QStringLiteral(
                "INSERT INTO スケジュール (日付,開始時間,終了時間,スケジュール,備考,フラグ) "
                "VALUES (?,?,?,?,?,?) ;"),
            {QStringLiteral("20240107"), QStringLiteral("0900"), QStringLiteral("1000"), t, t,
             QStringLiteral("1")});
        const auto row =
            db->openRecordset(
                  QStringLiteral("SELECT スケジュール,備考,ID FROM スケジュール WHERE ID = ? ;"),
                  {db->lastInsertId()})
                .first();
        ASSERT_TRUE(row);
        EXPECT_EQ(row->text(0), t);
        EXPECT_EQ(row->text(1), t);
        EXPECT_TRUE(std::holds_alternative<qint64>(row->field(2)));
    }
    // Texts of every length side by side in one statement, each in its own column; an empty
    // text, made or null, is an empty text, not Null.
    const QString longText(100000, QChar(0x3042));
    const QString values[] = {texts[3],           QString(), longText,
                              QStringLiteral(""), texts[1],  texts[0]};
    db->execute(QStringLiteral("INSERT INTO スケジュール (日付,開始時間,終了時間,スケジュール,備考,"
                               "フラグ) VALUES (?,?,?,?,?,?) ;"),
                {values[0], values[1], values[2], values[3], values[4], values[5]});
    const auto row =
        db->openRecordset(QStringLiteral("SELECT 日付,開始時間,終了時間,スケジュール,備考,フラグ,"
                                         "typeof(開始時間),typeof(スケジュール) FROM スケジュール "
                                         "WHERE ID = ? ;"),
                          {db->lastInsertId()})
            .first();
    ASSERT_TRUE(row);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(row->text(i), values[i]) << i;
    EXPECT_EQ(row->text(6), QStringLiteral("text"));
    EXPECT_EQ(row->text(7), QStringLiteral("text"));
}

// Each row once, in the query's order, with its fields' kinds: a number, a text, a Null, and
// Null past the end of the row; first() and firstText() read the first row or say there is none.
TEST(DatabaseTest, RecordsetHoldsEachRowInOrder) {
    Env env;
    auto db = Database::openWithoutJetConversion(env.makeDatabase(), store::password());
    for (const char* d : {"20240103", "20240101", "20240102"})
        db->execute(QStringLiteral("INSERT INTO 日付 (日付,曜日,色) VALUES(?,'2','None') ;"),
                    {QString::fromLatin1(d)});
    const struct {
        const char* name;
        const char* sql;
        QStringList rows;  // each row's fields as "text/kind", joined by " "
        QString firstText;
    } cases[] = {
        {"none", "SELECT 日付, 7, NULL FROM 日付 WHERE 日付 = '20250101' ;", {}, {}},
        {"one",
         "SELECT 日付, 7, NULL FROM 日付 WHERE 日付 = '20240102' ;",
         {"20240102/text 7/number /null /null"},
         "20240102"},
        {"three in order",
         "SELECT 日付, 7, NULL FROM 日付 ORDER BY 日付 ;",
         {"20240101/text 7/number /null /null", "20240102/text 7/number /null /null",
          "20240103/text 7/number /null /null"},
         "20240101"},
        {"an aggregate of no rows",
         "SELECT MAX(日付) FROM 日付 WHERE 日付 > '2025' ;",
         {"/null /null /null /null"},
         {}},
    };
    const auto described = [](const store::Row& row) {
        QStringList fields;
        // One past the row's own fields too: it reads as Null.
        for (int i = 0; i < 4; ++i) {
            const store::Value v = row.field(i);
            const char* kind = store::isNull(v)                    ? "null"
                               : std::holds_alternative<qint64>(v) ? "number"
                                                                   : "text";
            fields << row.text(i) + u'/' + QLatin1String(kind);
        }
        return fields.join(u' ');
    };
    for (const auto& c : cases) {
        const store::Recordset rs = db->openRecordset(QString::fromUtf8(c.sql));
        QStringList rows;
        for (const store::Row& row : rs) rows << described(row);
        EXPECT_EQ(rows, c.rows) << c.name;
        EXPECT_EQ(rs.size(), static_cast<std::size_t>(c.rows.size())) << c.name;
        EXPECT_EQ(rs.empty(), c.rows.isEmpty()) << c.name;
        EXPECT_EQ(rs.firstText(), c.firstText) << c.name;
        const std::optional<store::Row> first = rs.first();
        ASSERT_EQ(first.has_value(), !c.rows.isEmpty()) << c.name;
        if (first) {
            EXPECT_EQ(described(*first), c.rows.front()) << c.name;
        }
        for (std::size_t i = 0; i < rs.size(); ++i)
            EXPECT_EQ(described(rs[i]), c.rows[static_cast<qsizetype>(i)]) << c.name << i;
    }
}

// A text test sees each argument's UTF-8 bytes (a NULL as empty text), and defining the name
// again replaces the earlier test in statements already prepared.
TEST(DatabaseTest, TextTestSeesTheRowsTextsAndIsReplacedByName) {
    Env env;
    auto db = Database::openWithoutJetConversion(env.makeDatabase(), store::password());
    for (const char* title : {"会議", "昼食"})
        db->execute(QStringLiteral("INSERT INTO スケジュール (日付,スケジュール) VALUES "
                                   "('20240107',?) ;"),
                    {QString::fromUtf8(title)});
    const QString sql = QStringLiteral(
        "SELECT スケジュール FROM スケジュール WHERE t(スケジュール,備考) ORDER BY ID ;");
    const auto titles = [&] {
        QStringList out;
        for (const store::Row& row : db->openRecordset(sql)) out << row.text(0);
        return out;
    };
    std::vector<std::string> seen;
    db->defineTextTest("t", 2, [&](std::span<const std::string_view> a) {
        seen.emplace_back(std::string(a[0]) + "|" + std::string(a[1]));
        return a[0] == "会議";
    });
    EXPECT_EQ(titles(), QStringList{QStringLiteral("会議")});
    EXPECT_EQ(seen, (std::vector<std::string>{"会議|", "昼食|"}));
    db->defineTextTest("t", 2, [](std::span<const std::string_view> a) { return a[0] == "昼食"; });
    EXPECT_EQ(titles(), QStringList{QStringLiteral("昼食")});
}

TEST(DatabaseTest, JetLikeWildcards) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"200407*", "20040721", true},
        {"200407*", "20040801", false},
        {"200407*", "200407", true},
        {"2004?7*", "20040721", true},
        {"?", "", false},
        {"*", "", true},
        {"a*c", "abbbc", true},
        {"a*c", "abbbd", false},
        {"ABC", "abc", true},
        {"##", "12", true},
        {"##", "1a", false},
        {"%", "x", false},
        {"予定*", "予定内容", true},
        {"*_*", "a_b", true},
        {"*_*", "ab", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(store::jetLike(QString::fromUtf8(c.pattern), QString::fromUtf8(c.text)), c.match)
            << c.pattern << " ~ " << c.text;
}

TEST(DatabaseTest, JulyCorrectionStatementRunsAsWritten) {
    Env env;
    auto db = Database::openWithoutJetConversion(env.makeDatabase(), store::password());
    for (const char* d : {"20040630", "20040701", "20040721", "20040731", "20040801"})
        db->execute(QStringLiteral("INSERT INTO 日付 (日付,曜日,色) VALUES('%1','1','Red') ;")
                        .arg(QLatin1String(d)));
    EXPECT_FALSE(
        db->openRecordset(
              QStringLiteral("SELECT ID FROM 日付 WHERE 日付 = '20040721' AND 色 = 'Red' ;"))
            .empty());
    db->execute(QStringLiteral("DELETE FROM 日付 WHERE 日付 LIKE '200407*' ;"));
    QStringList days;
    for (const store::Row& row :
         db->openRecordset(QStringLiteral("SELECT 日付 FROM 日付 ORDER BY 日付;")))
        days << row.text(0);
    EXPECT_EQ(days, QStringList({"20040630", "20040801"}));
}

TEST(DatabaseTest, RefusedStatementRaisesAndTransactionRollsBack) {
    Env env;
    auto db = Database::openWithoutJetConversion(env.makeDatabase(), store::password());
    EXPECT_THROW(db->execute(QStringLiteral("INSERT INTO ないテーブル VALUES (1);")), store::Error);
    try {
        store::Transaction t(*db);
        db->execute(
            QStringLiteral("INSERT INTO 日付 (日付,曜日,色) VALUES('20240101','2','Red');"));
        db->execute(QStringLiteral("INSERT INTO ないテーブル VALUES (1);"));
        t.commit();
        FAIL() << "the second insert should have been refused";
    } catch (const store::Error&) {
    }
    EXPECT_TRUE(db->openRecordset(QStringLiteral("SELECT 日付 FROM 日付;")).empty());
}

TEST(DatabaseTest, PasswordIsNotInTheFile) {
    Env env;
    const QString path = env.makeDatabase();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_FALSE(bytes.contains(store::password().toUtf8()));
    EXPECT_FALSE(bytes.contains("SQLite format 3"));  // encrypted whole
    EXPECT_FALSE(bytes.contains("B3D9FF"));
}

}  // namespace

namespace {

TEST(DatabaseTest, JetLikeStaysFastOnManyStars) {
    // A naive backtracking matcher takes exponential time on this pair.
    const QString pattern = QStringLiteral("*a").repeated(30) + QStringLiteral("*b");
    const QString text = QString(5000, QLatin1Char('a'));
    EXPECT_FALSE(store::jetLike(pattern, text));
    EXPECT_TRUE(store::jetLike(pattern, text + QLatin1Char('b')));
}

}  // namespace
