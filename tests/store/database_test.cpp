// The data-access layer: opening, refusing what is no database of ours, Jet SQL as written.
#include <gtest/gtest.h>

#include <QFile>

#include "store/database.h"
#include "store/opendatabaseset.h"
#include "support/fakes.h"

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
    auto db = Database::open(env.makeDatabase(), store::password());
    auto rs = db->openRecordset(QStringLiteral("SELECT 値 FROM パラム WHERE 項目 = 'bc' ;"));
    ASSERT_FALSE(rs.eof());
    EXPECT_EQ(rs.text(0), "B3D9FF");
    auto all = db->openRecordset(QStringLiteral("SELECT 項目 FROM パラム;"));
    all.moveLast();
    EXPECT_EQ(all.recordCount(), 14);
    auto none = db->openRecordset(QStringLiteral("SELECT 日付 FROM 日付;"));
    EXPECT_TRUE(none.eof());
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
        EXPECT_THROW(Database::open(path, store::password()), store::Error) << c.name;
        // Opening never writes over the file.
        QFile back(path);
        ASSERT_TRUE(back.open(QIODevice::ReadOnly));
        EXPECT_EQ(back.readAll(), c.bytes) << c.name;
    }
    EXPECT_THROW(Database::open(env.file("missing.mdb"), store::password()), store::Error);
    EXPECT_FALSE(QFile::exists(env.file("missing.mdb")));
    EXPECT_THROW(Database::open(good, QStringLiteral("wrong")), store::Error);
}

TEST(DatabaseTest, OpendatabasesetKeepsTheOpenDatabaseOnFailure) {
    Env env;
    std::unique_ptr<Database> db;
    const QString good = env.makeDatabase();
    EXPECT_EQ(store::opendatabaseset(db, good), -1);
    ASSERT_TRUE(db);
    Database* before = db.get();
    EXPECT_EQ(store::opendatabaseset(db, env.file("missing.mdb")), 0);
    EXPECT_EQ(db.get(), before);
    EXPECT_EQ(db->path(), good);
}

TEST(DatabaseTest, ParametersStoreTextExactly) {
    Env env;
    auto db = Database::open(env.makeDatabase(), store::password());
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
        auto rs = db->openRecordset(
            QStringLiteral("SELECT スケジュール,備考,ID FROM スケジュール WHERE ID = ? ;"),
            {db->lastInsertId()});
        ASSERT_FALSE(rs.eof());
        EXPECT_EQ(rs.text(0), t);
        EXPECT_EQ(rs.text(1), t);
        EXPECT_TRUE(std::holds_alternative<qint64>(rs.field(2)));
    }
}

TEST(DatabaseTest, RecordsetWalksAndCounts) {
    Env env;
    auto db = Database::open(env.makeDatabase(), store::password());
    for (const char* d : {"20240101", "20240102", "20240103"})
        db->execute(QStringLiteral("INSERT INTO 日付 (日付,曜日,色) VALUES('%1','2','None') ;")
                        .arg(QLatin1String(d)));
    auto rs = db->openRecordset(QStringLiteral("SELECT 日付,NULL FROM 日付 ORDER BY 日付;"));
    EXPECT_EQ(rs.text(0), "20240101");
    EXPECT_TRUE(store::isNull(rs.field(1)));
    rs.moveNext();
    rs.moveNext();
    EXPECT_EQ(rs.text(0), "20240103");
    rs.moveNext();
    EXPECT_TRUE(rs.eof());
    rs.moveLast();
    EXPECT_EQ(rs.recordCount(), 3);
    rs.moveFirst();
    EXPECT_EQ(rs.text(0), "20240101");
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
    auto db = Database::open(env.makeDatabase(), store::password());
    for (const char* d : {"20040630", "20040701", "20040721", "20040731", "20040801"})
        db->execute(QStringLiteral("INSERT INTO 日付 (日付,曜日,色) VALUES('%1','1','Red') ;")
                        .arg(QLatin1String(d)));
    auto rs = db->openRecordset(
        QStringLiteral("SELECT ID FROM 日付 WHERE 日付 = '20040721' AND 色 = 'Red' ;"));
    EXPECT_FALSE(rs.eof());
    db->execute(QStringLiteral("DELETE FROM 日付 WHERE 日付 LIKE '200407*' ;"));
    auto left = db->openRecordset(QStringLiteral("SELECT 日付 FROM 日付 ORDER BY 日付;"));
    QStringList days;
    for (; !left.eof(); left.moveNext()) days << left.text(0);
    EXPECT_EQ(days, QStringList({"20040630", "20040801"}));
}

TEST(DatabaseTest, RefusedStatementRaisesAndTransactionRollsBack) {
    Env env;
    auto db = Database::open(env.makeDatabase(), store::password());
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
    EXPECT_TRUE(db->openRecordset(QStringLiteral("SELECT 日付 FROM 日付;")).eof());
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
