// Rows made here for an appointment that a synchronised event already stands for.
#pragma once

#include <QtGlobal>
#include <vector>

#include "store/database.h"

namespace interop::caldav {

// Links the rows `added` to the event (and occurrence) that the row `rowId` stands for, as
// rows changed since the last synchronisation: the next run sends them as part of that event
// instead of as a new appointment. The same for a row of a file's series that waits for its
// first synchronisation: the rows go up with the series. Does nothing when `rowId` stands for
// no event or the database was never synchronised. Raises store::Error.
void linkToEventOf(store::Database& db, qint64 rowId, const std::vector<qint64>& added);

}  // namespace interop::caldav
