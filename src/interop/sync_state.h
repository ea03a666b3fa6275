// The synchronisation's state of the rows of スケジュール: which of them stand for which event of
// the server (同期行, written only here), and what the windows may ask of it without reaching
// for the network.
#pragma once

#include <QSet>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

#include "store/database.h"
#include "store/schedule.h"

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

// Records that the row `rowId` of スケジュール stands for the occurrence `occurrence` (its
// RECURRENCE-ID line, or empty) of the event at `href`, replacing what the row stood for
// before. `seen` holds the row's values as the server's event gave them; without them the row
// reads as changed since, so that the next run sends the event with it. Raises store::Error.
void linkRow(store::Database& db, qint64 rowId, const QString& href, const QString& occurrence,
             const std::optional<store::AppointmentRow>& seen = std::nullopt);

// What the row `id` of スケジュール stands for; nothing when it stands for no event. Raises
// store::Error.
struct LinkedRow {
    qint64 id = 0;
    QString href;
    QString occurrence;
};
std::optional<LinkedRow> linkOf(store::Database& db, qint64 rowId);

// Forgets the rows linked to the event at `href`; each is marked as written, so that a row
// that stays here without its event is a new appointment again. Raises store::Error.
void unlinkEvent(store::Database& db, const QString& href);
// Forgets every link (another calendar is synchronised now). Raises store::Error.
void unlinkAll(store::Database& db);

// The rows of スケジュール not yet linked to an event: marked in 同期変更 (new, or written since
// the last run) and absent from 同期行, in ID order. Raises store::Error.
std::vector<store::StoredRow> rowsNotLinked(store::Database& db);

}  // namespace interop::caldav
