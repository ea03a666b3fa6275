// The iCalendar (RFC 5545) mapping of the schedule: appointments to VEVENTs and back, over
// libical, reading and writing rows of スケジュール through store.
//
// Contract, shared by file export/import and by synchronisation with a calendar server:
//
// - Appointments. A row of スケジュール is one day of an appointment; the rows of one over
//   several days are those recorded as its days (store::appointmentsOf). Every other row is
//   an appointment of its own. An appointment whose rows all run "0000"-"2400" is a whole-day
//   appointment.
// - One appointment is one VEVENT (toVEvent): DTSTART at the first row's start, DTEND at
//   the last row's end ("2400" is 00:00 of the next day), none when the two are equal (an
//   appointment of no length, such as "1200"-"1200"); a whole-day appointment has
//   VALUE=DATE and DTEND the day after its last day. Times are wall times of the local zone
//   (TZID with its VTIMEZONE, zoneDefinition, in the calendar), UTC when the local zone is UTC,
//   floating when no zone is known. SUMMARY is the title, DESCRIPTION the remarks (none for the
//   remarks " " or ""), X-KROMO-FLAG the colour "1" to "4" (any other stored フラグ, which
//   the page shows in the fourth colour, as "4"). A title or remarks that the iCalendar text
//   form would not give back exactly (leading or trailing blanks, carriage returns) is also
//   written percent-encoded in X-KROMO-SUMMARY / X-KROMO-DESCRIPTION, which import prefers.
// - The UID of an appointment is "<ID of its first row>-<database identity>@kromo": the same
//   for the same appointment in every export, never the same for two databases.
//   databaseIdentity() keeps the identity in a table of its own (識別子), given on first use.
// - One VEVENT with its overrides (same UID, RECURRENCE-ID) is expanded by toRows() into
//   occurrences (RRULE, RDATE, EXDATE, by libical's recurrence iterator, up to `lastDay`),
//   cancelled ones left out, each converted to the local wall time at minute precision and
//   split over days as registration does: the first day from its start to "2400", the days
//   between "0000"-"2400", the last day from "0000" to its end; a last day ending at 00:00
//   gives no row. An event with a time and neither end nor duration gives one row with
//   start equal to end.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "common/status.h"
#include "store/appointment_days.h"
#include "store/calendar.h"
#include "store/database.h"
#include "store/schedule.h"

struct icalcomponent_impl;
typedef struct icalcomponent_impl icalcomponent;
struct _icaltimezone;
typedef struct _icaltimezone icaltimezone;

