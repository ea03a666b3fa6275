// Every table, index and trigger of the database, made and brought up to date in one place, as
// numbered steps under a version kept in the file's header (PRAGMA user_version).
//
// Files of earlier releases made their tables lazily, wherever they were first needed, and used
// user_version as a flag: 1 meant "the calendar was rebuilt by the holidays law once". So the
// numbering of the steps starts above 1: a file at 0 or 1 has never been migrated, whatever
// tables it holds, and its flag is carried into ファイル情報 by the first step. Every step makes
// its objects only where they are missing, with the names, columns and bodies the earlier
// releases gave them, so such a file, whichever of them it holds, comes out like a new one, and
// an earlier release that opens a migrated file finds its tables as it made them.
#pragma once

struct sqlite3;

namespace store {

class Database;

namespace schema {

// The version a file has once every step has run.
inline constexpr int kVersion = 10;

// Makes every object of the schema on `db`, a connection to a new file without tables, and
// sets its version, inside the caller's transaction. Raises Error (Write) when the engine
// refuses a statement.
void create(sqlite3* db);

// Brings the file of `db` to kVersion: the missing steps run in one transaction, so a failure
// leaves the file exactly as it was and raises Error (Write). A file at kVersion is not written
// at all. A file of a later version than this program knows raises Error (Newer) and is not
// written either: its tables may mean what this program cannot tell.
void migrate(Database& db);

// Raises Error (Foreign) when the schema of `db` holds a view, or a trigger that is not one of
// the schema's own by name and text: a file made by someone else could otherwise run a query of
// its choosing whenever a table is read (a view in a table's place) or written (a trigger).
// Reads sqlite_master only, so nothing of the file's runs here.
void refuseForeignCode(Database& db);

// Whether the calendar of this file has been rebuilt by the holidays law once.
bool lawApplied(Database& db);
// Records that it has, inside the caller's transaction if there is one. Raises Error when refused.
void recordLawApplied(Database& db);

}  // namespace schema
}  // namespace store
