// The lookups of the calendar 日付 that the page, the editor and the import share: a day by its
// DateKey, and the calendar's first day. Each raises store::Error when the engine refuses the
// statement, and gives nothing when there is no such row. (A row of スケジュール by its ID is
// store/schedule.h's readRow.)
#pragma once

#include <QString>
#include <optional>

#include "store/database.h"

namespace store {

// The columns 曜日 and 色 of one day of 日付.
struct CalendarDay {
    QString weekday;  // "1" Sunday ... "7" Saturday
    QString color;    // "Red" for Sundays and holidays
};

// The day `key` of 日付; nothing when the calendar has no such day.
std::optional<CalendarDay> lookupDay(Database& db, const QString& key);

// The DateKey of the first day of 日付; nothing when the calendar has no day.
std::optional<QString> firstCalendarDay(Database& db);

}  // namespace store
