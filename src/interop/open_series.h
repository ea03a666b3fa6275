// Repeating events without an end: kept with their rule, so that every month of the calendar
// built later gets its occurrences, as an import or a synchronisation would have written them.
//
// The series live in a table of our own, 続く繰り返し (キー, href, ics, 展開済み): a series of a
// file under キー "file:" and its UID, with its text (the event, its changed occurrences and
// the zones they name); a series of the synchronised calendar under "sync:" and its href, whose
// text is the server's as 同期予定 keeps it. 展開済み is the last day (a DateKey) up to which
// all its occurrences were written as rows; only later days are written by the expansion.
//
// A repeating event of a file, with or without an end, goes to the synchronised calendar as one
// event, not as one event per row. Until it is there, 取込繰り返し (キー, ics) keeps its text (the
// event, its changed occurrences and the zones they name) under the key of its file series, and
// 取込繰り返し行 (行ID, キー, 発生, and the six values of スケジュール) each row of it with the
// occurrence it stands for (its RECURRENCE-ID line) and what it held when it was written.
#pragma once

#include <QDate>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <span>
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
// record of the same key; does nothing when the synchronised calendar holds an event of the
// series' UID. Raises store::Error.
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
void endImportedSeriesAt(store::Database& db, const store::AppointmentRow& row,
                         const LocalZone& zone);

// The rule of a series as a person reads it: how often, every how many (1 for every day, week,
// month or year). Other: a rule by hours or less, or occurrences on listed days alone.
struct SeriesRule {
    enum class Frequency { Daily, Weekly, Monthly, Yearly, Other };
    Frequency frequency = Frequency::Other;
    int interval = 1;
    friend bool operator==(const SeriesRule&, const SeriesRule&) = default;
};
// The rule of the series that the row `rowId` of スケジュール is an occurrence of: the event of
// the synchronised calendar it stands for, or the file's series it waits with for the calendar.
// Nothing for a row of no series (an event without RRULE or RDATE, a row of this book, a text
// that no longer reads). Raises store::Error.
std::optional<SeriesRule> seriesRuleOf(store::Database& db, qint64 rowId);

// Whether the file keeps a series of its own (not of the synchronised calendar) that
// endImportedSeriesAt could end: when it keeps none, the zone it needs is not worth reading.
// Raises store::Error.
bool keepsImportedSeries(store::Database& db);

// A row of a file's series not yet on the synchronised calendar: its ID, the occurrence it
// stands for, and its values when it was written (all empty for a row added since).
struct SeriesRow {
    qint64 id = 0;
    QString occurrence;
    store::AppointmentRow row;
    bool present = true;  // still in スケジュール
};
// Keeps `series` (as seriesRecord makes it) as waiting for the calendar, with `rows` linked to
// it (beside any linked before). Raises store::Error.
void recordUploadPending(store::Database& db, const SeriesRecord& series,
                         const std::vector<SeriesRow>& rows);
// A series and its rows, as recordUploadPending takes them.
struct UploadPending {
    const SeriesRecord* series = nullptr;
    std::vector<SeriesRow> rows;
};
// recordUploadPending for each of `uploads` in turn, the rows of all of them written together.
void recordUploadsPending(store::Database& db, std::span<const UploadPending> uploads);

// A file's series waiting for the calendar: its key, its text, and its rows that no event of the
// synchronised calendar accounts for (a listing may have linked some to the same series there).
struct PendingSeries {
    QString key;
    QByteArray ics;
    std::vector<SeriesRow> rows;
};
// Every such series, in the order of their keys. Raises store::Error.
std::vector<PendingSeries> pendingSeries(store::Database& db);
// The IDs of the rows of the series waiting for the calendar, which go up with their series and
// never as appointments of their own. Raises store::Error.
QSet<qint64> pendingSeriesRows(store::Database& db);
// After the series `key` was put on the calendar at `href` (its rows linked there in 同期行): it
// waits no longer, and a series without end goes on as the calendar's, from the day it was
// expanded up to. Raises store::Error.
void seriesUploaded(store::Database& db, const QString& key, const QString& href);
// Every row of the series `key` is linked to an event of the calendar already (the listing found
// the same series there): it waits no longer, and the calendar's series writes its later months.
// Raises store::Error.
void seriesFoundOnCalendar(store::Database& db, const QString& key);
// The series `key` waits no longer: its rows are gone, or go up as appointments of their own.
// Raises store::Error.
void forgetPendingSeries(store::Database& db, const QString& key);

}  // namespace interop
