// The lookups of the calendar 日付 that the page, the editor and the import share: a day by its
// DateKey, and the calendar's first day. Each raises store::Error when the engine refuses the
// statement, and gives nothing when there is no such row. (A row of スケジュール by its ID is
// store/schedule.h's readRow.)
#pragma once

#include <QHash>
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

// Every day of 日付 from `fromKey` to `toKey`, by key, each as lookupDay gives it: one statement
// for the days a repetition may fall on, instead of one for each of them.
QHash<QString, CalendarDay> lookupDaysBetween(Database& db, const QString& fromKey,
                                              const QString& toKey);

// The DateKey of the first day of 日付; nothing when the calendar has no day.
std::optional<QString> firstCalendarDay(Database& db);

}  // namespace store
