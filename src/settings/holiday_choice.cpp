// Rebuilding the calendar by a new choice of holidays, and setting the choice back when that
// fails.
#include "settings/holiday_choice.h"

#include "platform/textfile.h"
#include "settings/settings.h"

namespace settings {

bool followHolidayChoice(Session& session, platform::Platform& p, store::HolidayRules before,
                         const QString& previousChoice) {
    if (holidayRulesOf(session.settings) == before) return true;
    const QDate today = p.clock.today();
    try {
        store::rebuildFrom(*session.db, today.year(), today.month(),
                           holidayRulesOf(session.settings));
        return true;
    } catch (const store::Error&) {
        // No key meant the law; the key is there now, so it says so.
        const QString value = previousChoice.isEmpty() ? QStringLiteral("1") : previousChoice;
        session.settings.holidaysByLaw = value;
        try {
            rewriteSettingsFile(p.programFolder, {{QStringLiteral("[hol]"),
                                                   [value](const QString&) { return value; }}});
        } catch (const platform::FileError&) {
            // The choice stays registered; the next start builds its new months by it.
        }
        return false;
    }
}

}  // namespace settings
