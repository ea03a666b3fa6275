// SQLCipher behind the data-access operations. A connection keeps its prepared statements
// for its whole life: keying costs tens of milliseconds and a page asks hundreds of queries.
#define SQLITE_HAS_CODEC 1
#include "store/database.h"

#include <fcntl.h>
#include <sqlcipher/sqlite3.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "store/dbcheck.h"
#include "store/param_table.h"
#include "store/schema.h"

namespace store {

QString toText(const Value& v) {
    if (const auto* s = std::get_if<QString>(&v)) return *s;
    if (const auto* n = std::get_if<qint64>(&v)) return QString::number(*n);
    return QString();
}

bool isNull(const Value& v) {
    return std::holds_alternative<std::monostate>(v);
}

Value Row::field(int i) const {
    if (i < 0 || i >= size()) return Value{};
    return fields_[static_cast<std::size_t>(i)];
}

QString password() {
    return QStringLiteral(KROMO_DB_PASSWORD);
}

namespace {

QChar fold(QChar c) {
    return c.toCaseFolded();
}

bool matchesOne(QChar p, QChar t) {
    if (p == QLatin1Char('?')) return true;
    if (p == QLatin1Char('#')) return t >= QLatin1Char('0') && t <= QLatin1Char('9');
    return fold(p) == fold(t);
}

QString textOf(sqlite3_value* v) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? QString::fromUtf8(p, sqlite3_value_bytes(v)) : QString();
}

// SQL "a LIKE b" calls like(b, a): the pattern comes first.
void likeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL ||
        sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_result_int(ctx, jetLike(textOf(argv[0]), textOf(argv[1])) ? 1 : 0);
}

[[noreturn]] void fail(sqlite3* db, const char* what, Error::Kind kind = Error::Kind::Read) {
    throw Error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"), kind);
}

constexpr int kPageSize = 4096;
constexpr int kOldPageSize = 1024;

sqlite3* openKeyed(const QString& path, const QString& password, int flags,
                   int pageSize = kPageSize) {
    sqlite3* db = nullptr;
    const QByteArray file = QFile::encodeName(path);
    if (sqlite3_open_v2(file.constData(), &db, flags, nullptr) != SQLITE_OK) {
        const std::string why = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw Error("cannot open database: " + why);
    }
    const QByteArray key = password.toUtf8();
    if (sqlite3_key(db, key.constData(), key.size()) != SQLITE_OK) {
        sqlite3_close(db);
        throw Error("cannot key database");
    }
    // 4 KiB pages (the default of later SQLCipher versions): the days of a repetition share
    // index pages, so writing or deleting many of them encrypts far fewer pages.
    const QByteArray pragma = "PRAGMA cipher_page_size = " + QByteArray::number(pageSize) + ";";
    if (sqlite3_exec(db, pragma.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw Error("cannot set the page size");
    }
    sqlite3_busy_timeout(db, 2000);
    sqlite3_create_function(db, "like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                            &likeFunction, nullptr, nullptr);
    return db;
}

void exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string why = err ? err : sqlite3_errmsg(db);
        sqlite3_free(err);
        throw Error(why, Error::Kind::Write);
    }
}

}  // namespace

