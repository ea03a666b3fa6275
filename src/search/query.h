// Finding appointments by the words of their title and remarks, over every row of スケジュール.
#pragma once

#include <QString>
#include <vector>

#include "store/database.h"

namespace search {

// One appointment row found: its day and times as stored, and its title.
struct Found {
    qint64 id = 0;
    QString date;   // 日付, a DateKey
    QString start;  // 開始時間
    QString end;    // 終了時間
    QString title;  // スケジュール
    friend bool operator==(const Found&, const Found&) = default;
};

struct Result {
    std::vector<Found> rows;  // at most `limit` rows, the most recent day first
    int total = 0;            // every row that matched
};

// The rows of スケジュール whose title or remarks hold every word of `query` (matchesAllUtf8),
// the latest 日付 first, a day's rows by 開始時間 and then ID. A query of white space only
// finds nothing. Raises store::Error when the engine refuses the statement.
Result findAppointments(store::Database& db, const QString& query, int limit = 1000);

// "2024/01/07(日) 09:00～10:30  title": the line of the result list for one row.
QString resultLine(const Found& f);

}  // namespace search
