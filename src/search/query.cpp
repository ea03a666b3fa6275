// The search statement: every row is matched inside the engine by a function of this
// connection, so rows that do not match are never copied out.
#include "search/query.h"

#include <string>
#include <vector>

#include "common/date.h"
#include "search/match.h"

namespace search {

namespace {

const char* const kWeekdays[] = {"日", "月", "火", "水", "木", "金", "土"};

QString timeText(const QString& key) {
    return key.size() == 4 ? key.left(2) + QLatin1Char(':') + key.mid(2) : key;
}

}  // namespace

Result findAppointments(store::Database& db, const QString& query, int limit) {
    Result result;
    const QStringList words = searchWords(query);
    if (words.isEmpty()) return result;
    // The words in search form, once for the whole statement; each row's title and remarks
    // are matched against them inside the engine.
    std::vector<std::string> utf8;
    for (const QString& w : words) utf8.push_back(w.toStdString());
    db.defineTextTest("kromo_search", 2, [utf8](std::span<const std::string_view> texts) {
        return matchesAllUtf8(utf8, texts[0], texts[1]);
    });
    store::Recordset rs = db.openRecordset(
        // One pass over the table, then a sort of the rows found: walking the index of 日付
        // instead would look every row up in the table a second time.
        QStringLiteral(
            "SELECT ID,日付,開始時間,終了時間,スケジュール FROM スケジュール NOT INDEXED "
            "WHERE kromo_search(スケジュール,備考) "
            "ORDER BY 日付 DESC,開始時間,ID ;"));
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
