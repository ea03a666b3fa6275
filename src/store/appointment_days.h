// Which rows of スケジュール are the days of one appointment: recorded in 複数日 when an
// appointment over several days is written, and read back by one function for every caller (the
// editor, the iCalendar export, the synchronisation). A row without a record is an appointment
// of its own, however like its neighbours it looks.
#pragma once

#include <QString>
#include <chrono>
#include <optional>
#include <span>
#include <vector>

#include "store/appointment.h"
#include "store/database.h"
#include "store/schedule.h"

namespace store {

// One appointment in its stored form: the rows of its days, in day order (at least one), for
// the synchronisation, which keeps the texts it sent to compare them with the rows later.
// Every other part reads the Appointment (appointment.h); appointment() gives it.
struct AppointmentRows {
    std::vector<StoredRow> rows;

    Appointment appointment() const { return appointmentOfRows(rows); }
};

// The record is the table 複数日 (行ID INTEGER PRIMARY KEY, 予定 INTEGER NOT NULL), made by the
// schema (schema.h): a row of スケジュール (行ID) that is a day of the appointment numbered 予定;
// the rows of one appointment share the number.

// Records the rows of a file written before their days were recorded (an older file, a
// converted Jet file) as one appointment only where a person would call them one: a run of
// rows, each to 24:00 continued on the next day by a row from 00:00 with the same title,
// remarks and colour, that starts after 00:00 on its first day or ends before 24:00 on its
// last. A run of whole days alone may be a daily repetition and stays days of their own. In the
// caller's transaction; raises Error when the engine refuses a statement.
void recordExistingRuns(Database& db);

// Records the rows `ids` as the days of one appointment under a number of its own; a row
// recorded before leaves its earlier appointment. Fewer than two rows are days of their own:
// their records go. In the caller's transaction; raises Error.
void recordAppointmentDays(Database& db, const std::vector<qint64>& ids);
// The same for each of `appointments` in turn, as recordAppointmentDays would record them one
// after another, many rows to a statement: an import records thousands at once.
void recordAppointmentsDays(Database& db, std::span<const std::vector<qint64>> appointments);

// `rows` and every other day of the appointments they are days of, each row once, in no
// particular order. Raises Error.
std::vector<StoredRow> withOtherDays(Database& db, std::vector<StoredRow> rows);

// The appointments of `rows` (any order): rows recorded as days of one appointment go together
// (those of its days that are among `rows`, split where a day between them is missing), in day
// order (date, start, ID); every other row is an appointment alone. Ordered by their first
// row's date, start and ID. Raises Error.
std::vector<Appointment> appointmentsOf(Database& db, std::vector<StoredRow> rows);
// The same appointments in their stored form.
std::vector<AppointmentRows> rowsByAppointment(Database& db, std::vector<StoredRow> rows);

// The appointments of the rows whose 日付 lies from `fromKey` to `toKey` (both included), as
// appointmentsOf(rowsBetween(...)) gives them, read in one statement. Raises Error.
std::vector<Appointment> appointmentsBetween(Database& db, const QString& fromKey,
                                             const QString& toKey);

// The appointment that the row `id` is a day of, with all its days; nothing when the row is
// gone. Raises Error.
std::optional<Appointment> appointmentOf(Database& db, qint64 id);

}  // namespace store
