// The data-access layer: the few operations of the schedule database (open, execute, open a
// result set and walk it, close) over SQLCipher, running the program's Jet SQL as written.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>
#include <variant>
#include <vector>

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

// The rows of one query, read whole when the query runs; it stands on its first row.
class Recordset {
  public:
    Recordset() = default;
    explicit Recordset(std::vector<std::vector<Value>> rows) : rows_(std::move(rows)) {}

    bool eof() const { return pos_ >= rows_.size(); }
    // Field i (from 0, in the order of the SELECT list) of the current row; Null past the end.
    Value field(int i) const;
    QString text(int i) const { return toText(field(i)); }
    void moveFirst() { pos_ = 0; }
    void moveNext() {
        if (pos_ < rows_.size()) ++pos_;
    }
    void moveLast() { pos_ = rows_.empty() ? 0 : rows_.size() - 1; }
    int recordCount() const { return static_cast<int>(rows_.size()); }

  private:
    std::vector<std::vector<Value>> rows_;
    std::size_t pos_ = 0;
};

class Database {
  public:
    // OpenDatabase without the Jet conversion: the database at `path`, keyed with `password`,
    // with pages of 4 KiB or, failing that, of 1 KiB (SQLCipher's default, which the command
    // line tool and earlier builds made). Raises Error of kind Missing when the file is
    // missing (it is never created), NotOurs when it is no database of ours (empty, truncated,
    // not a database) or the password is wrong.
    static std::unique_ptr<Database> openWithoutJetConversion(const QString& path,
                                                              const QString& password);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // One INSERT, UPDATE or DELETE (or any statement without rows). Raises Error when the
    // engine refuses it.
    void execute(const QString& sql, const Params& params = {});
    // One SELECT; the result stands on its first row. Raises Error when refused.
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

// Makes a new database at `path` with the three tables (日付, スケジュール, パラム), their indexes
// and the fourteen default rows of パラム, and the record of an appointment's days (複数日).
// Raises Error if the file exists or cannot be made.
void createEmptyDatabase(const QString& path, const QString& password);
// The three tables without the default rows of パラム (a converted file brings its own) and
// without 複数日, which the first opening makes from the rows converted.
void createSchema(const QString& path, const QString& password);

// True when `pattern` (Jet LIKE: * any run, ? one character, # one digit) matches `text`,
// letter case ignored.
bool jetLike(const QString& pattern, const QString& text);

}  // namespace store