bool jetLike(const QString& p, const QString& t) {
    // Every token but "*" matches exactly one character, so it is enough to remember the
    // last "*" and retry from one character further on: never exponential, however many
    // stars a pattern holds.
    qsizetype pi = 0, ti = 0, star = -1, resume = 0;
    while (ti < t.size()) {
        if (pi < p.size() && p[pi] == QLatin1Char('*')) {
            star = pi++;
            resume = ti;
        } else if (pi < p.size() && matchesOne(p[pi], t[ti])) {
            ++pi;
            ++ti;
        } else if (star >= 0) {
            pi = star + 1;
            ti = ++resume;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == QLatin1Char('*')) ++pi;
    return pi == p.size();
}

struct Database::Cache {
    std::unordered_map<QString, sqlite3_stmt*> statements;
    // The UTF-8 of the texts of the statement last bound, which the engine reads in place
    // until the statement is reset: an import binds millions of texts, and a buffer of its
    // own for each (then copied by the engine) cost more than the rows' writing.
    std::vector<char> boundText;
};

Database::Database(sqlite3* db, QString path)
    : db_(db), path_(std::move(path)), cache_(std::make_unique<Cache>()) {}

std::unique_ptr<Database> Database::openWithoutJetConversion(const QString& path,
                                                             const QString& password) {
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) throw Error("no database file", Error::Kind::Missing);
    // SQLite takes an empty file for a new, empty database; ours always has its tables.
    if (info.size() == 0) throw Error("empty file", Error::Kind::NotOurs);
    // A file made with the other page size does not decrypt at all with this one, so its
    // first read fails and the other is tried; nothing is written before a read succeeds.
    for (const int pageSize : {kPageSize, kOldPageSize}) {
        sqlite3* raw = openKeyed(path, password, SQLITE_OPEN_READWRITE, pageSize);
        std::unique_ptr<Database> db(new Database(raw, path));
        // Keying never fails: a wrong password or a file that is no database shows at the
        // first read. A quick check also finds a file cut short, whose first pages may still
        // read.
        try {
            // A file shorter than one page (a byte or two left of it) reads as a new database
            // with no tables; the first write would make it one. Ours always has its tables.
            if (db->openRecordset(QStringLiteral("SELECT count(*) FROM sqlite_master;"))
                    .firstText() == QLatin1String("0"))
                throw Error("no tables");
            // Before any table is read: a view or a trigger of someone else's would run then.
            schema::refuseForeignCode(*db);
            // Pages are kept decrypted in the connection's cache. SQLite's 2 MB holds a year of
            // appointments, not ten: past it, every search or long read decrypts the whole file
            // again. The cache only grows as pages are read, up to the file's size. Set once the
            // key is known to read the file, as the setting reads the schema.
            db->execute(QStringLiteral("PRAGMA cache_size = -65536;"));
            // Reading every page costs about a millisecond and a half per megabyte at each
            // start and command; a file is checked whole when it is new to the program or has
            // changed since it was last closed here cleanly.
            if (!knownUnchanged(path)) {
                if (db->openRecordset(QStringLiteral("PRAGMA quick_check(1);")).firstText() !=
                    QLatin1String("ok"))
                    throw Error("database is damaged");
            }
            return db;
        } catch (const Error& e) {
            // The file was read: the other page size would only read it again.
            if (e.kind() == Error::Kind::Foreign) throw;
        }
    }
    throw Error("not a database, or a wrong password", Error::Kind::NotOurs);
}

Database::~Database() {
    if (cache_)
        for (auto& [sql, st] : cache_->statements) sqlite3_finalize(st);
    if (sqlite3_close(db_) == SQLITE_OK && onCleanClose_) onCleanClose_(path_);
}

sqlite3_stmt* Database::prepare(const QString& sql) {
    auto it = cache_->statements.find(sql);
    if (it != cache_->statements.end()) {
        sqlite3_reset(it->second);
        sqlite3_clear_bindings(it->second);
        return it->second;
    }
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, text.constData(), static_cast<int>(text.size()), &st, nullptr) !=
            SQLITE_OK ||
        st == nullptr) {
        sqlite3_finalize(st);
        fail(db_, "statement refused");
    }
    // Statements made from program values (dates, IDs) differ per call; keep the cache from
    // growing without bound over a long run.
    if (cache_->statements.size() >= 2048) {
        for (auto& [s, old] : cache_->statements) sqlite3_finalize(old);
        cache_->statements.clear();
    }
    cache_->statements.emplace(sql, st);
    return st;
}

void Database::bind(sqlite3_stmt* st, const Params& params) {
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(st))
        throw Error("wrong number of parameters");
    // All texts are encoded first: the buffer may move while it grows.
    std::vector<char>& text = cache_->boundText;
    std::size_t room = 0;
    for (const Param& p : params)
        if (const auto* s = std::get_if<QString>(&p))
            room += static_cast<std::size_t>(s->size()) * 3;
    // A long text (a series' whole calendar) need not hold its memory for the short ones.
    if (text.capacity() > (std::size_t{1} << 20) && room < text.capacity() / 4)
        std::vector<char>().swap(text);
    text.resize(room);
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // where each text's bytes lie
    spans.reserve(params.size());
    std::size_t used = 0;
    for (const Param& p : params)
        if (const auto* s = std::get_if<QString>(&p)) {
            QStringEncoder toUtf8(QStringEncoder::Utf8);
            char* end = toUtf8.appendToBuffer(text.data() + used, *s);
            const std::size_t size = static_cast<std::size_t>(end - (text.data() + used));
            spans.emplace_back(used, size);
            used += size;
        }
    int i = 1;
    std::size_t k = 0;
    for (const Param& p : params) {
        int rc;
        if (std::holds_alternative<QString>(p)) {
            const auto [at, size] = spans[k++];
            // An empty text is still a text, not Null: the engine needs a pointer for it.
            rc = sqlite3_bind_text(st, i, size ? text.data() + at : "", static_cast<int>(size),
                                   SQLITE_STATIC);
        } else {
            rc = sqlite3_bind_int64(st, i, std::get<qint64>(p));
        }
        if (rc != SQLITE_OK) fail(db_, "cannot bind parameter");
        ++i;
    }
}

void Database::execute(const QString& sql, const Params& params) {
    sqlite3_stmt* st = prepare(sql);
    bind(st, params);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) fail(db_, "statement failed", Error::Kind::Write);
}

