// The links of the rows to the server's events, and the state the windows read.
#include "interop/sync_state.h"

#include <algorithm>

namespace interop::caldav {

ReadOnly readOnlyReason(store::Database& db, qint64 rowId) {
    store::Recordset rs = db.openRecordset(
        QStringLiteral("SELECT 1 FROM 購読行 b JOIN 購読 k ON k.ID = b.購読ID WHERE b.行ID = ? ;"),
        {rowId});
    if (!rs.empty()) return ReadOnly::Subscription;
    // With colours bound to calendars, each calendar has its own mark, under its path.
    store::Recordset mark = db.openRecordset(
        // rtrim takes off every character but "/" from the end: the calendar's path is left.
        QStringLiteral("SELECT i.値 FROM 同期行 r JOIN 同期情報 i ON i.項目 = 'readonly ' || "
                       "rtrim(r.href, replace(r.href, '/', '')) WHERE r.行ID = ? ;"),
        {rowId});
    if (!mark.empty())
        return mark.firstText(0) == QLatin1String("1") ? ReadOnly::SharedCalendar : ReadOnly::No;
    rs = db.openRecordset(
        QStringLiteral("SELECT 1 FROM 同期行 r JOIN 同期情報 i ON i.項目 = 'readonly' AND "
                       "i.値 = '1' WHERE r.行ID = ? ;"),
        {rowId});
    return rs.empty() ? ReadOnly::No : ReadOnly::SharedCalendar;
}

bool belongsToReadOnlyCalendar(store::Database& db, qint64 rowId) {
    return readOnlyReason(db, rowId) != ReadOnly::No;
}

QSet<qint64> subscribedRows(store::Database& db) {
    QSet<qint64> out;
    for (const store::Row& row : db.openRecordset(QStringLiteral("SELECT 行ID FROM 購読行 ;")))
        out.insert(std::get<qint64>(row.field(0)));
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
    if (rs.empty()) return std::nullopt;
    return LinkedRow{rowId, rs.firstText(0), rs.firstText(1)};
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
    for (const store::Row& row : db.openRecordset(
             QStringLiteral("SELECT c.行ID FROM 同期変更 c LEFT JOIN 同期行 r ON r.行ID = c.行ID "
                            "WHERE r.行ID IS NULL ORDER BY c.行ID ;")))
        ids.push_back(std::get<qint64>(row.field(0)));
    // A mark of a row since deleted names no row: the schedule gives only those still there.
    return store::rowsWithIds(db, ids);
}

QSet<qint64> linkedAmong(store::Database& db, const std::vector<qint64>& ids) {
    QSet<qint64> out;
    // Many IDs to a statement (a series of a year's days), within the engine's 999 parameters.
    constexpr std::size_t kBatch = 500;
    for (std::size_t at = 0; at < ids.size(); at += kBatch) {
        const std::size_t n = std::min(kBatch, ids.size() - at);
        QString marks = QStringLiteral("?");
        for (std::size_t i = 1; i < n; ++i) marks += QStringLiteral(",?");
        const store::Params params(ids.begin() + static_cast<std::ptrdiff_t>(at),
                                   ids.begin() + static_cast<std::ptrdiff_t>(at + n));
        for (const store::Row& row : db.openRecordset(
                 QStringLiteral("SELECT 行ID FROM 同期行 WHERE 行ID IN (%1) ;").arg(marks), params))
            out.insert(std::get<qint64>(row.field(0)));
    }
    return out;
}

QString inCalendar(const QString& column, const QString& prefix) {
    return prefix.isEmpty() ? QString()
                            : QStringLiteral(
                                  " substr(%1, 1, length(?)) = ? AND "
                                  "instr(substr(%1, length(?) + 1), '/') = 0 ")
                                  .arg(column);
}
store::Params prefixParams(const QString& prefix) {
    if (prefix.isEmpty()) return {};
    return {prefix, prefix, prefix};
}

std::vector<SeenRow> rowsAsSeen(store::Database& db, const QString& href) {
    std::vector<SeenRow> out;
    for (const store::Row& row : db.openRecordset(
             QStringLiteral(
                 "SELECT 行ID, 発生, 日付, 開始時間, 終了時間, スケジュール, 備考, フラグ "
                 "FROM 同期行 WHERE href = ? ORDER BY 行ID ;"),
             {href}))
        out.push_back(
            {std::get<qint64>(row.field(0)),
             row.text(1),
             {row.text(2), row.text(3), row.text(4), row.text(5), row.text(6), row.text(7)}});
    return out;
}

QHash<qint64, store::AppointmentRow> linkedRowsNow(store::Database& db, const QString& href) {
    QHash<qint64, store::AppointmentRow> out;
    for (const store::Row& row : db.openRecordset(
             QStringLiteral("SELECT s.ID, s.日付, s.開始時間, s.終了時間, s.スケジュール, s.備考, "
                            "s.フラグ FROM 同期行 r JOIN スケジュール s ON s.ID = r.行ID WHERE "
                            "r.href = ? ;"),
             {href}))
        out.insert(std::get<qint64>(row.field(0)),
                   {row.text(1), row.text(2), row.text(3), row.text(4), row.text(5), row.text(6)});
    return out;
}

QSet<QString> eventsChangedHere(store::Database& db, const QString& prefix) {
    QSet<QString> out;
    const QString where = inCalendar(QStringLiteral("r.href"), prefix);
    for (const store::Row& row : db.openRecordset(
             QStringLiteral(
                 "SELECT DISTINCT r.href FROM 同期変更 c JOIN 同期行 r ON r.行ID = c.行ID "
                 "LEFT JOIN スケジュール s ON s.ID = r.行ID "
                 "WHERE %1(s.ID IS NULL OR s.日付 IS NOT r.日付 OR s.開始時間 IS NOT r.開始時間 OR "
                 "s.終了時間 IS NOT r.終了時間 OR s.スケジュール IS NOT r.スケジュール OR "
                 "s.備考 IS NOT r.備考 OR s.フラグ IS NOT r.フラグ) ;")
                 .arg(where.isEmpty() ? QString() : where + QStringLiteral("AND ")),
             prefixParams(prefix)))
        out.insert(row.text(0));
    return out;
}

std::vector<std::pair<QString, QString>> firstColorOfEvents(store::Database& db) {
    std::vector<std::pair<QString, QString>> out;
    for (const store::Row& row : db.openRecordset(QStringLiteral(
             "SELECT r.href, s.フラグ FROM 同期行 r JOIN スケジュール s ON s.ID = r.行ID "
             "ORDER BY r.href, s.日付, s.開始時間, s.ID ;"))) {
        QString href = row.text(0);
        if (!out.empty() && out.back().first == href) continue;
        out.emplace_back(std::move(href), row.text(1));
    }
    return out;
}

void forgetSettledMarks(store::Database& db) {
    db.execute(QStringLiteral(
        "DELETE FROM 同期変更 WHERE 行ID IN (SELECT c.行ID FROM 同期変更 c "
        "LEFT JOIN 同期行 r ON r.行ID = c.行ID LEFT JOIN スケジュール s ON s.ID = c.行ID "
        "WHERE (r.行ID IS NULL AND s.ID IS NULL) OR (r.行ID IS NOT NULL AND s.ID IS NOT "
        "NULL AND s.日付 IS r.日付 AND s.開始時間 IS r.開始時間 AND s.終了時間 IS "
        "r.終了時間 AND s.スケジュール IS r.スケジュール AND s.備考 IS r.備考 AND s.フラグ "
        "IS "
        "r.フラグ)) ;"));
}

void markRow(store::Database& db, qint64 rowId) {
    db.execute(QStringLiteral("INSERT OR IGNORE INTO 同期変更 (行ID) VALUES (?) ;"), {rowId});
}

void markEveryRow(store::Database& db) {
    db.execute(
        QStringLiteral("INSERT OR IGNORE INTO 同期変更 (行ID) SELECT ID FROM スケジュール ;"));
}

}  // namespace interop::caldav
