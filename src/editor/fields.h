// The editor's rules that do not need a window: which repetition fields a choice of kind
// offers, what the start day's kind of day holds back, and how an appointment or a day heading
// becomes the entries the window shows.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "editor/registration.h"
#include "store/appointment.h"
#include "store/lookups.h"

namespace editor {

// The start day's kind of day, read once when the window loads.
struct DayFlags {
    bool sunflag = false;  // a Sunday
    bool satflag = false;  // a Saturday
    bool holflag = false;  // a holiday other than a Sunday
};
// A day the calendar lacks holds nothing back.
DayFlags dayFlags(const std::optional<store::CalendarDay>& day);

// One row of the table of repetition kinds (repetitionOptions index 0 to 4).
struct RepetitionKind {
    int largestCount;        // countBox holds "1" to this; 0: emptied and disabled
    bool offersHolidays;     // skipHolidaysCheck may be offered; otherwise disabled and cleared
    bool offersWeekendDays;  // skipWeekendChecks(0) and (1) may be offered; otherwise disabled and
                             // cleared
};
inline constexpr RepetitionKind kRepetitionKinds[5] = {
    {300, true, true},  // 毎日
    {25, true, true},   // 日毎
    {50, true, false},  // 毎週: the same weekday every time, no day to skip
    {12, true, true},   // 毎月
    {0, false, false},  // なし
};

// What choosing a kind does to one skip box.
enum class BoxChange {
    Enable,           // offered; its check stays as it was
    Keep,             // the start day is of this kind: left as it is
    DisableAndClear,  // not offered for this kind
};
struct RepetitionChange {
    int largestCount;  // as in kRepetitionKinds
    BoxChange holidays, saturdays, sundays;
    friend bool operator==(const RepetitionChange&, const RepetitionChange&) = default;
};
// The change for repetitionOptions(`kind`); a box is offered only for a kind of day other than the
// start day's own.
RepetitionChange repetitionChange(int kind, DayFlags flags);

// Whether the repetition fields are offered for these date lists: only while the appointment
// stays on one day. Nothing while a list has no selection (the fields keep their state).
std::optional<bool> repetitionOffered(const Entries& e);

// The items of a minute list: "00" to "55" in steps of 5, and the stored minute of the row shown
// when it is another one ("13" of an imported 09:13), in order, so that the row can be shown and
// saved with its own time. `stored` that is no minute ("", "75", "5") adds nothing.
QStringList minuteItems(const QString& stored);

// A day heading (mode "Insert"): the DateKey as start and end date, nothing else chosen.
Entries dayEntries(const QString& dateKey);
// One appointment over its days (mode "Update"): the first day's date and start as the start,
// the last day's date and end as the end, its title, remarks and colour (0, a colour no writer
// of ours makes, shows the fourth). A time that is none leaves its hour and minute empty.
Entries shownEntries(const store::Appointment& a);

}  // namespace editor
