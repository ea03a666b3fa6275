// The search over a real database: which rows, in which order, and the list's text.
#include "search/query.h"

#include <gtest/gtest.h>

#include "store/schedule.h"

#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using testing_support::addAppointment;
using testing_support::Env;
using testing_support::Row;

std::vector<qint64> ids(const search::Result& r) {
    std::vector<qint64> out;
    for (const auto& f : r.rows) out.push_back(f.firstId());
    return out;
}

class QueryTest : public ::testing::Test {
  protected:
    void SetUp() override { env.openDatabase(env.makeDatabase()); }
    store::Database& db() { return *env.m.db; }
    Env env;
};

TEST_F(QueryTest, LatestDayFirstThenByStart) {
    const qint64 a = addAppointment(db(), {"20230105", "0900", "1000", "歯医者", " ", "1"});
    const qint64 b = addAppointment(db(), {"20240110", "1400", "1500", "歯医者 定期", " ", "2"});
    const qint64 c = addAppointment(db(), {"20240110", "0930", "1000", "ｼｶ 歯医者", " ", "1"});
    addAppointment(db(), {"20240301", "0900", "1000", "眼科", " ", "1"});
    const qint64 d = addAppointment(db(), {"20220701", "1000", "1100", "健診", "歯医者も", "4"});

    const search::Result r = search::findAppointments(db(), QStringLiteral("歯医者"));
    EXPECT_EQ(ids(r), (std::vector<qint64>{c, b, a, d}));
    EXPECT_EQ(r.total, 4);
    // Remarks and colour are not read.
    EXPECT_EQ(r.rows.front(),
              store::appointmentOfRows(
                  {{c, {"20240110", "0930", "1000", QStringLiteral("ｼｶ 歯医者"), {}, {}}}}));
}

TEST_F(QueryTest, UserTextIsAValueNotSql) {
    addAppointment(db(), {"20240110", "0900", "1000", "O'Brien 様", " ", "1"});
    addAppointment(db(), {"20240111", "0900", "1000", "50% off", " ", "1"});
    EXPECT_EQ(search::findAppointments(db(), QStringLiteral("o'brien")).total, 1);
    EXPECT_EQ(search::findAppointments(db(), QStringLiteral("%")).total, 1);
    EXPECT_EQ(search::findAppointments(db(), QStringLiteral("' OR 1=1 --")).total, 0);
    EXPECT_EQ(search::findAppointments(db(), QStringLiteral("   ")).total, 0);
}

TEST_F(QueryTest, LimitKeepsTheCount) {
    for (int i = 1; i <= 5; ++i)
        addAppointment(db(),
                       {QStringLiteral("2024010%1").arg(i), "0900", "1000", "朝会", " ", "1"});
    const search::Result r = search::findAppointments(db(), QStringLiteral("朝会"), 2);
    EXPECT_EQ(r.total, 5);
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[0].first().date, std::chrono::year_month_day(std::chrono::year{2024} / 1 / 5));
}

TEST(ResultLineTest, DateWeekdayTimesTitle) {
    const struct {
        store::AppointmentRow row;
        const char* line;
    } cases[] = {
        {{"20240107", "0900", "1030", "A&B <会議>", " ", "1"},
         "2024/01/07(日) 09:00～10:30  A&B <会議>"},
        {{"20241231", "2300", "2400", "除夜", " ", "1"}, "2024/12/31(火) 23:00～24:00  除夜"},
        // Rows of other programs: no real day shows its digits, a time that is none nothing.
        {{"20240431", "2460", "9:00", "t", " ", "1"}, "20240431 24:60～  t"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(search::resultLine(store::appointmentOfRows({{1, c.row}})),
                  QString::fromUtf8(c.line))
            << c.line;
}

}  // namespace
