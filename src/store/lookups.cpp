// A constant statement text, so the connection prepares it once and reuses it.
#include "store/lookups.h"

namespace store {

namespace {
const QString kLookupDay = QStringLiteral("SELECT 曜日,色 FROM 日付 WHERE 日付 = ? ;");
}  // namespace

std::optional<CalendarDay> lookupDay(Database& db, const QString& key) {
    const std::optional<Row> day = db.openRecordset(kLookupDay, {key}).first();
    if (!day) return std::nullopt;
    return CalendarDay{day->text(0), day->text(1)};
}

std::optional<QString> firstCalendarDay(Database& db) {
    const std::optional<Row> row =
        db.openRecordset(QStringLiteral("SELECT MIN(日付) FROM 日付 ;")).first();
    if (!row || isNull(row->field(0))) return std::nullopt;
    return row->text(0);
}

}  // namespace store