Recordset Database::openRecordset(const QString& sql, const Params& params) {
    sqlite3_stmt* st = prepare(sql);
    bind(st, params);
    std::vector<Row> rows;
    const int n = sqlite3_column_count(st);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::vector<Value> row;
        row.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(st, i)) {
                case SQLITE_NULL:
                    row.emplace_back(std::monostate{});
                    break;
                case SQLITE_INTEGER:
                    row.emplace_back(static_cast<qint64>(sqlite3_column_int64(st, i)));
                    break;
                default: {
                    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                    row.emplace_back(QString::fromUtf8(p, sqlite3_column_bytes(st, i)));
                }
            }
        }
        rows.emplace_back(std::move(row));
    }
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) fail(db_, "query failed");
    return Recordset(std::move(rows));
}

namespace {

void callTextTest(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    std::string_view args[Database::kMaxTextTestArity];
    for (int i = 0; i < argc; ++i) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[i]));
        if (p)
            args[i] = std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(argv[i])));
    }
    const auto& holds = *static_cast<const Database::TextTest*>(sqlite3_user_data(ctx));
    sqlite3_result_int(ctx, holds(std::span<const std::string_view>(args, argc)) ? 1 : 0);
}

void deleteTextTest(void* p) {
    delete static_cast<Database::TextTest*>(p);
}

}  // namespace

void Database::defineTextTest(const char* name, int arity, TextTest holds) {
    assert(arity >= 0 && arity <= kMaxTextTestArity);
    // The engine owns the copy from here on, and deletes it also when the definition fails.
    if (sqlite3_create_function_v2(db_, name, arity, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                   new TextTest(std::move(holds)), callTextTest, nullptr, nullptr,
                                   deleteTextTest) != SQLITE_OK)
        throw Error(std::string("cannot define the function ") + name + ": " + sqlite3_errmsg(db_));
}

qint64 Database::lastInsertId() const {
    return sqlite3_last_insert_rowid(db_);
}

void Database::begin() {
    exec(db_, "BEGIN IMMEDIATE;");
}
void Database::commit() {
    exec(db_, "COMMIT;");
}
void Database::rollback() {
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
}

Transaction::Transaction(Database& db) : db_(db), nested_(!sqlite3_get_autocommit(db.handle())) {
    if (nested_)
        exec(db_.handle(), "SAVEPOINT nested;");
    else
        db_.begin();
}

Transaction::~Transaction() {
    if (done_) return;
    if (!nested_) {
        db_.rollback();
    } else if (!sqlite3_get_autocommit(db_.handle())) {
        sqlite3_exec(db_.handle(), "ROLLBACK TO nested;", nullptr, nullptr, nullptr);
        sqlite3_exec(db_.handle(), "RELEASE nested;", nullptr, nullptr, nullptr);
    }
}

void Transaction::commit() {
    if (nested_)
        exec(db_.handle(), "RELEASE nested;");
    else
        db_.commit();
    done_ = true;
}

namespace {

void makeSchema(const QString& path, const QString& password, bool withDefaults) {
    // Made empty first, the owner's only: the engine would make it readable by everyone, and
    // takes an empty file for a new database. Its journal gets the same mode from the engine.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) throw Error("file exists");
        throw Error(std::string("cannot open database: ") + std::strerror(errno));
    }
    ::close(fd);
    sqlite3* db = nullptr;
    try {
        db = openKeyed(path, password, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    } catch (...) {
        QFile::remove(path);
        throw;
    }
    try {
        exec(db, "BEGIN;");
        schema::create(db);
        if (withDefaults) {
            QStringList rows;
            for (const ParamRow& r : kParamDefaults)
                rows << QStringLiteral("('%1','%2')")
                            .arg(QLatin1String(r.item), QLatin1String(r.value));
            const QByteArray sql = QStringLiteral("INSERT INTO パラム (項目, 値) VALUES %1;")
                                       .arg(rows.join(QLatin1Char(',')))
                                       .toUtf8();
            exec(db, sql.constData());
        }
        exec(db, "COMMIT;");
    } catch (...) {
        sqlite3_close(db);
        QFile::remove(path);
        throw;
    }
    sqlite3_close(db);
}

}  // namespace

void createEmptyDatabase(const QString& path, const QString& password) {
    makeSchema(path, password, true);
}

void createSchema(const QString& path, const QString& password) {
    makeSchema(path, password, false);
}

common::Status createDatabaseFile(const QString& target) {
    const QString made = target + QStringLiteral(".new");
    const auto removeMade = [&made] {
        QFile::remove(made + QStringLiteral("-journal"));
        QFile::remove(made);
    };
    removeMade();
    bool tablesMade = true;
    try {
        createEmptyDatabase(made, password());
    } catch (const Error&) {
        tablesMade = false;
    }
    if (!tablesMade || !QFile::rename(made, target)) {
        removeMade();
        return common::Status::failure(common::Status::Kind::Io,
                                       QStringLiteral("%1 を作成できませんでした。").arg(target));
    }
    return common::Status::ok();
}

}  // namespace store
