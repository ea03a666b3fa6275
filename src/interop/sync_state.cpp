// Reading the synchronisation's state tables for the windows.
#include "interop/sync_state.h"

namespace interop::caldav {

bool belongsToReadOnlyCalendar(store::Database& db, qint64 rowId) {
    // A database that never met a server has no state tables; that is no fault.
    store::Recordset tables = db.openRecordset(QStringLiteral(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('同期行', "
        "'同期情報') ;"));
    if (tables.text(0) != QLatin1String("2")) return false;
    store::Recordset rs = db.openRecordset(
        QStringLiteral("SELECT 1 FROM 同期行 r JOIN 同期情報 i ON i.項目 = 'readonly' AND "
                       "i.値 = '1' WHERE r.行ID = ? ;"),
        {rowId});
    return !rs.eof();
}

}  // namespace interop::caldav
