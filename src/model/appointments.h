// The appointments as the windows change them: whether one may change at all, and the writes of
// registering, updating and deleting one, each keeping the links of its rows to the events they
// stand for. The windows need nothing of synchronisation or import beside this.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "store/database.h"
#include "store/schedule.h"

namespace model {

// What the editor says of an appointment it shows but may not change.
inline const QString kReadOnlyCalendar = QStringLiteral("読み取り専用のカレンダーの予定です。");
inline const QString kSubscribedCalendar = QStringLiteral("購読しているカレンダーの予定です。");

// Why the appointment whose row is `rowId` cannot be changed here (kSubscribedCalendar for a
// calendar subscribed to, kReadOnlyCalendar for a synchronised calendar this user may only
// read); none when it may change. Raises store::Error.
std::optional<QString> whyUnchangeable(store::Database& db, qint64 rowId);

// What the editor says of an appointment that is one occurrence of a series (imported, or of
// the synchronised calendar), by the series' rule: 「毎日の繰り返しの 1 回」, 「3日毎の…」,
// 「毎週の…」, 「2週毎の…」, 「毎月の…」, 「3か月毎の…」, 「毎年の…」, 「2年毎の…」, and
// 「繰り返しの 1 回」 for a rule by hours or listed days. None for a row of no series (the
// repetitions registered here are appointments of their own). Raises store::Error.
std::optional<QString> seriesCaption(store::Database& db, qint64 rowId);

// Writes a new appointment: the rows `days` (one per day it covers, in order) recorded as the
// days of one appointment, then the rows `repetitions`, each an appointment of its own. In one
// transaction; raises store::Error with nothing written.
void registerAppointment(store::Database& db, const std::vector<store::AppointmentRow>& days,
                         const std::vector<store::AppointmentRow>& repetitions);

// The appointment over the rows `ids` (in day order) becomes `days`: each day in turn takes the
// next of `ids` (a row keeps its ID and with it its link to a synchronised event), the days
// beyond `ids` are inserted and linked to the event of the first row, so that they go up with it,
// and the rows left over are deleted; the rows are recorded as the days of one appointment; then
// `repetitions` are inserted. In one transaction; returns the IDs of the rows inserted for
// `days`. Raises store::Error with nothing written.
std::vector<qint64> updateAppointment(store::Database& db, const std::vector<qint64>& ids,
                                      const std::vector<store::AppointmentRow>& days,
                                      const std::vector<store::AppointmentRow>& repetitions);

// Deletes the rows `ids` in one transaction. Raises store::Error with nothing deleted.
void deleteRows(store::Database& db, const std::vector<qint64>& ids);

// Deletes the row `id` and its later repetitions (its five stored values, ID at least `id`); an
// imported series without an end that the row is an occurrence of ends with it, so that months
// built later bring none of it back. Nothing when the row is gone. Raises store::Error.
void deleteLaterRepetitions(store::Database& db, qint64 id);

}  // namespace model
