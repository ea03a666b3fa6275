// Date arithmetic and the DateKey text form (yyyymmdd) shared by every folder.
#pragma once

#include <QString>
#include <chrono>
#include <optional>

#include "common/types.h"

namespace common {

// The date of (year, month, day) where month and day may lie outside their ranges: months
// above 12 carry into the following years and below 1 into the preceding ones; day 0 is the
// last day of the month before and a day past the month's end runs into the next month.
std::chrono::year_month_day normalised(int year, int month, int day);

// Four-digit year, two-digit month and day.
QString dateKey(const std::chrono::year_month_day& d);
QString dateKey(int year, int month, int day);  // normalised first

// 1 for Sunday up to 7 for Saturday.
int weekdayNumber(const std::chrono::year_month_day& d);

// The date a DateKey names, or nothing when the text is not eight digits or names no real
// day (20240431).
std::optional<std::chrono::year_month_day> parseDateKey(const QString& key);

ViewDate toViewDate(const std::chrono::year_month_day& d);

// A text made only of the ASCII digits 0-9 (and at least one of them).
bool isDigits(const QString& text);

}  // namespace common
