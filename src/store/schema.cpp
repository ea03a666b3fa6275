// The steps of the schema, in order, and the migration that runs those a file lacks.
#define SQLITE_HAS_CODEC 1
#include "store/schema.h"

#include <sqlcipher/sqlite3.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cassert>
#include <string>
#include <utility>
#include <vector>

#include "store/appointment_days.h"
#include "store/database.h"

namespace store::schema {

namespace {

// One step: the objects it makes, each only where it is missing.
struct Step {
    int version;  // the file's version once the step has run
    const char* sql;
};

// The first step's number: 0 and 1 are the user_version of files before the schema had one.
constexpr int kFirstStep = 2;

// The tables of the schedule itself, and the schema's own record of facts about the file.
constexpr const char* kScheduleTables =
    "CREATE TABLE IF NOT EXISTS 日付 (ID INTEGER PRIMARY KEY AUTOINCREMENT, 日付 TEXT, 曜日 TEXT, "
    "色 TEXT);"
    "CREATE INDEX IF NOT EXISTS 日付_日付 ON 日付 (日付);"
    "CREATE TABLE IF NOT EXISTS スケジュール (ID INTEGER PRIMARY KEY AUTOINCREMENT, 日付 TEXT, "
    "開始時間 TEXT, 終了時間 TEXT, スケジュール TEXT, 備考 TEXT, フラグ TEXT);"
    "CREATE INDEX IF NOT EXISTS スケジュール_日付_開始時間 ON スケジュール (日付, 開始時間);"
    "CREATE TABLE IF NOT EXISTS パラム (項目 TEXT, 値 TEXT);"
    "CREATE TABLE IF NOT EXISTS ファイル情報 (項目 TEXT PRIMARY KEY, 値 TEXT) ;";

// What follows the first row's ID in the UIDs of this file's appointments (iCalendar export).
constexpr const char* kIdentity = "CREATE TABLE IF NOT EXISTS 識別子 (値 TEXT NOT NULL) ;";

// The state of the synchronisation with a CalDAV server: the server's events as last seen, and
// which rows of スケジュール stand for which of them.
constexpr const char* kSyncState =
    "CREATE TABLE IF NOT EXISTS 同期情報 (項目 TEXT PRIMARY KEY, 値 TEXT) ;"
    "CREATE TABLE IF NOT EXISTS 同期予定 (href TEXT PRIMARY KEY, uid TEXT NOT NULL, etag TEXT NOT "
    "NULL, ics TEXT NOT NULL) ;"
    "CREATE TABLE IF NOT EXISTS 同期行 (行ID INTEGER PRIMARY KEY, href TEXT NOT NULL, 発生 TEXT "
    "NOT NULL, 日付 TEXT, 開始時間 TEXT, 終了時間 TEXT, スケジュール TEXT, 備考 TEXT, フラグ "
    "TEXT) ;"
    "CREATE INDEX IF NOT EXISTS 同期行_href ON 同期行 (href) ;";

// 同期変更 holds the IDs of the rows of スケジュール written since a run last found them as the
// state records them; the triggers add them, whoever writes. A file whose rows were written
// without the triggers has every row marked once, before the triggers exist: a run then looks
// at each of them, as it did before it kept marks.
constexpr const char* kSyncMarks =
    "CREATE TABLE IF NOT EXISTS 同期変更 (行ID INTEGER PRIMARY KEY) ;"
    "INSERT OR IGNORE INTO 同期変更 (行ID) SELECT ID FROM スケジュール WHERE NOT EXISTS (SELECT 1 "
    "FROM sqlite_master WHERE type = 'trigger' AND name = '同期変更_追加') ;"
    "INSERT OR IGNORE INTO 同期変更 (行ID) SELECT 行ID FROM 同期行 WHERE NOT EXISTS (SELECT 1 "
    "FROM sqlite_master WHERE type = 'trigger' AND name = '同期変更_追加') ;"
    "CREATE TRIGGER IF NOT EXISTS 同期変更_追加 AFTER INSERT ON スケジュール BEGIN INSERT OR "
    "IGNORE INTO 同期変更 (行ID) VALUES (NEW.ID) ; END ;"
    "CREATE TRIGGER IF NOT EXISTS 同期変更_更新 AFTER UPDATE ON スケジュール BEGIN INSERT OR "
    "IGNORE INTO 同期変更 (行ID) VALUES (OLD.ID), (NEW.ID) ; END ;"
    "CREATE TRIGGER IF NOT EXISTS 同期変更_削除 AFTER DELETE ON スケジュール BEGIN INSERT OR "
    "IGNORE INTO 同期変更 (行ID) VALUES (OLD.ID) ; END ;";

// Published calendars subscribed to, and the rows of スケジュール each one wrote.
constexpr const char* kSubscriptions =
    "CREATE TABLE IF NOT EXISTS 購読 (ID INTEGER PRIMARY KEY AUTOINCREMENT, アドレス TEXT NOT "
    "NULL UNIQUE, 色 TEXT NOT NULL, ETag TEXT NOT NULL DEFAULT '', 最終更新 TEXT NOT NULL "
    "DEFAULT '', 状態 TEXT NOT NULL DEFAULT '') ;"
    "CREATE TABLE IF NOT EXISTS 購読行 (行ID INTEGER PRIMARY KEY, 購読ID INTEGER NOT NULL) ;"
    "CREATE INDEX IF NOT EXISTS 購読行_購読ID ON 購読行 (購読ID) ;";

// Series without an end, imported or synchronised, and the last day they were written up to.
constexpr const char* kOpenSeries =
    "CREATE TABLE IF NOT EXISTS 続く繰り返し (キー TEXT PRIMARY KEY, href TEXT, ics TEXT, "
    "展開済み TEXT NOT NULL) ;";

// Events moved from one calendar of the server to another, recorded step by step.
constexpr const char* kSyncMoves =
    "CREATE TABLE IF NOT EXISTS 同期移動 (元 TEXT PRIMARY KEY, 先 TEXT NOT NULL) ;";

// Imported series waiting to be sent to the server whole, and the rows they wrote.
constexpr const char* kPendingSeries =
    "CREATE TABLE IF NOT EXISTS 取込繰り返し (キー TEXT PRIMARY KEY, ics TEXT NOT NULL) ;"
    "CREATE TABLE IF NOT EXISTS 取込繰り返し行 (行ID INTEGER PRIMARY KEY, キー TEXT NOT NULL, "
    "発生 TEXT NOT NULL, 日付 TEXT, 開始時間 TEXT, 終了時間 TEXT, スケジュール TEXT, 備考 TEXT, "
    "フラグ TEXT) ;"
    "CREATE INDEX IF NOT EXISTS 取込繰り返し行_キー ON 取込繰り返し行 (キー) ;";

// Which rows of スケジュール are the days of one appointment over several days
// (appointment_days.h). The trigger makes a deleted row's record go with it, whoever deletes it
// (the editor, a pull, a subscription, another program), so that no later row is ever taken
// for a day of an appointment it never belonged to. The rows an older file already holds are
// recorded by the migration (recordExistingRuns), not by this text.
constexpr int kDaysStep = 10;
constexpr const char* kAppointmentDays =
    "CREATE TABLE IF NOT EXISTS 複数日 (行ID INTEGER PRIMARY KEY, 予定 INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS 複数日_予定 ON 複数日 (予定);"
    "CREATE TRIGGER IF NOT EXISTS 複数日_削除 AFTER DELETE ON スケジュール BEGIN DELETE FROM "
    "複数日 WHERE 行ID = OLD.ID; END;";

// In the order the releases added them. A new step goes at the end with the next number, and
// kVersion becomes that number; a step once released never changes, since files have run it.
constexpr Step kSteps[] = {
    {2, kScheduleTables}, {3, kIdentity},      {4, kSyncState},
    {5, kSyncMarks},      {6, kSubscriptions}, {7, kOpenSeries},
    {8, kSyncMoves},      {9, kPendingSeries}, {kDaysStep, kAppointmentDays},
};

static_assert(kSteps[0].version == kFirstStep);
static_assert(kSteps[std::size(kSteps) - 1].version == kVersion);

constexpr const char* kLawItem = "law applied";

void exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string why = err ? err : sqlite3_errmsg(db);
        sqlite3_free(err);
        throw Error("schema: " + why, Error::Kind::Write);
    }
}

