// Rebuilding the calendar by a new choice of holidays, and setting the choice back when that
// fails.
#include "settings/holiday_choice.h"

#include "settings/settings.h"
#include "store/guarded.h"

namespace settings {

bool followHolidayChoice(Session& session, platform::Platform& p, store::HolidayRules before,
                         const QString& previousChoice) {
    if (holidayRulesOf(session.settings) == before) return true;
    const QDate today = p.clock.today();
    const common::Status rebuilt = store::guarded([&] {
        store::rebuildFrom(*session.db, today.year(), today.month(),
                           holidayRulesOf(session.settings));
    });
    if (rebuilt.isOk()) return true;
    // No key meant the law; the key is there now, so it says so.
    const QString value = previousChoice.isEmpty() ? QStringLiteral("1") : previousChoice;
    session.settings.holidaysByLaw = value;
    // A param.ini that cannot be rewritten keeps the choice registered; the next start builds
    // its new months by it.
    (void)rewriteSettingsFile(
        p.programFolder, {{QStringLiteral("[hol]"), [value](const QString&) { return value; }}});
    return false;
}

}  // namespace settings
