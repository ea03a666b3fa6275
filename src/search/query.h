// Finding appointments by the words of their title and remarks, over every row of スケジュール.
#pragma once

#include <QString>
#include <vector>

#include "store/database.h"
#include "store/schedule.h"

namespace search {

// The appointment rows found: their IDs, days, times and titles as stored (their remarks and
// colours are not read, and stay empty).
struct Result {
    std::vector<store::StoredRow> rows;  // at most `limit` rows, the most recent day first
    int total = 0;                       // every row that matched
};

// The rows of スケジュール whose title or remarks hold every word of `query` (matchesAllUtf8),
// the latest 日付 first, a day's rows by 開始時間 and then ID. A query of white space only
// finds nothing. Raises store::Error when the engine refuses the statement.
Result findAppointments(store::Database& db, const QString& query, int limit = 1000);

// "2024/01/07(日) 09:00～10:30  title": the line of the result list for one row.
QString resultLine(const store::StoredRow& found);

}  // namespace search
