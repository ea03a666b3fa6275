// The synchronisation's state of the rows of スケジュール: which of them stand for which event of
// the server (同期行, written only here), and what the windows may ask of it without reaching
// for the network.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <utility>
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

// Those of the rows `ids` of スケジュール that stand for an event. Raises store::Error.
QSet<qint64> linkedAmong(store::Database& db, const std::vector<qint64>& ids);

// With colours bound to calendars, the events of one calendar are those whose href lies in its
// path `prefix`, not in a folder below it. The condition on `column` (with spaces around it;
// empty for an empty prefix: every event, a book of one calendar) and the parameters it binds.
QString inCalendar(const QString& column, const QString& prefix);
store::Params prefixParams(const QString& prefix);

// A row linked to an event, with its values as the server's event gave them when last seen.
struct SeenRow {
    qint64 id = 0;
    QString occurrence;  // the RECURRENCE-ID line of the occurrence, or empty
    store::AppointmentRow row;
};
// The rows linked to the event at `href`, in ID order, as last seen (a row deleted here since
// is among them). Raises store::Error.
std::vector<SeenRow> rowsAsSeen(store::Database& db, const QString& href);

// The rows of スケジュール now linked to the event at `href`, by ID (a deleted row is absent).
// Raises store::Error.
QHash<qint64, store::AppointmentRow> linkedRowsNow(store::Database& db, const QString& href);

// The events (of the calendar at `prefix`, see inCalendar) with a row marked in 同期変更 that
// was deleted here or differs now in any value from the row as last seen. Only the marked
// rows are compared, inside the engine, so a run after one change reads one row, not the whole
// schedule. Raises store::Error.
QSet<QString> eventsChangedHere(store::Database& db, const QString& prefix = {});

// Every linked event, in href order, with the colour (フラグ) of its first row now here: the
// earliest by day, start and ID. An event whose rows are all deleted here is absent. Raises
// store::Error.
std::vector<std::pair<QString, QString>> firstColorOfEvents(store::Database& db);

// Unmarks the rows that are as the state records them: linked and unchanged, or gone and
// unlinked. One statement, so an edit made meanwhile in another connection either comes
// before it (the row differs and stays marked) or after it (its trigger marks it again).
// Raises store::Error.
void forgetSettledMarks(store::Database& db);

// Marks the row `rowId` as written since the last run, so that the next run compares it.
// Raises store::Error.
void markRow(store::Database& db, qint64 rowId);
// Marks every row of スケジュール as written since the last run: against another calendar,
// each is new. Raises store::Error.
void markEveryRow(store::Database& db);

}  // namespace interop::caldav
