// The appointments of the weeks a month view shows, read from the database.
#pragma once

#include <vector>

#include "month_view/month_layout.h"
#include "settings/param_keys.h"
#include "store/appointment_days.h"
#include "store/database.h"

namespace month_view {

// The entries of the appointments `appointments` (store::appointmentsOf's grouping): one entry
// for each, over its days. An appointment whose rows hold no real day or time is left out.
std::vector<Entry> entriesOf(const std::vector<store::Appointment>& appointments);

// Builds the months of 日付 that the weeks of `year`/`month` need and lacks (model::prepareMonths,
// by the holidays `s` chooses, the series without an end written into them), then reads the
// appointments of those weeks. In one transaction of its own; raises store::Error with nothing
// built when a statement is refused.
std::vector<Entry> readMonth(const settings::Settings& s, store::Database& db, int year, int month,
                             bool mondayFirst);

// Whether `s` starts a week on Monday ("[week]" "1"); Sunday otherwise, as Japanese calendars do.
bool mondayFirst(const settings::Settings& s);

}  // namespace month_view
