// Constant statement texts, so the connection prepares each once and reuses it.
#include "store/lookups.h"

namespace store {

namespace {
const QString kLookupDay = QStringLiteral("SELECT 曜日,色 FROM 日付 WHERE 日付 = ? ;");
const QString kReadRow = QStringLiteral(
    "SELECT 日付,開始時間,終了時間,スケジュール,備考,フラグ FROM スケジュール WHERE ID = ? ;");
}  // namespace

std::optional<CalendarDay> lookupDay(Database& db, const QString& key) {
    const Recordset rs = db.openRecordset(kLookupDay, {key});
    if (rs.eof()) return std::nullopt;
    return CalendarDay{rs.text(0), rs.text(1)};
}

std::optional<ScheduleRow> readScheduleRow(Database& db, qint64 id) {
    const Recordset rs = db.openRecordset(kReadRow, {id});
    if (rs.eof()) return std::nullopt;
    return ScheduleRow{rs.text(0), rs.text(1), rs.text(2), rs.text(3), rs.text(4), rs.text(5)};
}

}  // namespace store
