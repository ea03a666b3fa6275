// The calendar after a change of the holidays it is built by: its months from the current one
// to the last one prepared are built again by the new choice.
#pragma once

#include <QString>

#include "platform/platform.h"
#include "settings/session.h"
#include "store/calendar.h"

namespace settings {

// When the holiday rules of session.settings differ from `before` (the rules the calendar was built
// by), rebuilds 日付 from today's month on by them. True when the calendar follows the choice
// (also when nothing changed). When the rebuild fails the calendar stays as it was, and so
// does the choice: session.settings and param.ini's "[hol]" get `previousChoice` back (the law,
// "1", when it was empty), so that the stored choice still says how the calendar was built and
// registering again retries; false then, for the caller to tell. A param.ini that cannot be
// rewritten is left as it is. Raises nothing.
bool followHolidayChoice(Session& session, platform::Platform& p, store::HolidayRules before,
                         const QString& previousChoice);

}  // namespace settings
