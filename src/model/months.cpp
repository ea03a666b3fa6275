// Newly built months get the occurrences of the series without an end in the same transaction:
// a month is never seen without them.
#include "model/months.h"

#include "common/date.h"
#include "interop/open_series.h"
#include "store/guarded.h"

namespace model {

void prepareMonths(store::Database& db, const QString& first, const QString& last,
                   store::HolidayRules rules) {
    store::Transaction tx(db);
    const QStringList built = store::buildMissingMonths(db, first, last, rules);
    if (!built.isEmpty()) interop::expandOpenSeries(db, built, interop::localZone());
    tx.commit();
}

void prefillMonths(store::Database& db, int year, int month, store::HolidayRules rules) {
    store::Transaction tx(db);
    const QStringList built = store::prefill(db, year, month, rules);
    if (!built.isEmpty()) interop::expandOpenSeries(db, built, interop::localZone());
    tx.commit();
}

common::Status preparePeriod(store::Database& db, QDate first, QDate last,
                             store::HolidayRules rules) {
    return store::guarded([&] {
        prepareMonths(db, common::dateKey(first.year(), first.month(), first.day()),
                      common::dateKey(last.year(), last.month(), last.day()), rules);
    });
}

common::Status startCalendar(store::Database& db, int year, int month, store::HolidayRules rules) {
    return store::guarded([&] {
        store::july2004Correction(db);
        prefillMonths(db, year, month, rules);
    });
}

}  // namespace model
