// Repeating events without an end: kept with their rule, so that every month of the calendar
// built later gets its occurrences, as an import or a synchronisation would have written them.
//
// The series live in a table of our own, 続く繰り返し (キー, href, ics, 展開済み): a series of a
// file under キー "file:" and its UID, with its text (the event, its changed occurrences and
// the zones they name); a series of the synchronised calendar under "sync:" and its href, whose
// text is the server's as 同期予定 keeps it. 展開済み is the last day (a DateKey) up to which
// all its occurrences were written as rows; only later days are written by the expansion.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

#include "interop/ical.h"
#include "store/database.h"

namespace interop {

// True when `event` repeats by a rule that has neither COUNT nor UNTIL.
bool isOpenEnded(icalcomponent* event);

// The series of a file as it is kept: its key and its text (the event, its changed
// occurrences and the zones of `calendar`). Touches no database, so the parts of an import
// read on other threads make it.
struct SeriesRecord {
    QString key, text;
};
SeriesRecord seriesRecord(icalcomponent* calendar, icalcomponent* event,
                          const std::vector<icalcomponent*>& overrides);
// Keeps the series whose occurrences up to `expandedTo` are rows already. Replaces an earlier
// record of the same key. Raises store::Error.
void recordSeries(store::Database& db, const SeriesRecord& series, QDate expandedTo);

// After the event at `href` was brought in from the calendar with its occurrences up to
// `expandedTo`: keeps it as a series when its text `ics` repeats without end, and forgets it
// otherwise. Raises store::Error.
void noteSynchronisedEvent(store::Database& db, const QString& href, const QByteArray& ics,
                           QDate expandedTo);

// Writes into the newly built `months` (yyyymm) of 日付 the rows of every kept series that fall
// on their days after the day the series was expanded up to; the rows of a synchronised series
// are linked to its event in 同期行, so that the next synchronisation knows them. A series of
// the calendar that is no longer synchronised is forgotten; one that cannot be read any more
// (or would make more rows than an import may) is left out. Returns the rows written. Raises
// store::Error; the caller's transaction keeps the months and the rows together.
int expandOpenSeries(store::Database& db, const QStringList& months, const LocalZone& zone);

// After the rows from `row`'s day on that equal `row` were deleted as the later repetitions of
// an appointment: each kept series of a file that has an occurrence standing as `row` on that
// day ends there, so that months built later do not bring it back. A series of the
// synchronised calendar goes on as the server keeps it. Raises store::Error.
void endImportedSeriesAt(store::Database& db, const Row& row, const LocalZone& zone);

}  // namespace interop
