// The one reader of iCalendar text that comes from elsewhere (a file imported, a subscribed
// calendar, an event fetched from a calendar server): it bounds the text by its lines before
// libical sees any of it, and hands libical one component at a time.
//
// libical parses a whole text into a tree and frees it recursively, keeps a line whole in
// memory and copies each property's value: handed a hostile text whole, it can be made to
// crash (components nested hundreds of thousands deep) or to hold gigabytes. Here the text is
// first split into its components by their BEGIN and END lines; a component with a line over
// kMaxLineBytes, more than kMaxComponentBytes or nested deeper than kMaxNestingDepth is kept
// only with the reason it is refused, and libical parses only the others, each alone.
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "interop/ical.h"

namespace interop {

// How deep components may nest: VCALENDAR, VEVENT or VTIMEZONE, VALARM or STANDARD/DAYLIGHT,
// and a few levels more for what other clients put inside those.
constexpr int kMaxNestingDepth = 8;

// The rows of one event together hold at most this many characters of remarks: a long
// DESCRIPTION on a daily event is cut on each day (ending in kCutRemarksMark) rather than
// copied whole into hundreds of rows.
constexpr qsizetype kMaxEventRemarks = qsizetype{1} << 20;
inline const QString kCutRemarksMark = QStringLiteral("…（省略）");

// One component at the level of its calendar, found by its lines.
struct TextComponent {
    enum Kind { Event, Zone, Other } kind = Other;
    int calendar = -1;             // the VCALENDAR it stands in, by order in the file; -1: none
    qsizetype begin = 0, end = 0;  // its bytes, from its BEGIN line to the end of its END line
    QByteArray uid, summary;       // as written, unfolded
    bool isOverride = false;
    bool rule = false;              // with an RRULE or RDATE
    const char* refusal = nullptr;  // why it is not read (Japanese), null when it can be
};

struct SplitText {
    std::vector<TextComponent> components;
    // The lines of the first VCALENDAR's own properties, unfolded (VERSION, PRODID, X-WR-…),
    // kept only when asked for.
    std::vector<QByteArray> calendarLines;
};

// Splits `bytes` into the components of its calendars (or, for a text of bare components, of
// none). Raises Error, with the reason, for a text that is no iCalendar: empty, binary, not
// UTF-8 once its folded lines are joined, not starting as a calendar or an event, cut short,
// with a line over kMaxLineBytes outside any component, or calendars nested deeper than
// kMaxNestingDepth. A component over a bound is kept with its refusal.
SplitText splitText(const QByteArray& bytes, bool keepCalendarLines = false);

// The name of a component for the user: its SUMMARY, else its UID, at most 30 characters.
QString componentName(const TextComponent& c);
// "「name」reason", as every skipped event is named.
QString refusalText(const QString& name, const QString& reason);

// An event with its overrides (components by index), read as one.
struct EventText {
    std::size_t event;
    std::vector<std::size_t> overrides;
};
// The events in the order they are read: masters in file order, then the overrides whose
// master is not in their calendar, each standing alone.
std::vector<EventText> eventsOf(const std::vector<TextComponent>& components);

// The VEVENT of a component as libical reads it alone; null when it cannot be read. Never
// called for a component with a refusal.
Component parseEvent(const QByteArray& bytes, const TextComponent& c);
// A VCALENDAR holding the VTIMEZONEs of calendar `calendar` that can be read.
Component zonesOf(const QByteArray& bytes, const std::vector<TextComponent>& components,
                  int calendar);

// The events of one text read through the bounds above and expanded up to `lastDay`, each
// drawing on `*steps` (a file's or a run's budget) and on what is left of `cap`: the rows of
// each event, or for an event that cannot be read or is over a bound, its refusalText in
// `reasons`. Raises Error as splitText does, and CapError when the rows would pass `cap`.
struct ReadEvents {
    int events = 0;                                         // VEVENTs found, read or not
    std::vector<std::vector<EventOccurrence>> occurrences;  // one entry per event read
    std::vector<QByteArray> uids;                           // ... and its UID
    QStringList reasons;
};
ReadEvents readEvents(const QByteArray& bytes, const LocalZone& zone, QDate lastDay, int cap,
                      qint64* steps);

// A whole calendar object (a server's resource) parsed through the bounds above: a VCALENDAR
// with its own properties and each of its components, or an event alone put into one. Null,
// with the reason in `why` ("「name」reason" for a component over a bound), when it cannot be
// read.
Component readCalendarObject(const QByteArray& bytes, QString* why = nullptr);

// Cuts the remarks of the rows of one event so that together they hold at most
// kMaxEventRemarks characters, each cut row ending in kCutRemarksMark. Leaves an event whose
// remarks fit as it was.
void boundRemarks(std::vector<EventOccurrence>& occurrences);
// Whether `remarks` is `full` as boundRemarks cut it.
bool isCutFrom(const QString& remarks, const QString& full);

}  // namespace interop
