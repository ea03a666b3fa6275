// The links of the rows to the server's events, and the state the windows read.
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

void linkRow(store::Database& db, qint64 rowId, const QString& href, const QString& occurrence,
             const std::optional<store::AppointmentRow>& seen) {
    if (!seen) {
        db.execute(
            QStringLiteral("INSERT OR REPLACE INTO 同期行 (行ID, href, 発生) VALUES (?, ?, ?) ;"),
            {rowId, href, occurrence});
        return;
    }
    db.execute(QStringLiteral("INSERT OR REPLACE INTO 同期行 (行ID, href, 発生, 日付, 開始時間, "
                              "終了時間, スケジュール, 備考, フラグ) VALUES (?,?,?,?,?,?,?,?,?) ;"),
               {rowId, href, occurrence, seen->date, seen->start, seen->end, seen->title,
                seen->remarks, seen->flag});
}

std::optional<LinkedRow> linkOf(store::Database& db, qint64 rowId) {
    store::Recordset rs =
        db.openRecordset(QStringLiteral("SELECT href, 発生 FROM 同期行 WHERE 行ID = ? ;"), {rowId});
    if (rs.eof()) return std::nullopt;
    return LinkedRow{rowId, rs.text(0), rs.text(1)};
}

void unlinkEvent(store::Database& db, const QString& href) {
    db.execute(
        QStringLiteral(
            "INSERT OR IGNORE INTO 同期変更 (行ID) SELECT 行ID FROM 同期行 WHERE href = ? ;"),
        {href});
    db.execute(QStringLiteral("DELETE FROM 同期行 WHERE href = ? ;"), {href});
}

void unlinkAll(store::Database& db) {
    db.execute(QStringLiteral("DELETE FROM 同期行 ;"));
}

std::vector<store::StoredRow> rowsNotLinked(store::Database& db) {
    std::vector<qint64> ids;
    for (store::Recordset rs = db.openRecordset(
             QStringLiteral("SELECT c.行ID FROM 同期変更 c LEFT JOIN 同期行 r ON r.行ID = c.行ID "
                            "WHERE r.行ID IS NULL ORDER BY c.行ID ;"));
         !rs.eof(); rs.moveNext())
        ids.push_back(std::get<qint64>(rs.field(0)));
    // A mark of a row since deleted names no row: the schedule gives only those still there.
    return store::rowsWithIds(db, ids);
}

}  // namespace interop::caldav
