// Reading the synchronisation's and the subscriptions' state tables for the windows.
#include "interop/sync_state.h"

namespace interop::caldav {

ReadOnly readOnlyReason(store::Database& db, qint64 rowId) {
    store::Recordset rs = db.openRecordset(
        QStringLiteral("SELECT 1 FROM 購読行 b JOIN 購読 k ON k.ID = b.購読ID WHERE b.行ID = ? ;"),
        {rowId});
    if (!rs.eof()) return ReadOnly::Subscription;
    // With colours bound to calendars, each calendar has its own mark, under its path.
    store::Recordset mark = db.openRecordset(
        // rtrim takes off every character but "/" from the end: the calendar's path is left.
        QStringLiteral("SELECT i.値 FROM 同期行 r JOIN 同期情報 i ON i.項目 = 'readonly ' || "
                       "rtrim(r.href, replace(r.href, '/', '')) WHERE r.行ID = ? ;"),
        {rowId});
    if (!mark.eof())
        return mark.text(0) == QLatin1String("1") ? ReadOnly::SharedCalendar : ReadOnly::No;
    rs = db.openRecordset(
        QStringLiteral("SELECT 1 FROM 同期行 r JOIN 同期情報 i ON i.項目 = 'readonly' AND "
                       "i.値 = '1' WHERE r.行ID = ? ;"),
        {rowId});
    return rs.eof() ? ReadOnly::No : ReadOnly::SharedCalendar;
}

bool belongsToReadOnlyCalendar(store::Database& db, qint64 rowId) {
    return readOnlyReason(db, rowId) != ReadOnly::No;
}

QSet<qint64> subscribedRows(store::Database& db) {
    QSet<qint64> out;
    for (store::Recordset rs = db.openRecordset(QStringLiteral("SELECT 行ID FROM 購読行 ;"));
         !rs.eof(); rs.moveNext())
        out.insert(std::get<qint64>(rs.field(0)));
    return out;
}

}  // namespace interop::caldav
