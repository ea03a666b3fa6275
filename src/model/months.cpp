// Newly built months get the occurrences of the series without an end in the same transaction:
// a month is never seen without them.
#include "model/months.h"

#include "common/date.h"
#include "interop/open_series.h"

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

}  // namespace model
