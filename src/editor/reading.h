// What the editor reads before it shows or asks anything: the appointment opened, the flags of
// the start day, and what a deletion would take. Each read fails as a whole, in the words the
// editor shows (kReadFailed, kDeleteFailed), and changes nothing.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "common/status.h"
#include "editor/fields.h"
#include "store/appointment_days.h"
#include "store/database.h"

namespace editor {

// An appointment as the editor opens it, why it may not be changed here (none when it may), and
// the words of the series it is an occurrence of (none when it is no occurrence of one).
struct OpenedAppointment {
    store::Appointment appointment;
    std::optional<QString> unchangeable;
    std::optional<QString> series;
};

// The appointment that the row `id` is a day of, whole; none when the row is gone. Fails with
// kReadFailed (Database) when the engine refuses.
common::Result<std::optional<OpenedAppointment>> openAppointment(store::Database& db, qint64 id);

// The flags of the day `key` (yyyymmdd); all clear for a day the calendar lacks. Fails with
// kReadFailed (Database) when the engine refuses.
common::Result<DayFlags> readDayFlags(store::Database& db, const QString& key);

// What 削除 asks before it deletes the appointment over the rows `ids` (in day order, the
// opened row `id` among them), and how many later repetitions of `id` go with it when
// `withLater` and the appointment is of one day.
struct Deletion {
    QString question;
    int later = 0;
};
// Fails with kDeleteFailed (Database) when the engine refuses.
common::Result<Deletion> deletionOf(store::Database& db, const std::vector<qint64>& ids, qint64 id,
                                    bool withLater);

}  // namespace editor
