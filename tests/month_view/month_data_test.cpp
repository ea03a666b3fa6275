// The month's appointments read from a real database: the days recorded as one appointment are
// one entry, other rows each their own, cut to the weeks shown, and the months the weeks need
// are built.
#include <gtest/gtest.h>

#include "common/date.h"
#include "month_view/month_data.h"
#include "settings/settings.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using namespace std::chrono;
using testing_support::Env;

TEST(MonthDataTest, AppointmentsOfTheWeeksAsTheyWereRecorded) {
    Env env;
    env.openDatabase(env.makeDatabase());
    store::Database& db = *env.m.db;
    // Over the first week's Sunday from before it: only its days from the 27th are read.
    testing_support::addAppointmentOverDays(db, {{"20261226", "0000", "2400", "帰省", " ", "3"},
                                                 {"20261227", "0000", "2400", "帰省", " ", "3"},
                                                 {"20261228", "0000", "1200", "帰省", " ", "3"}});
    // Two rows alike on following days, not recorded as one: two appointments.
    testing_support::addAppointment(db, {"20270111", "0000", "2400", "休み", " ", "1"});
    testing_support::addAppointment(db, {"20270112", "0000", "2400", "休み", " ", "1"});
    const qint64 late =
        testing_support::addAppointment(db, {"20270206", "0930", "1000", "朝", " ", "7"});
    testing_support::addAppointment(db, {"20270207", "0900", "1000", "外", " ", "1"});

    const settings::Settings s = settings::defaultSettings(env.folder());
    const common::Result<std::vector<month_view::Entry>> read =
        month_view::readMonth(s, db, 2027, 1, false);
    ASSERT_TRUE(read.isOk());
    const std::vector<month_view::Entry>& entries = *read;
    QStringList seen;
    for (const month_view::Entry& e : entries)
        seen << QStringLiteral("%1-%2 %3 %4 c%5%6")
                    .arg(common::dateKey(e.first), common::dateKey(e.last))
                    .arg(e.startMinutes)
                    .arg(e.title)
                    .arg(e.color)
                    .arg(e.allDay ? QStringLiteral(" all day") : QString());
    EXPECT_EQ(seen,
              QStringList({"20261227-20261228 0 帰省 c3", "20270111-20270111 0 休み c1 all day",
                           "20270112-20270112 0 休み c1 all day", "20270206-20270206 570 朝 c0"}));
    EXPECT_EQ(entries.back().id, late);
    // The three months of the weeks from 27 December to 6 February are in the calendar.
    EXPECT_EQ(db.openRecordset(QStringLiteral("SELECT COUNT(*) FROM 日付 WHERE 日付 BETWEEN "
                                              "'20261201' AND '20270228' ;"))
                  .firstText(),
              QStringLiteral("90"));
}

TEST(MonthDataTest, MondayFirstOnlyForTheStoredOne) {
    settings::Settings s;
    for (const auto& [stored, monday] :
         {std::pair{"1", true}, {"0", false}, {"", false}, {"2", false}}) {
        s.weekStart = QString::fromLatin1(stored);
        EXPECT_EQ(month_view::mondayFirst(s), monday) << stored;
    }
}

}  // namespace
