// What the windows may ask of the synchronisation's state without reaching for the network.
#pragma once

#include <QtGlobal>

#include "store/database.h"

namespace interop::caldav {

// True when the row `rowId` of スケジュール stands for an event of a calendar that this user
// may only read: such an appointment is shown, never changed here. False for a row of no
// calendar and for a database that was never synchronised. Raises store::Error.
bool belongsToReadOnlyCalendar(store::Database& db, qint64 rowId);

}  // namespace interop::caldav
