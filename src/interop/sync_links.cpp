// Joining rows made here to the synchronised event of an appointment they continue.
#include "interop/sync_links.h"

namespace interop::caldav {

void linkToEventOf(store::Database& db, qint64 rowId, const std::vector<qint64>& added) {
    if (added.empty()) return;
    store::Recordset table = db.openRecordset(QStringLiteral(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name = '同期行' ;"));
    if (table.eof()) return;
    store::Recordset rs =
        db.openRecordset(QStringLiteral("SELECT href, 発生 FROM 同期行 WHERE 行ID = ? ;"), {rowId});
    if (rs.eof()) return;
    const QString href = rs.text(0), occurrence = rs.text(1);
    // No values of the last run: each row reads as changed here, so the run writes the event
    // back with it.
    for (qint64 id : added)
        db.execute(
            QStringLiteral("INSERT OR REPLACE INTO 同期行 (行ID, href, 発生) VALUES (?, ?, ?) ;"),
            {id, href, occurrence});
}

}  // namespace interop::caldav
