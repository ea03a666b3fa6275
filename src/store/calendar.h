// The calendar table 日付: a month at a time, with Saturdays, Sundays and the holidays.
#pragma once

#include <QString>

#include "store/database.h"

namespace store {

// Inserts one row per day of the month into 日付, all in one transaction: on failure the
// month stays absent and Error is raised. `month` is two digits, "01" to "12"; any other
// text (or a year that is no 16-bit number) raises Error and inserts nothing. Rows already
// there are not looked for.
void dateinst(Database& db, const QString& year, const QString& month);

// For the month of (year, month) and each of the twelve after it, rolling over the year end:
// builds the month unless 日付 has the row of its first day. A month that fails raises Error;
// the months before it stay built, it and the later ones are left for the next start.
void prefill(Database& db, int year, int month);

// Builds `count` months from the month of (year, month) on, rolling over the year end, each
// with dateinst and without looking for rows already there.
void buildMonths(Database& db, int year, int month, int count);

// Deletes July 2004 when its 21st says "Red" (an older builder marked it so).
void july2004Correction(Database& db);

}  // namespace store
