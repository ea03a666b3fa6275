// A constant statement text, so the connection prepares it once and reuses it.
#include "store/lookups.h"

namespace store {

namespace {
const QString kLookupDay = QStringLiteral("SELECT 曜日,色 FROM 日付 WHERE 日付 = ? ;");
}  // namespace

std::optional<CalendarDay> lookupDay(Database& db, const QString& key) {
    const Recordset rs = db.openRecordset(kLookupDay, {key});
    if (rs.eof()) return std::nullopt;
    return CalendarDay{rs.text(0), rs.text(1)};
}

std::optional<QString> firstCalendarDay(Database& db) {
    const Recordset rs = db.openRecordset(QStringLiteral("SELECT MIN(日付) FROM 日付 ;"));
    if (rs.eof() || isNull(rs.field(0))) return std::nullopt;
    return rs.text(0);
}

}  // namespace store
