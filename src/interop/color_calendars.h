// Synchronising a book whose colours are bound to several calendars of one server: which
// calendars a run visits, in which order, and what each may take as its own.
#pragma once

#include <QSet>
#include <QString>
#include <array>
#include <vector>

#include "interop/caldav_sync.h"
#include "store/database.h"

namespace interop::caldav {

// The colours of one calendar in a run by colours.
struct CalendarColors {
    bool isDefault = false;  // the account's own collection, which also takes unknown colours
    QSet<QString> own;       // colours whose appointments go to this calendar
    QSet<QString> local;     // colours kept on this machine only
    // The colour given to an event brought in whose own colour does not go here; empty: the
    // event keeps its colour.
    QString pulledColor;
};

// Where an appointment of colour `flag` goes, seen from the calendar of `c`.
enum class Place { Here, Elsewhere, Local };
Place placeOf(const CalendarColors& c, const QString& flag);

// The colours' bindings of param.ini (index 1 to 4: empty for the account's collection, "none"
// for this machine only, else a calendar's address).
std::vector<ColorBinding> colorBindings(const std::array<QString, 5>& colors);

// Whether the run goes by colours: the account binds colours, or the book was once
// synchronised so (its events of other calendars must then come back). Raises store::Error.
bool byColors(store::Database& db, const Account& account);

// One run by colours: the account's collection first, then each bound calendar. Never raises.
Result synchroniseByColors(store::Database& db, const Account& account, const Options& options);

// One calendar of such a run (caldav_sync.cpp). Never raises.
Result synchroniseCalendar(store::Database& db, const Account& account, const Options& options,
                           const CalendarColors& colors);

}  // namespace interop::caldav
