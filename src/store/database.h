// The data-access layer: the few operations of the schedule database (open, execute, open a
// result set and walk it, close) over SQLCipher, running the program's Jet SQL as written.
#pragma once

#include <QString>
#include <QStringList>
#include <cassert>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <variant>
#include <vector>

#include "common/status.h"

struct sqlite3;
struct sqlite3_stmt;

namespace store {

// A statement the engine refused, or a database that cannot be opened; what() carries the
// engine's message (never the password).
class Error : public std::runtime_error {
  public:
    // What failed, so that the user is told which of them it was (messages.h).
    enum class Kind {
        Read,     // a query, or the file could not be read
        Write,    // a change refused (a full disk, a read-only file)
        Missing,  // no file at the path
        NotOurs,  // a file that is no database of this program, or has another password
        Newer,    // a database of a later version of this program
        Foreign,  // a database whose schema holds views or triggers that are not this program's
    };
    explicit Error(const std::string& what, Kind kind = Kind::Read)
        : std::runtime_error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

// A field value: Null, a whole number (the ID columns) or a text.
using Value = std::variant<std::monostate, qint64, QString>;

// A value as text: Null gives the empty text, a number its decimal digits.
QString toText(const Value& v);
bool isNull(const Value& v);

// Parameters are bound in order to the statement's "?" placeholders, as texts or numbers.
using Param = std::variant<QString, qint64>;
using Params = std::vector<Param>;

// One row of a query's result: its fields in the order of the SELECT list.
class Row {
  public:
    Row() = default;
    explicit Row(std::vector<Value> fields) : fields_(std::move(fields)) {}

    // Field i (from 0); Null past the end of the row, as for a column the query did not name.
    Value field(int i) const;
    QString text(int i) const { return toText(field(i)); }
    int size() const { return static_cast<int>(fields_.size()); }

  private:
    std::vector<Value> fields_;
};

// The rows of one query, read whole when the query runs:
//   for (const store::Row& row : db.openRecordset(sql)) use(row.text(0));
class Recordset {
  public:
    using const_iterator = std::vector<Row>::const_iterator;

    Recordset() = default;
    explicit Recordset(std::vector<Row> rows) : rows_(std::move(rows)) {}

    const_iterator begin() const { return rows_.begin(); }
    const_iterator end() const { return rows_.end(); }
    bool empty() const { return rows_.empty(); }
    std::size_t size() const { return rows_.size(); }
    // Row i (from 0, below size()).
    const Row& operator[](std::size_t i) const {
        assert(i < rows_.size());
        return rows_[i];
    }
    // The first row, or none when the query gave no rows.
    std::optional<Row> first() const {
        if (rows_.empty()) return std::nullopt;
        return rows_.front();
    }
    // Field i of the first row as text, for the queries that read one value (a count, a
    // maximum, one setting): the empty text when there is no row or the field is Null.
    QString firstText(int i = 0) const { return rows_.empty() ? QString() : rows_.front().text(i); }

  private:
    std::vector<Row> rows_;
};

class Database {
  public:
    // OpenDatabase without the Jet conversion: the database at `path`, keyed with `password`,
    // with pages of 4 KiB or, failing that, of 1 KiB (SQLCipher's default, which the command
    // line tool and earlier builds made). Raises Error of kind Missing when the file is
    // missing (it is never created), Foreign when its schema holds code that is not ours (see
    // schema::refuseForeignCode), NotOurs when it is no database of ours (empty, truncated,
    // not a database) or the password is wrong.
    static std::unique_ptr<Database> openWithoutJetConversion(const QString& path,
                                                              const QString& password);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // One INSERT, UPDATE or DELETE (or any statement without rows). Raises Error when the
    // engine refuses it.
    void execute(const QString& sql, const Params& params = {});
    // One SELECT, its rows read whole. Raises Error when refused.
    Recordset openRecordset(const QString& sql, const Params& params = {});
    qint64 lastInsertId() const;

    // A test of a row's texts that statements of this connection call by name: `name(a, ...)`
    // with `arity` arguments (at most kMaxTextTestArity) is 1 where `holds` is true of the
    // arguments' UTF-8 text (a NULL as empty text), else 0. `holds` answers the same for the
    // same texts. Defining a name again replaces it. Raises Error when the engine refuses.
    static constexpr int kMaxTextTestArity = 4;
    using TextTest = std::function<bool(std::span<const std::string_view> args)>;
    void defineTextTest(const char* name, int arity, TextTest holds);

    void begin();
    void commit();
    void rollback();

    const QString& path() const { return path_; }
    sqlite3* handle() const { return db_; }

    // Called with path() once the engine has closed the file cleanly (not when it could not).
    void setOnCleanClose(std::function<void(const QString& path)> onClose) {
        onCleanClose_ = std::move(onClose);
    }

  private:
    Database(sqlite3* db, QString path);
    sqlite3_stmt* prepare(const QString& sql);
    void bind(sqlite3_stmt* st, const Params& params);

    sqlite3* db_;
    QString path_;
    struct Cache;
    std::unique_ptr<Cache> cache_;
    std::function<void(const QString& path)> onCleanClose_;
};

// Runs a group of writes as one: rolled back unless commit() is called, so a failure part
// way leaves the database as it was. Inside another transaction it is a savepoint of that
// one: its commit keeps its writes for the outer transaction to commit or roll back.
class Transaction {
  public:
    explicit Transaction(Database& db);
    ~Transaction();
    void commit();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

  private:
    Database& db_;
    bool nested_ = false;
    bool done_ = false;
};

// The database password, a setting fixed when the program is configured.
QString password();

// Makes a new database at `path` with every table of the schema (schema.h), at its current
// version, and the fourteen default rows of パラム. Raises Error if the file exists or cannot be
// made.
void createEmptyDatabase(const QString& path, const QString& password);
// The same without the default rows of パラム (a converted file brings its own).
void createSchema(const QString& path, const QString& password);

// Makes an empty database at `target` as createEmptyDatabase does with the password setting,
// under the name `target` + ".new" first and then renamed into place: a step cut short leaves
// no file at `target` without its tables, which every later opening would refuse. Fails (Io)
// with nothing left at either name; a leftover ".new" file of an earlier try is replaced.
common::Status createDatabaseFile(const QString& target);

// True when `pattern` (Jet LIKE: * any run, ? one character, # one digit) matches `text`,
// letter case ignored.
bool jetLike(const QString& pattern, const QString& text);

}  // namespace store
