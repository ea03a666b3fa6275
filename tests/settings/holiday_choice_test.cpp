// The calendar after a change of the holidays: an unchanged choice touches nothing, and a
// rebuild that fails leaves the calendar as it was and sets the choice back, in memory and in
// param.ini.
#include <gtest/gtest.h>

#include "settings/holiday_choice.h"
#include "settings/settings.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using testing_support::Env;

QStringList calendar(store::Database& db) {
    QStringList out;
    for (const store::Row& row :
         db.openRecordset(QStringLiteral("SELECT ID,日付,色 FROM 日付 ORDER BY ID ;")))
        out << row.text(0) + u' ' + row.text(1) + u' ' + row.text(2);
    return out;
}

TEST(HolidayChoiceTest, AFailedRebuildSetsTheChoiceBackAndAnUnchangedOneTouchesNothing) {
    const struct {
        const char* name;
        QString previous;  // "[hol]" before registering; empty: no key
        QString chosen;
        bool followed;
        QString after;  // "[hol]" in memory and in param.ini afterwards
    } cases[] = {
        {"unchanged", QStringLiteral("0"), QStringLiteral("0"), true, QStringLiteral("0")},
        {"to the law, refused", QStringLiteral("0"), QStringLiteral("1"), false,
         QStringLiteral("0")},
        {"from no key to the table, refused", QString(), QStringLiteral("0"), false,
         QStringLiteral("1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Env env;
        env.openDatabase(env.makeDatabase());
        env.clock.date = QDate(2026, 5, 10);
        const store::HolidayRules before = c.previous == QLatin1String("0")
                                               ? store::HolidayRules::Table
                                               : store::HolidayRules::Law;
        store::buildMonths(*env.m.db, 2026, 1, 14, before);
        // Every rebuild is refused, so that only one that was tried leaves a mark.
        env.m.db->execute(
            QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON 日付 WHEN NEW.日付 = '20261215' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
        env.writeIni({QStringLiteral("[hol]"), c.chosen});
        env.m.settings.holidaysByLaw = c.chosen;
        const QStringList calendarBefore = calendar(*env.m.db);

        EXPECT_EQ(settings::followHolidayChoice(env.m, env.platform, before, c.previous),
                  c.followed);
        EXPECT_EQ(calendar(*env.m.db), calendarBefore);
        EXPECT_EQ(env.m.settings.holidaysByLaw, c.after);
        EXPECT_EQ(env.read(QStringLiteral("param.ini")),
                  testing_support::crlf({QStringLiteral("[hol]"), c.after}));
    }
}

}  // namespace
