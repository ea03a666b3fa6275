// What the windows may ask of the synchronisation's state without reaching for the network.
#pragma once

#include <QSet>
#include <QtGlobal>

#include "store/database.h"

namespace interop::caldav {

// Why an appointment is shown, never changed here: its row stands for an event of a calendar
// that this user may only read, or it came from a calendar subscribed to, whose file is the
// only place it can change.
enum class ReadOnly { No, SharedCalendar, Subscription };

// Why the row `rowId` of スケジュール cannot be changed here; No for a row of this book and
// for a database that was never synchronised nor subscribed. Raises store::Error.
ReadOnly readOnlyReason(store::Database& db, qint64 rowId);
// readOnlyReason(db, rowId) != ReadOnly::No.
bool belongsToReadOnlyCalendar(store::Database& db, qint64 rowId);

// The rows of スケジュール that belong to subscriptions: a synchronisation never sends them.
// Empty for a database without subscriptions. Raises store::Error.
QSet<qint64> subscribedRows(store::Database& db);

}  // namespace interop::caldav