void exec(sqlite3* db, const QByteArray& sql) {
    exec(db, sql.constData());
}

int versionOf(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version;", -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        throw Error(std::string("schema: ") + sqlite3_errmsg(db));
    }
    const int version = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : 0;
    sqlite3_finalize(st);
    return version;
}

// Runs every step after `from` and sets the version, inside the caller's transaction.
void runSteps(sqlite3* db, int from) {
    for (const Step& step : kSteps) {
        if (step.version <= from) continue;
        exec(db, step.sql);
        // Before the schema had a version, user_version 1 meant that the law was applied.
        if (step.version == kFirstStep && from == 1)
            exec(db, QByteArrayLiteral("INSERT OR REPLACE INTO ファイル情報 (項目, 値) VALUES ('") +
                         kLawItem + "', '1') ;");
    }
    exec(db, "PRAGMA user_version = " + QByteArray::number(kVersion) + ";");
}

// A statement's text with every run of blanks made one space: a trigger is compared by what it
// says, not by how its lines were broken.
QString normalisedSql(const QString& sql) {
    return sql.simplified();
}

// The triggers a new file has, by name, with their normalised text.
const std::vector<std::pair<QString, QString>>& ownTriggers() {
    static const std::vector<std::pair<QString, QString>> triggers = [] {
        std::vector<std::pair<QString, QString>> out;
        sqlite3* mem = nullptr;
        if (sqlite3_open(":memory:", &mem) != SQLITE_OK) {
            sqlite3_close(mem);
            throw Error("schema: cannot open a database in memory");
        }
        try {
            runSteps(mem, 0);
        } catch (...) {
            sqlite3_close(mem);
            throw;
        }
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(mem, "SELECT name, sql FROM sqlite_master WHERE type = 'trigger';",
                               -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                out.emplace_back(
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))),
                    normalisedSql(QString::fromUtf8(
                        reinterpret_cast<const char*>(sqlite3_column_text(st, 1)))));
        sqlite3_finalize(st);
        sqlite3_close(mem);
        return out;
    }();
    return triggers;
}

}  // namespace

