// The search statement: every row is matched inside the engine by a function of this
// connection, so rows that do not match are never copied out.
#include "search/query.h"

#include <sqlcipher/sqlite3.h>

#include "common/date.h"
#include "search/match.h"

namespace search {

namespace {

std::string_view bytesOf(sqlite3_value* v) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(v)))
             : std::string_view();
}

using Words = std::vector<std::string>;

void deleteWords(void* p) {
    delete static_cast<Words*>(p);
}

Words wordsOf(std::string_view joined) {
    Words words;
    std::size_t from = 0;
    for (std::size_t at; (at = joined.find('\n', from)) != std::string_view::npos; from = at + 1)
        words.emplace_back(joined.substr(from, at - from));
    words.emplace_back(joined.substr(from));
    return words;
}

// kromo_search(words, title, remarks): 1 when every word matches. The words come in search
// form joined by line feeds, the same for every row; they are split once per statement.
void searchFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc != 3) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    auto* words = static_cast<Words*>(sqlite3_get_auxdata(ctx, 0));
    if (!words) {
        sqlite3_set_auxdata(ctx, 0, new Words(wordsOf(bytesOf(argv[0]))), deleteWords);
        words = static_cast<Words*>(sqlite3_get_auxdata(ctx, 0));
        if (!words) {
            sqlite3_result_error_nomem(ctx);
            return;
        }
    }
    sqlite3_result_int(ctx, matchesAllUtf8(*words, bytesOf(argv[1]), bytesOf(argv[2])) ? 1 : 0);
}

const char* const kWeekdays[] = {"日", "月", "火", "水", "木", "金", "土"};

QString timeText(const QString& key) {
    return key.size() == 4 ? key.left(2) + QLatin1Char(':') + key.mid(2) : key;
}

}  // namespace

Result findAppointments(store::Database& db, const QString& query, int limit) {
    Result result;
    const QStringList words = searchWords(query);
    if (words.isEmpty()) return result;
    if (sqlite3_create_function(db.handle(), "kromo_search", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                nullptr, searchFunction, nullptr, nullptr) != SQLITE_OK)
        throw store::Error(std::string("cannot register the search: ") +
                           sqlite3_errmsg(db.handle()));
    store::Recordset rs = db.openRecordset(
        // One pass over the table, then a sort of the rows found: walking the index of 日付
        // instead would look every row up in the table a second time.
        QStringLiteral(
            "SELECT ID,日付,開始時間,終了時間,スケジュール FROM スケジュール NOT INDEXED "
            "WHERE kromo_search(?,スケジュール,備考) "
            "ORDER BY 日付 DESC,開始時間,ID ;"),
        {words.join(QLatin1Char('\n'))});
    result.total = rs.recordCount();
    for (; !rs.eof() && static_cast<int>(result.rows.size()) < limit; rs.moveNext()) {
        const store::Value id = rs.field(0);
        result.rows.push_back({std::holds_alternative<qint64>(id) ? std::get<qint64>(id) : 0,
                               rs.text(1), rs.text(2), rs.text(3), rs.text(4)});
    }
    return result;
}

QString resultLine(const Found& f) {
    QString day = f.date;
    if (const auto d = common::parseDateKey(f.date))
        day = QStringLiteral("%1/%2/%3(%4)")
                  .arg(f.date.left(4), f.date.mid(4, 2), f.date.mid(6, 2),
                       QString::fromUtf8(kWeekdays[common::weekdayNumber(*d) - 1]));
    return QStringLiteral("%1 %2～%3  %4").arg(day, timeText(f.start), timeText(f.end), f.title);
}

}  // namespace search
