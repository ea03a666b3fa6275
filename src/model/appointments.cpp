// Each write of an appointment in one transaction, with the links its rows keep to the events
// of the synchronised calendar and to the kept series.
#include "model/appointments.h"

#include "interop/open_series.h"
#include "interop/sync_links.h"
#include "interop/sync_state.h"
#include "store/appointment_days.h"

namespace model {

std::optional<QString> whyUnchangeable(store::Database& db, qint64 rowId) {
    switch (interop::caldav::readOnlyReason(db, rowId)) {
        case interop::caldav::ReadOnly::No:
            return std::nullopt;
        case interop::caldav::ReadOnly::Subscription:
            return kSubscribedCalendar;
        case interop::caldav::ReadOnly::SharedCalendar:
            return kReadOnlyCalendar;
    }
    return kReadOnlyCalendar;
}

std::optional<QString> seriesCaption(store::Database& db, qint64 rowId) {
    using Frequency = interop::SeriesRule::Frequency;
    const std::optional<interop::SeriesRule> rule = interop::seriesRuleOf(db, rowId);
    if (!rule) return std::nullopt;
    const int n = rule->interval;
    QString every;
    switch (rule->frequency) {
        case Frequency::Daily:
            every = n == 1 ? QStringLiteral("毎日") : QStringLiteral("%1日毎").arg(n);
            break;
        case Frequency::Weekly:
            every = n == 1 ? QStringLiteral("毎週") : QStringLiteral("%1週毎").arg(n);
            break;
        case Frequency::Monthly:
            every = n == 1 ? QStringLiteral("毎月") : QStringLiteral("%1か月毎").arg(n);
            break;
        case Frequency::Yearly:
            every = n == 1 ? QStringLiteral("毎年") : QStringLiteral("%1年毎").arg(n);
            break;
        case Frequency::Other:
            break;
    }
    if (every.isEmpty()) return QStringLiteral("繰り返しの 1 回");
    return every + QStringLiteral("の繰り返しの 1 回");
}

void registerAppointment(store::Database& db, const std::vector<store::AppointmentRow>& days,
                         const std::vector<store::AppointmentRow>& repetitions) {
    store::Transaction tx(db);
    // The days and the repetition go in together, many rows to a statement; the first IDs are
    // the days'.
    std::vector<store::AppointmentRow> rows = days;
    rows.insert(rows.end(), repetitions.begin(), repetitions.end());
    std::vector<qint64> ids = store::insertRows(db, rows);
    ids.resize(days.size());
    store::recordAppointmentDays(db, ids);
    tx.commit();
}

std::vector<qint64> updateAppointment(store::Database& db, const std::vector<qint64>& ids,
                                      const std::vector<store::AppointmentRow>& days,
                                      const std::vector<store::AppointmentRow>& repetitions) {
    std::vector<qint64> inserted;
    if (ids.empty()) return inserted;
    store::Transaction tx(db);
    std::vector<qint64> kept;
    for (std::size_t i = 0; i < days.size(); ++i) {
        if (i < ids.size()) {
            store::updateRow(db, ids[i], days[i]);
            kept.push_back(ids[i]);
        } else {
            inserted.push_back(store::insertRow(db, days[i]));
            kept.push_back(inserted.back());
        }
    }
    for (std::size_t i = days.size(); i < ids.size(); ++i) store::deleteRow(db, ids[i]);
    store::recordAppointmentDays(db, kept);
    // A day added to a synchronised appointment goes up with its event, not beside it.
    interop::caldav::linkToEventOf(db, ids.front(), inserted);
    store::insertRows(db, repetitions);
    tx.commit();
    return inserted;
}

void deleteRows(store::Database& db, const std::vector<qint64>& ids) {
    store::Transaction tx(db);
    for (qint64 id : ids) store::deleteRow(db, id);
    tx.commit();
}

void deleteLaterRepetitions(store::Database& db, qint64 id) {
    // The stored values decide, not what the window shows; read in the transaction that
    // deletes, so that what is deleted is what was read.
    store::Transaction tx(db);
    const std::optional<store::AppointmentRow> row = store::readRow(db, id);
    if (!row) return;
    store::deleteRepetitionsFrom(db, id, *row);
    // An imported series without an end whose occurrences these were ends here: the months
    // built later would bring it back otherwise. The zone is read only when there is one.
    if (interop::keepsImportedSeries(db))
        interop::endImportedSeriesAt(db, *row, interop::localZone());
    tx.commit();
}

}  // namespace model