namespace interop {

// A file or event that cannot be used; what() is a Japanese text for the user.
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
// More rows than an import may make: the whole import stops, not only the event.
class CapError : public Error {
  public:
    using Error::Error;
};

// Owns a libical component.
struct ComponentFree {
    void operator()(icalcomponent* c) const;
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

// The machine's zone as libical knows it. `zone` is null when no zone is known (times are
// then floating); `utc` when the zone is UTC.
struct LocalZone {
    QString id;
    icaltimezone* zone = nullptr;
    bool utc = false;
};
// The zone of `ianaId`, by default the system's (QTimeZone::systemTimeZoneId()).
LocalZone localZone(const QString& ianaId = {});

// The last year of an object whose times go on without end (a series with no last occurrence).
constexpr int kOpenEnd = 9999;
// The VTIMEZONE that goes with events of `zone` whose local times lie in the years `firstYear`
// to `lastYear`: its TZID is zone.id, as the events write it, and it holds only the onsets of
// those years and the one in force when they begin. Each onset is written out (DTSTART and
// RDATE) rather than as a rule with an UNTIL, which some readers refuse whatever its form; a
// rule still in force at the end stays an RRULE without end. Null for UTC and for a zone libical
// does not know (times are then UTC or floating and need none).
Component zoneDefinition(const LocalZone& zone, int firstYear, int lastYear);
// Removes from `calendar` each VTIMEZONE whose TZID no property of its other components names,
// such as the definition under libical's own TZID that earlier versions added to a series
// changed here, and that some readers refuse. Leaves every other component as it was.
void removeUnusedZones(icalcomponent* calendar);

// The identity of this database, made and stored on first use. Raises store::Error.
QString databaseIdentity(store::Database& db);
// Gives this database a new identity (a copy of a file must not share the original's) and
// returns it. Raises store::Error with the old identity kept.
QString renewDatabaseIdentity(store::Database& db);
QString appointmentUid(const QString& identity, const store::Appointment& a);

// The VEVENT of one appointment. Raises Error when a row holds no valid day or time.
Component toVEvent(const store::Appointment& a, const QString& uid, const LocalZone& zone);

// The bounds of one event's expansion. A recurring event makes no occurrence that starts
// before `firstDay` (null: no such bound), its DTSTART's, RDATEs' and overrides' included; a
// rule without COUNT is started there instead of at DTSTART; every rule ends after the last
// day. The work is
// counted in steps of libical's iterator that make no occurrence (each unit of the rule's
// frequency it passes, times the candidates its BY lists give a unit): an event may spend
// kEventSteps and a few more for each occurrence it makes, and no more than `*steps` when
// that is set, which is then reduced by what the event spent. An event over its budget
// raises Error; a shared budget spent stops only the rules that still waste steps.
struct ExpansionBounds {
    QDate firstDay;
    qint64* steps = nullptr;
};
constexpr qint64 kEventSteps = 16384;
// What the events of one file may spend together (about a second at libical's pace).
constexpr qint64 kFileSteps = 1000000;

// The rows of one VEVENT with its overrides (components of the same UID with a
// RECURRENCE-ID), in `calendar` (for its VTIMEZONEs), occurrences grouped: one vector of
// rows per occurrence, in time order. Occurrences after `lastDay` (local) are not made;
// more than `cap` rows raise CapError. Raises Error with the reason when the event cannot be
// read (no start, an unknown zone, an end before its start, a day outside years 1-9999, a
// rule over its budget).
std::vector<std::vector<store::AppointmentRow>> toRows(icalcomponent* calendar,
                                                       icalcomponent* event,
                                                       const std::vector<icalcomponent*>& overrides,
                                                       const LocalZone& zone, QDate lastDay,
                                                       int cap, const ExpansionBounds& bounds = {});

// The remarks the rows of `ev` take: its DESCRIPTION, and a last line "場所: …" for its
// LOCATION; " " when it has neither.
QString remarksOfEvent(icalcomponent* ev);

// One occurrence of an event: its rows and, for an occurrence of a recurring event, the
// RECURRENCE-ID line that names it ("RECURRENCE-ID;TZID=Asia/Tokyo:20240115T100000"; empty
// for an event that does not recur), so that a change to it can be written back as an
// override and a deletion as an EXDATE.
struct EventOccurrence {
    QByteArray recurrenceId;
    std::vector<store::AppointmentRow> rows;
};
// toRows with each occurrence named.
std::vector<EventOccurrence> toOccurrences(icalcomponent* calendar, icalcomponent* event,
                                           const std::vector<icalcomponent*>& overrides,
                                           const LocalZone& zone, QDate lastDay, int cap,
                                           const ExpansionBounds& bounds = {});

// ---- Whole files ----

struct ExportOptions {
    std::optional<QDate> from, to;  // the days from/to inclusive; all when unset
    QString zoneId;                 // empty: the system's zone
};
struct ExportResult {
    QByteArray text;  // the VCALENDAR, CR LF line ends
    int events = 0;
    int skipped = 0;      // appointments whose rows hold no valid day or time
    QStringList reasons;  // one per skipped appointment
};
// The appointments with a row in the chosen days, whole; one whose rows hold no valid day
// or time is skipped and counted. Raises store::Error when the database refuses.
ExportResult exportCalendar(store::Database& db, const ExportOptions& options = {});
// What the user reads when an export or an import of a file failed, before the reason.
inline const QString kExportFailed = QStringLiteral("書き出せませんでした: ");
inline const QString kImportFailed = QStringLiteral("読み込めませんでした: ");

// Writes the export to `path` atomically (all or nothing), as platform::writeChosenFile writes
// a file the user named; never onto the database itself. Raises nothing: a failure says
// kExportFailed and why (the database's refusal, the file that could not be written), and the
// file at `path` is as it was.
common::Result<ExportResult> exportToFile(store::Database& db, const QString& path,
                                          const ExportOptions& options = {});

constexpr int kImportCap = 200000;
// The largest file an import reads: far more than the cap of rows can come from.
constexpr qint64 kMaxFileBytes = qint64{512} << 20;

// The longest line (joined from its folds) and the largest component an import reads: a
// component beyond either is skipped and named, a line beyond it outside components refuses
// the file. Far beyond what calendars write; they keep libical's line reader and its tree of
// one component small.
constexpr qsizetype kMaxLineBytes = qsizetype{256} << 10;
constexpr qsizetype kMaxComponentBytes = qsizetype{4} << 20;

struct ImportOptions {
    QString zoneId;  // empty: the system's zone
    // The end of expansion when 日付 is empty: the last day the start-up prefill prepares.
    QDate today = QDate::currentDate();
    int cap = kImportCap;
    // The rules the missing months of 日付 are built by: the user's choice in param.ini.
    store::HolidayRules holidays = store::HolidayRules::Law;
};
struct ImportResult {
    int added = 0;           // occurrences with at least one new row
    int existing = 0;        // occurrences whose rows were all there already
    int events = 0;          // events (each with all its occurrences) with at least one new row
    int eventsExisting = 0;  // events whose rows were all there already
    int rows = 0;            // rows written to スケジュール, one a day of each occurrence
    int unreadable = 0;      // events skipped
    QStringList reasons;     // one per skipped event
    QStringList months;      // months of 日付 built, yyyymm
};
// Reads `bytes` into スケジュール in one transaction, building the missing months of 日付 the
// rows need. A row equal in all six values to one that was there before is not added again.
// The rows a repeating event adds are kept with its text (open_series.h), so that the next
// synchronisation puts it on the calendar as one event, not as one per occurrence.
// An event that cannot be read, or is over a bound (kMaxLineBytes, kMaxComponentBytes, its
// rules' budget of steps), is skipped and named in `reasons`. Raises Error (writing nothing)
// when the text is not iCalendar or the cap is exceeded; store::Error when the database
// refuses (rolled back).
ImportResult importCalendar(store::Database& db, const QByteArray& bytes,
                            const ImportOptions& options = {});
// importCalendar of the file at `path`. Raises nothing: a failure says kImportFailed and why
// (the file, its text, the database), with nothing written.
common::Result<ImportResult> importFile(store::Database& db, const QString& path,
                                        const ImportOptions& options = {});

// What the user reads after an export or an import.
QString exportMessage(const ExportResult& r);
QString importMessage(const ImportResult& r);

}  // namespace interop
