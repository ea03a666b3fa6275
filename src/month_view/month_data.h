// The appointments of the weeks a month view shows, read from the database.
#pragma once

#include <vector>

#include "common/status.h"
#include "month_view/month_layout.h"
#include "month_view/month_painter.h"
#include "settings/param_keys.h"
#include "store/appointment_days.h"
#include "store/database.h"

namespace month_view {

// The entries of the appointments `appointments` (store::appointmentsOf's grouping): one entry
// for each, over its days. An appointment whose rows hold no real day or time is left out.
std::vector<Entry> entriesOf(const std::vector<store::Appointment>& appointments);

// Builds the months of 日付 that the weeks of `year`/`month` need and lacks (model::prepareMonths,
// by the holidays `s` chooses, the series without an end written into them), then reads the
// appointments of those weeks. In one transaction of its own (nested in the caller's, when it
// holds one); a refused statement is a failure (Database) in the words store::messageFor gives
// its kind, with nothing built.
common::Result<std::vector<Entry>> readMonth(const settings::Settings& s, store::Database& db,
                                             int year, int month, bool mondayFirst);

// The month of `content` (its year, month and first weekday) read as readMonth reads it and
// written as writeMonthPdf writes it, the file's name `file`, never onto the database; the
// months its weeks lacked are kept only when the file is written. A failure (Database) when the
// month cannot be read, (Io) when the file cannot be written; the database as it was.
common::Status writeMonthPdfOf(const settings::Settings& s, store::Database& db,
                               MonthContent content, const Style& style, const QString& file,
                               const QPageLayout& layout);

// Whether `s` starts a week on Monday ("[week]" "1"); Sunday otherwise, as Japanese calendars do.
bool mondayFirst(const settings::Settings& s);

}  // namespace month_view
