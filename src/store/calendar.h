// The calendar table 日付: a month at a time, with Saturdays, Sundays and the holidays.
#pragma once

#include <QDate>
#include <QSet>
#include <QString>
#include <QStringList>

#include "store/database.h"

namespace store {

// Which days are holidays: the fixed table that older calendars were built with, or the
// holidays the law sets today (the default).
enum class HolidayRules { Table, Law };

// Inserts one row per day of the month into 日付, all in one transaction: on failure the
// month stays absent and Error is raised. `month` is two digits, "01" to "12", and `year` a
// 16-bit number; only the program calls this, and anything else is a programming error.
// Rows already there are not looked for.
void buildMonth(Database& db, const QString& year, const QString& month, HolidayRules rules);

// For the month of (year, month) and each of the twelve after it, rolling over the year end:
// builds the month unless 日付 has the row of its first day. A month that fails raises Error;
// the months before it stay built, it and the later ones are left for the next start.
// Under the law, a calendar the law was never applied to (older ones were built by the table)
// is first rebuilt by it from the month of (year, month) on, once per database file: the
// database records that it was done (schema.h), and earlier months keep their colours.
// A failed rebuild raises Error with 日付 as it was, and is tried again at the next call.
// Returns the months built, as yyyymm in order.
QStringList prefill(Database& db, int year, int month, HolidayRules rules);

// Builds `count` months from the month of (year, month) on, rolling over the year end, each
// with buildMonth and without looking for rows already there.
void buildMonths(Database& db, int year, int month, int count,
                 HolidayRules rules = HolidayRules::Law);

// Builds, in one transaction, each month that the days from `first` to `last` touch and that
// 日付 lacks (no row of its first day), before today's month as after it: the page of any
// period, last week's as next year's, is then shown whole. Returns the months built, as yyyymm
// in order; on failure raises Error with 日付 as it was.
QStringList buildMissingMonths(Database& db, const QString& first, const QString& last,
                               HolidayRules rules);

// Builds, each with buildMonth and in their order, the months of `months` (yyyymm) that 日付
// lacks (no row of their first day). Returns the months built, in order. A month that fails
// raises Error; the months before it stay built.
QStringList ensureMonths(Database& db, const QSet<QString>& months, HolidayRules rules);

// The last day rows are made for: the last day of 日付, or, while it holds none, the last day
// the start-up's prefill prepares from `today` (the end of the twelfth month after today's).
// Raises Error when the engine refuses the query.
QDate lastPreparedDay(Database& db, QDate today);

// Replaces every month of 日付 from the month of (year, month) on that has any row by the
// whole month under `rules`, in one transaction: on failure Error is raised and 日付 is left
// as it was. Earlier months, months without rows and スケジュール are not touched.
void rebuildFrom(Database& db, int year, int month, HolidayRules rules);

// Deletes July 2004 when its 21st says "Red" (an older builder marked it so).
void july2004Correction(Database& db);

}  // namespace store
