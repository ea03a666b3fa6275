// The editor's reads, each turned into one Result where the engine's exception stops.
#include "editor/reading.h"

#include "editor/registration.h"
#include "model/appointments.h"
#include "store/guarded.h"
#include "store/lookups.h"
#include "store/schedule.h"

namespace editor {

common::Result<std::optional<OpenedAppointment>> openAppointment(store::Database& db, qint64 id) {
    return store::guarded(
        [&] {
            std::optional<OpenedAppointment> opened;
            // Every day of an appointment over several days opens the whole appointment.
            if (std::optional<store::Appointment> a = store::appointmentOf(db, id)) {
                std::optional<QString> series = model::seriesCaption(db, a->firstId());
                opened = OpenedAppointment{std::move(*a), model::whyUnchangeable(db, id),
                                           std::move(series)};
            }
            return opened;
        },
        kReadFailed);
}

common::Result<DayFlags> readDayFlags(store::Database& db, const QString& key) {
    return store::guarded([&] { return dayFlags(store::lookupDay(db, key)); }, kReadFailed);
}

common::Result<Deletion> deletionOf(store::Database& db, const std::vector<qint64>& ids, qint64 id,
                                    bool withLater) {
    assert(!ids.empty());
    return store::guarded(
        [&] {
            Deletion d{QStringLiteral("データを削除します。よろしいですか。"), 0};
            // The appointment's first day names it, whichever of its days was opened.
            if (const auto row = store::readRow(db, ids.front()))
                d.question = deleteQuestion(row->date, row->title);
            if (withLater && ids.size() == 1) d.later = laterRepetitionCount(db, id);
            if (d.later > 0) d.question = deleteLaterQuestion(d.later);
            return d;
        },
        kDeleteFailed);
}

}  // namespace editor