void refuseForeignCode(Database& db) {
    for (const Row& row : db.openRecordset(QStringLiteral(
             "SELECT type, name, sql FROM sqlite_master WHERE type IN ('view', 'trigger') ;"))) {
        const QString type = row.text(0), name = row.text(1);
        if (type == QLatin1String("trigger")) {
            const std::pair<QString, QString> found{name, normalisedSql(row.text(2))};
            const auto& own = ownTriggers();
            if (std::find(own.begin(), own.end(), found) != own.end()) continue;
        }
        throw Error("the schema holds the " + type.toStdString() + " " + name.toStdString() +
                        ", which is not this program's",
                    Error::Kind::Foreign);
    }
}

void create(sqlite3* db) {
    runSteps(db, 0);
}

void migrate(Database& db) {
    sqlite3* h = db.handle();
    assert(sqlite3_get_autocommit(h) && "migrate runs on a connection just opened");
    const auto refuseNewer = [](int version) {
        if (version > kVersion)
            throw Error("the file's schema version " + std::to_string(version) +
                            " is newer than this program's " + std::to_string(kVersion),
                        Error::Kind::Newer);
    };
    int from = versionOf(h);
    refuseNewer(from);
    if (from == kVersion) return;
    db.begin();
    try {
        // Read again under the lock: another program may have migrated the file meanwhile.
        from = versionOf(h);
        refuseNewer(from);
        if (from < kVersion) runSteps(h, from);
        // Rows written before their days were recorded: the runs a person would call one.
        if (from < kDaysStep) recordExistingRuns(db);
        db.commit();
    } catch (const Error& e) {
        db.rollback();
        if (e.kind() == Error::Kind::Newer) throw;
        throw Error(e.what(), Error::Kind::Write);
    }
}

bool lawApplied(Database& db) {
    return db.openRecordset(QStringLiteral("SELECT 値 FROM ファイル情報 WHERE 項目 = ? ;"),
                            {QString::fromLatin1(kLawItem)})
               .firstText() == QLatin1String("1");
}

void recordLawApplied(Database& db) {
    db.execute(QStringLiteral("INSERT OR REPLACE INTO ファイル情報 (項目, 値) VALUES (?, '1') ;"),
               {QString::fromLatin1(kLawItem)});
}

}  // namespace store::schema
