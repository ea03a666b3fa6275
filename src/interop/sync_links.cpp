// Joining rows made here to the synchronised event of an appointment they continue.
#include "interop/sync_links.h"

#include "interop/sync_state.h"

namespace interop::caldav {

namespace {

// A row of a file's series that is not on the calendar yet: the rows added go up with it.
void linkToPendingSeriesOf(store::Database& db, qint64 rowId, const std::vector<qint64>& added) {
    store::Recordset rs = db.openRecordset(
        QStringLiteral("SELECT キー, 発生 FROM 取込繰り返し行 WHERE 行ID = ? ;"), {rowId});
    if (rs.empty()) return;
    const QString key = rs.firstText(0), occurrence = rs.firstText(1);
    for (qint64 id : added)
        db.execute(
            QStringLiteral(
                "INSERT OR REPLACE INTO 取込繰り返し行 (行ID, キー, 発生) VALUES (?, ?, ?) ;"),
            {id, key, occurrence});
}

}  // namespace

void linkToEventOf(store::Database& db, qint64 rowId, const std::vector<qint64>& added) {
    if (added.empty()) return;
    linkToPendingSeriesOf(db, rowId, added);
    const std::optional<LinkedRow> link = linkOf(db, rowId);
    if (!link) return;
    // No values of the last run: each row reads as changed here, so the run writes the event
    // back with it.
    for (qint64 id : added) linkRow(db, id, link->href, link->occurrence);
}

}  // namespace interop::caldav
