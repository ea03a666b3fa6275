// What "登 録" and "削 除" write, without a window: the checks, the rows of an appointment over
// its days and repetitions, and the update and deletion statements.
#pragma once

#include <QString>
#include <vector>

#include "common/status.h"
#include "store/calendar.h"
#include "store/database.h"
#include "store/schedule.h"

namespace editor {

// What a failed read or write tells the user; the editor stays as it was, and so do the rows.
inline const QString kReadFailed = QStringLiteral("予定を読み込めませんでした。");
inline const QString kSaveFailed = QStringLiteral("予定を保存できませんでした。");
inline const QString kDeleteFailed = QStringLiteral("予定を削除できませんでした。");

// The editor's values as read from its controls when a button is pressed. A list without a
// selection gives the empty text.
struct Entries {
    QString startYear, startMonth, startDay;  // dateBoxes(0), (1), (2)
    QString endYear, endMonth, endDay;        // dateBoxes(3), (4), (5)
    QString startHour, startMinute;           // timeBoxes(0), (1)
    QString endHour, endMinute;               // timeBoxes(2), (3)
    QString title;                            // titleEdit, exactly as typed
    QString remarks;             // plain text of remarksEdit, or as stored when unedited
    int color = 4;               // index of the selected colorOptions plus one, 1 to 4
    int repeatKind = 4;          // first selected repetitionOptions: 0 daily ... 4 none
    QString interval;            // intervalBox text, "" without selection
    QString count;               // countBox text, "" without selection
    bool skipHolidays = false;   // skipHolidaysCheck
    bool skipSaturdays = false;  // skipWeekendChecks(0)
    bool skipSundays = false;    // skipWeekendChecks(1)
    // The calendar's rule, for the months a repetition reaches that 日付 does not hold yet.
    store::HolidayRules holidays = store::HolidayRules::Law;
};

// Remarks as stored: empty remarks are a single space. And back: a single space shows as none.
QString storedRemarks(const QString& shown);
QString shownRemarks(const QString& stored);

// Ok when the entries pass; else a refusal (Status::Kind::Usage) with the message of the first
// check they fail. In order:
// a date list without selection, a time list without selection, a start or end day the month
// does not have (20240431), an empty title, a start not before the end, 日毎 without a number.
common::Status check(const Entries& e);

// The rows of the first occurrence (one per day it covers), in order. An end at 00:00 of a
// later day ends with the previous day's row at "2400": no row covers no time.
std::vector<store::AppointmentRow> firstOccurrenceRows(const Entries& e);

// The rows of the repetition after the first occurrence, looking each candidate day up in
// 日付. The months up to the last candidate that 日付 lacks are built first (by `e.holidays`,
// with the occurrences of the kept series without an end), so every repetition asked for is
// written. An appointment over several days has none: the repetition fields are offered for
// one day alone. Raises store::Error.
std::vector<store::AppointmentRow> repetitionRows(store::Database& db, const Entries& e);

// Mode "Insert": writes the first occurrence and the repetition in one transaction; the rows of
// a first occurrence over several days are recorded as the days of one appointment, and each
// repeated day is an appointment of its own. When the engine refuses a statement nothing is
// written and the failure (Database) says kSaveFailed; so for every write below, a deletion's
// saying kDeleteFailed.
common::Status registerInsert(store::Database& db, const Entries& e);

// Mode "Update", saving: the current row becomes the first day, further days and the
// repetition are inserted, all in one transaction.
common::Status registerUpdate(store::Database& db, qint64 id, const Entries& e);

// Mode "Update" of an appointment over the days `ids` (in day order, as store::appointmentOf
// gives them): its rows become those of `e`, each day in turn taking the next of `ids` (so a row
// keeps its ID, and with it its link to a synchronised event, while its day stays part of the
// appointment), the days beyond `ids` are inserted and the rows left over are deleted; the rows
// are recorded as the days of one appointment (none when one day is left); then the
// repetition. All in one transaction. Gives the IDs of the rows inserted.
common::Result<std::vector<qint64>> registerGroupUpdate(store::Database& db,
                                                        const std::vector<qint64>& ids,
                                                        const Entries& e);

// Deletes the rows `ids` (the days of one appointment, or the one row opened) in one
// transaction.
common::Status deleteRows(store::Database& db, const std::vector<qint64>& ids);

// Deletes the current row and its later repetitions (same five stored values, ID at least
// `id`), in one statement; an imported series without an end that the row is an occurrence of
// ends with it (months built later get none of it).
common::Status deleteLaterRepetitions(store::Database& db, qint64 id);

// How many rows deleteLaterRepetitions would delete besides the current one; 0 when the row
// is gone. Raises store::Error.
int laterRepetitionCount(store::Database& db, qint64 id);

// The question 削除 asks before the current row alone goes: it names the appointment's day and
// title, so that the user sees which one (the day "2024年6月5日" from its DateKey).
QString deleteQuestion(const QString& dateKey, const QString& title);
// The question 削除 asks before the current row and its `later` later repetitions go.
QString deleteLaterQuestion(int later);

// Deletes the current row alone.
common::Status deleteRow(store::Database& db, qint64 id);

}  // namespace editor
