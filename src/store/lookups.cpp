// A constant statement text, so the connection prepares it once and reuses it.
#include "store/lookups.h"

namespace store {

namespace {
const QString kLookupDay = QStringLiteral("SELECT 曜日,色 FROM 日付 WHERE 日付 = ? ;");

// In the order of the index of 日付: a day's rows come in ID order, and its first is the one
// lookupDay reads.
const QString kLookupBetween = QStringLiteral(
    "SELECT 日付,曜日,色 FROM 日付 WHERE 日付 >= ? AND 日付 <= ? ORDER BY 日付, ID ;");
}  // namespace

std::optional<CalendarDay> lookupDay(Database& db, const QString& key) {
    const std::optional<Row> day = db.openRecordset(kLookupDay, {key}).first();
    if (!day) return std::nullopt;
    return CalendarDay{day->text(0), day->text(1)};
}

QHash<QString, CalendarDay> lookupDaysBetween(Database& db, const QString& fromKey,
                                              const QString& toKey) {
    QHash<QString, CalendarDay> days;
    for (const Row& row : db.openRecordset(kLookupBetween, {fromKey, toKey})) {
        const QString key = row.text(0);
        if (!days.contains(key)) days.insert(key, CalendarDay{row.text(1), row.text(2)});
    }
    return days;
}

std::optional<QString> firstCalendarDay(Database& db) {
    const std::optional<Row> row =
        db.openRecordset(QStringLiteral("SELECT MIN(日付) FROM 日付 ;")).first();
    if (!row || isNull(row->field(0))) return std::nullopt;
    return row->text(0);
}

}  // namespace store
