// The appointments table スケジュール: its row type, the one place where its texts become an
// Appointment and go back to texts, and every statement that reads or writes its rows. Each
// function raises store::Error when the engine refuses its statement, and leaves the table as it
// was then; none opens a transaction of its own.
#pragma once

#include <QString>
#include <optional>
#include <span>
#include <vector>

#include "store/appointment.h"
#include "store/database.h"

namespace store {

// One row of スケジュール, one day of an appointment: its six stored values, all texts.
struct AppointmentRow {
    QString date;     // 日付, a DateKey
    QString start;    // 開始時間, a TimeOfDay's text
    QString end;      // 終了時間
    QString title;    // スケジュール
    QString remarks;  // 備考, " " for none
    QString flag;     // フラグ, the colour "1" to "4"
    friend bool operator==(const AppointmentRow&, const AppointmentRow&) = default;
};

// A stored row with its ID.
struct StoredRow {
    qint64 id = 0;
    AppointmentRow row;
    friend bool operator==(const StoredRow&, const StoredRow&) = default;
};

// The day of `r` as the model reads it (appointment.h says what odd texts become).
AppointmentDay dayOf(const StoredRow& r);
// The appointment whose days are `rows` (at least one, in day order): its title, remarks and
// colour are those of the first row.
Appointment appointmentOfRows(const std::vector<StoredRow>& rows);
// The texts that `day` of `a` is stored as: its date as a DateKey, its times as "HHMM" (a
// time that is nothing as the empty text), remarks " " for none, a colour outside 1 to 4 as
// "4" (the colour the editor shows for it).
AppointmentRow rowOf(const Appointment& a, const AppointmentDay& day);

// Writes `row` as a new row and returns its ID.
qint64 insertRow(Database& db, const AppointmentRow& row);
// Writes `rows` as new rows, in their order, and returns their IDs: the IDs insertRow would
// have given them one after the other. Meant for many rows at once (an import); the caller
// holds a transaction, as a failure midway leaves the rows written so far.
std::vector<qint64> insertRows(Database& db, std::span<const AppointmentRow> rows);
// The same for rows held elsewhere, so that a caller with many need not copy them.
std::vector<qint64> insertRowsFrom(Database& db, std::span<const AppointmentRow* const> rows);
// Gives the row numbered `id` the values of `row`; nothing happens when it is gone.
void updateRow(Database& db, qint64 id, const AppointmentRow& row);
// Deletes the row numbered `id`; nothing happens when it is gone.
void deleteRow(Database& db, qint64 id);

// The row numbered `id`; nothing when it is gone.
std::optional<AppointmentRow> readRow(Database& db, qint64 id);
// Every row, in no particular order.
std::vector<StoredRow> allRows(Database& db);
// The rows whose 日付 lies from `fromKey` to `toKey` (both included, compared as texts), in no
// particular order: the days of a period, read through the index of 日付.
std::vector<StoredRow> rowsBetween(Database& db, const QString& fromKey, const QString& toKey);
// The rows of the day `date`, by 開始時間, equal times in ID order (the order in which they
// were entered), each as an appointment of that one day: the other days of an appointment
// over several days are not read (the page and the reminders show a day at a time).
std::vector<Appointment> appointmentsOnDay(Database& db, std::chrono::year_month_day date);

// How many rows hold exactly the six values of `row`.
int countEqualRows(Database& db, const AppointmentRow& row);

// Deletes the row `id` and every later one (ID above it) with the times, title, remarks and
// colour of `like`, whatever their day: a repetition from `id` on.
void deleteRepetitionsFrom(Database& db, qint64 id, const AppointmentRow& like);
// How many rows deleteRepetitionsFrom would delete besides the row `id`.
int laterRepetitionCount(Database& db, qint64 id, const AppointmentRow& like);

// The rows whose title and remarks `holds` is true of (Database::TextTest with two arguments,
// a NULL as empty text), the latest day first, a day's rows by 開始時間 and then ID; at most
// `limit` of them in `rows`, each as an appointment of that one day, and in `total` how many
// there are. Remarks and colour are not read (empty and 0). The test is defined on the
// connection under a name of this function's.
struct MatchingRows {
    std::vector<Appointment> rows;
    int total = 0;
};
MatchingRows rowsMatching(Database& db, Database::TextTest holds, int limit);

// The rows among `ids` that are there, in ID order. Raises Error when the engine refuses.
std::vector<StoredRow> rowsWithIds(Database& db, const std::vector<qint64>& ids);

}  // namespace store
