// The months of the calendar (日付) that a period needs, built by the chosen holidays, with the
// occurrences of the kept series without an end written into each month built.
#pragma once

#include <QDate>
#include <QString>

#include "common/status.h"
#include "store/calendar.h"
#include "store/database.h"

namespace model {

// Builds the months from `first` to `last` (DateKeys) that 日付 lacks, before today's as after
// it, and writes into them the occurrences of the kept series without an end, all in one
// transaction: every way of showing a period (the window, print, a PDF, an export) shows it
// whole and with the same appointments. Raises store::Error with nothing built.
void prepareMonths(store::Database& db, const QString& first, const QString& last,
                   store::HolidayRules rules);

// The months the days from `first` to `last` touch, as prepareMonths builds them, for a command
// that reads a period (an export of it). A refused statement is a failure (Database) in the
// words store::messageFor gives its kind, with nothing built.
common::Status preparePeriod(store::Database& db, QDate first, QDate last,
                             store::HolidayRules rules);

// The start-up's calendar: the month `year`/`month` and the twelve after it (store::prefill),
// with the occurrences of the kept series without an end in each month it builds, in one
// transaction. Raises store::Error with nothing built.
void prefillMonths(store::Database& db, int year, int month, store::HolidayRules rules);

// The start's work on the calendar: July 2004 is corrected (store::july2004Correction), then the
// months are prefilled from `year`/`month` as prefillMonths does. A refused statement stops it
// there, as a failure (Database) in the words store::messageFor gives its kind.
common::Status startCalendar(store::Database& db, int year, int month, store::HolidayRules rules);

}  // namespace model
