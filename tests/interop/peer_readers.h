// Other programs reading what we write, run by the tests as a user's other calendar would:
// python3-icalendar (the library of Python-based clients and servers) and calcurse.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "support/testutil.h"

namespace testing_support {

// Appointments in years whose rules differ: Tokyo kept summer time from 1948 to 1951, New York
// began it on the first Sunday of April and ended it on the last of October until 2006 and
// moved both in 2007, Berlin had none from 1950 to 1979; and one of no length.
const std::vector<Row>& acrossYears();

// How the times of a zone are read: as the library does (from its own zone database for a TZID
// it knows, from the file's VTIMEZONE only for one it does not), or from the file's VTIMEZONE
// for every TZID, each definition read as a client without a zone database reads it.
enum class ZoneRules { AsTheLibraryReads, FromEachFile };

// What python3-icalendar reads in each file (read_icalendar.py beside this file): one object per
// file with "zones" (the TZIDs of its VTIMEZONEs) and "events" ("summary", "tzid", "recurrence",
// "start", "end", "rrule" (its text, empty when none) and "exdates" (sorted), times with a zone
// as UTC instants "2024-01-05T01:00Z", dates as "2024-01-05", no end as null). `error` gets the
// file and the library's reason when it refuses one; the array is empty then.
QJsonArray readWithPythonIcalendar(const QStringList& files, ZoneRules rules, QString* error);

// The instant of the wall time `date` ("yyyyMMdd") `time` ("hhmm", "2400" the next day's
// first moment) in the zone `zoneId` as read_icalendar.py writes it, by Qt's zone database.
QString utcInstant(const QString& date, const QString& time, const QString& zoneId);

// What `calcurse -i` makes of `file` in a data folder of its own, run in the zone `zoneId`:
// its report and exit code, and the appointments file it then holds.
struct CalcurseImport {
    int exitCode = -1;
    QByteArray report;
    QByteArray appointments;
};
CalcurseImport importWithCalcurse(const QString& file, const QString& folder,
                                  const QString& zoneId);

// What khal lists of `file` after `khal import` into a calendar of its own under `folder`, run
// in the zone `zoneId`: one line "yyyy-MM-dd HH:mm yyyy-MM-dd HH:mm title" per event (dates
// alone for whole days), from `from` to `to` (yyyy-MM-dd), with what it said on the way.
struct KhalListing {
    int exitCode = -1;
    QByteArray lines, said;
};
KhalListing listWithKhal(const QString& file, const QString& folder, const QString& zoneId,
                         const QString& from, const QString& to);

}  // namespace testing_support
