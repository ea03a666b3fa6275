// The two single-row lookups that the editor and the link routing share: a day of 日付 by its
// DateKey, and a row of スケジュール by its ID. Each raises store::Error when the engine refuses
// the statement, and gives nothing when there is no such row.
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

// One row of スケジュール as stored, all texts.
struct ScheduleRow {
    QString date, start, end, title, remarks, flag;
    friend bool operator==(const ScheduleRow&, const ScheduleRow&) = default;
};

// The day `key` of 日付; nothing when the calendar has no such day.
std::optional<CalendarDay> lookupDay(Database& db, const QString& key);

// The row of スケジュール numbered `id`; nothing when it is gone.
std::optional<ScheduleRow> readScheduleRow(Database& db, qint64 id);

}  // namespace store
