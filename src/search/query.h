// Finding appointments by the words of their title and remarks, over every row of スケジュール.
#pragma once

#include <QString>
#include <vector>

#include "store/appointment.h"
#include "store/database.h"

namespace search {

// The appointment rows found, each as an appointment of that one day: its ID, day, times and
// title (remarks and colour are not read: empty and 0).
struct Result {
    std::vector<store::Appointment> rows;  // at most `limit` rows, the most recent day first
    int total = 0;                         // every row that matched
};

// The rows of スケジュール whose title or remarks hold every word of `query` (matchesAllUtf8),
// the latest 日付 first, a day's rows by 開始時間 and then ID. A query of white space only
// finds nothing. Raises store::Error when the engine refuses the statement.
Result findAppointments(store::Database& db, const QString& query, int limit = 1000);

// "2024/01/07(日) 09:00～10:30  title": the line of the result list for one row. A day that
// is no real day shows as its eight digits ("20240431"), a time that is none as nothing.
QString resultLine(const store::Appointment& found);

}  // namespace search
