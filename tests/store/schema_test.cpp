// The schema's migration of every earlier layout of the database, tried on dumps of those
// layouts (tests/testdata/schema), keyed as the program keys its files.
#define SQLITE_HAS_CODEC 1
#include "store/schema.h"

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <map>

#include "store/database.h"
#include "store/open_database.h"
#include "support/testutil.h"

namespace {

using store::Database;

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A keyed file at `path` holding what the dump `name` makes, as the program's earlier releases
// left it (4 KiB pages, the dump's user_version).
void loadDump(const QString& path, const char* name) {
    const QByteArray dump =
        readAll(QStringLiteral(KROMO_TESTDATA_DIR "/schema/") + QString::fromLatin1(name));
    ASSERT_FALSE(dump.isEmpty()) << name;
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &raw,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    const QByteArray key = store::password().toUtf8();
    sqlite3_key(raw, key.constData(), key.size());
    char* err = nullptr;
    const QByteArray sql = "PRAGMA cipher_page_size = 4096;" + dump;
    const int rc = sqlite3_exec(raw, sql.constData(), nullptr, nullptr, &err);
    const std::string why = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(raw);
    ASSERT_EQ(rc, SQLITE_OK) << name << ": " << why;
}

// What a file holds: its objects (type, name, table and statement as the engine keeps them),
// every row of every table as the engine quotes it, and its version.
struct Snapshot {
    QStringList objects;
    std::map<QString, QStringList> rows;
    int version = -1;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(Database& db) {
    Snapshot s;
    for (const store::Row& object : db.openRecordset(QStringLiteral(
             "SELECT type || ' ' || name || ' ON ' || tbl_name || ': ' || ifnull(sql, '') FROM "
             "sqlite_master ORDER BY type, name ;")))
        s.objects << object.text(0);
    for (const store::Row& tableRow : db.openRecordset(
             QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ;"))) {
        const QString table = tableRow.text(0);
        QStringList columns;
        for (const store::Row& column :
             db.openRecordset(QStringLiteral("PRAGMA table_info(\"%1\");").arg(table)))
            columns << QStringLiteral("quote(\"%1\")").arg(column.text(1));
        QStringList& rows = s.rows[table];
        for (const store::Row& row :
             db.openRecordset(QStringLiteral("SELECT %1 FROM \"%2\" ORDER BY rowid ;")
                                  .arg(columns.join(QStringLiteral(" || '|' || ")), table)))
            rows << row.text(0);
    }
    s.version = db.openRecordset(QStringLiteral("PRAGMA user_version;")).firstText().toInt();
    return s;
}

// The file as it is, read without the migration.
Snapshot snapshotOf(const QString& path) {
    auto db = Database::openWithoutJetConversion(path, store::password());
    return snapshot(*db);
}

// The IDs that `table` holds in `column`, as 同期変更 quotes them.
QSet<QString> idsOf(const Snapshot& s, const QString& table) {
    QSet<QString> ids;
    const auto it = s.rows.find(table);
    if (it == s.rows.end()) return ids;
    for (const QString& row : it->second) ids.insert(row.section(QLatin1Char('|'), 0, 0));
    return ids;
}

struct LayoutCase {
    const char* name;
    const char* dump;
    bool lawApplied;  // its user_version was 1
    bool hadMarks;    // it had 同期変更 and its triggers
    // The rows 複数日 gets ("行ID|予定"): the night bus, the one run of days a person would call
    // one appointment, is recorded by the migration.
    QStringList days = {QStringLiteral("2|1"), QStringLiteral("3|1")};
};

const LayoutCase kLayouts[] = {
    {"BeforeSync", "before-sync.sql", false, false},
    {"BeforeSyncLawApplied", "before-sync-law.sql", true, false},
    {"JetConverted",
     "jet-converted.sql",
     false,
     false,
     {QStringLiteral("5|1"), QStringLiteral("6|1"), QStringLiteral("7|1")}},
    {"FirstSync", "first-sync.sql", true, false},
    {"SyncMarks", "sync-marks.sql", true, true},
    {"Subscriptions", "subscriptions.sql", true, true},
    {"SubscriptionsWithoutSync", "subscriptions-only.sql", false, false},
    {"OpenSeries", "open-series.sql", true, true},
    {"SyncMoves", "sync-moves.sql", true, true},
    {"PendingSeries", "pending-series.sql", true, true},
};

class SchemaMigrationTest : public ::testing::TestWithParam<LayoutCase> {
  protected:
    QTemporaryDir dir;
    QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

TEST_P(SchemaMigrationTest, AnEarlierLayoutOpensAsANewFileWithItsRowsKept) {
    const LayoutCase& c = GetParam();
    const QString path = file("data.mdb");
    loadDump(path, c.dump);
    const Snapshot before = snapshotOf(path);
    ASSERT_EQ(before.version, c.lawApplied ? 1 : 0);

    const QString fresh = file("fresh.mdb");
    store::createEmptyDatabase(fresh, store::password());
    const Snapshot made = snapshotOf(fresh);

    store::Opened opened = store::openDatabase(path);
    ASSERT_TRUE(opened) << c.dump << ": " << static_cast<int>(opened.failure);
    const Snapshot after = snapshot(*opened.db);

    // Every table, index and trigger, named and written exactly as a new file has them.
    EXPECT_EQ(after.objects, made.objects) << c.dump;
    EXPECT_EQ(after.version, store::schema::kVersion);
    EXPECT_EQ(opened.db->openRecordset(QStringLiteral("PRAGMA integrity_check;")).firstText(),
              "ok");
    EXPECT_EQ(store::schema::lawApplied(*opened.db), c.lawApplied) << c.dump;

    // Every row kept exactly; a table the layout lacked is new and empty, but for the marks (a
    // file written without the triggers has each of its rows marked once) and the days of an
    // appointment.
    for (const auto& [table, rows] : after.rows) {
        if (table == QStringLiteral("同期変更")) continue;
        if (table == QStringLiteral("複数日")) {
            EXPECT_EQ(rows, c.days) << c.dump;
            continue;
        }
        if (table == QStringLiteral("ファイル情報")) {
            EXPECT_EQ(rows, c.lawApplied ? QStringList{QStringLiteral("'law applied'|'1'")}
                                         : QStringList{})
                << c.dump;
            continue;
        }
        const auto was = before.rows.find(table);
        EXPECT_EQ(rows, was == before.rows.end() ? QStringList{} : was->second)
            << c.dump << " " << table.toStdString();
    }
    const QStringList marks = after.rows.at(QStringLiteral("同期変更"));
    if (c.hadMarks) {
        EXPECT_EQ(marks, before.rows.at(QStringLiteral("同期変更"))) << c.dump;
    } else {
        const QSet<QString> all =
            idsOf(before, QStringLiteral("スケジュール")) | idsOf(before, QStringLiteral("同期行"));
        EXPECT_EQ(QSet<QString>(marks.begin(), marks.end()), all) << c.dump;
        EXPECT_FALSE(all.isEmpty());
    }

    // A second opening finds nothing to do and writes nothing.
    opened.db.reset();
    const QByteArray bytes = readAll(path);
    store::Opened again = store::openDatabase(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(snapshot(*again.db), after);
    again.db.reset();
    EXPECT_EQ(readAll(path), bytes) << c.dump;
}

INSTANTIATE_TEST_SUITE_P(Layouts, SchemaMigrationTest, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                             return std::string(info.param.name);
                         });

class SchemaTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
    QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

TEST_F(SchemaTest, ANewFileIsAtTheCurrentVersionWithoutTheLawRecorded) {
    const QString path = file("data.mdb");
    store::createEmptyDatabase(path, store::password());
    auto db = Database::openWithoutJetConversion(path, store::password());
    EXPECT_EQ(snapshot(*db).version, store::schema::kVersion);
    EXPECT_FALSE(store::schema::lawApplied(*db));
    store::schema::recordLawApplied(*db);
    EXPECT_TRUE(store::schema::lawApplied(*db));
    // The record is a row: the header's version stays the schema's.
    EXPECT_EQ(snapshot(*db).version, store::schema::kVersion);
}

TEST_F(SchemaTest, AFileOfALaterVersionIsRefusedAndLeftAsItWas) {
    const QString path = file("data.mdb");
    store::createEmptyDatabase(path, store::password());
    {
        auto db = Database::openWithoutJetConversion(path, store::password());
        db->execute(QStringLiteral("PRAGMA user_version = %1 ;").arg(store::schema::kVersion + 1));
        db->execute(QStringLiteral("CREATE TABLE 後の版 (値 TEXT) ;"));
    }
    const QByteArray bytes = readAll(path);
    const store::Opened opened = store::openDatabase(path);
    EXPECT_FALSE(opened);
    EXPECT_EQ(opened.failure, store::Error::Kind::Newer);
    EXPECT_EQ(readAll(path), bytes);
}

TEST_F(SchemaTest, AStepThatFailsLeavesTheFileAsItWas) {
    // 購読行 made by hand with other columns: the subscriptions' index cannot be made, after
    // the steps before it have run inside the same transaction.
    const QString path = file("data.mdb");
    loadDump(path, "unmigratable.sql");
    const Snapshot before = snapshotOf(path);
    const QByteArray bytes = readAll(path);

    const store::Opened opened = store::openDatabase(path);
    EXPECT_FALSE(opened);
    EXPECT_EQ(opened.failure, store::Error::Kind::Write);
    EXPECT_EQ(readAll(path), bytes);
    EXPECT_EQ(snapshotOf(path), before);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-journal")));
}

}  // namespace
