// What a point of the painted month hits: the day, the appointment's line or bar with its whole
// text, the holiday's name on the day's first line, nothing outside the grid.
#include <gtest/gtest.h>

#include <QFont>

#include "month_view/month_painter.h"
#include "settings/settings.h"
#include "support/testutil.h"

namespace {

using namespace std::chrono;

TEST(MonthPainterTest, WhatStandsAtAPoint) {
    month_view::MonthContent content;
    content.year = 2027;
    content.month = 1;
    const year_month_day wednesday = year{2027} / January / 6;
    content.entries = {
        {7, wednesday, wednesday, 540, QStringLiteral("とても長い打合せの題名"), 1, false},
        {8, year{2027} / January / 13, year{2027} / January / 15, 0, QStringLiteral("出張"), 2,
         true},
    };
    const month_view::Style style =
        month_view::styleOf(settings::defaultSettings(QString()), QFont(QStringLiteral("Sans"), 9));
    const month_view::Arrangement a = month_view::arrange(QRectF(10, 20, 700, 600), content, style);
    ASSERT_GE(a.layout.weeks, 5);
    ASSERT_GT(a.lineHeight, 0);
    // Week 1 is 3 to 9 January, week 2 from the 10th; Wednesday is column 3, Monday column 1.
    const QPointF line = a.lane(1, 3, 3, 0).center();
    const QPointF bar = a.lane(2, 4, 4, 0).center();
    const QPointF holiday = a.cell(2, 1).topLeft() + QPointF(40, a.lineHeight / 2);
    const QPointF blank = a.cell(1, 5).center();
    const struct {
        const char* name;
        QPointF point;
        std::optional<qint64> id;  // none: nothing hit
        unsigned day;
        const char* text;
    } rows[] = {
        {"TheLineOfAnAppointment", line, 7, 6, "09:00 とても長い打合せの題名"},
        {"ABarOnAnyOfItsDays", bar, 8, 14, "出張"},
        {"TheHolidayOnItsDaysFirstLine", holiday, 0, 11, "成人の日"},
        {"TheGroundOfADay", blank, 0, 8, ""},
        {"TheTitleAboveTheGrid", QPointF(20, 25), std::nullopt, 0, ""},
        {"RightOfTheGrid", QPointF(a.cell(1, 6).right() + 5, line.y()), std::nullopt, 0, ""},
    };
    for (const auto& r : rows) {
        const std::optional<month_view::Hit> hit = month_view::hitAt(a, r.point);
        ASSERT_EQ(hit.has_value(), r.id.has_value()) << r.name;
        if (hit) {
            EXPECT_EQ(hit->id, *r.id) << r.name;
            EXPECT_EQ(hit->date, year{2027} / January / day{r.day}) << r.name;
        }
        EXPECT_EQ(month_view::textAt(a, r.point), QString::fromUtf8(r.text)) << r.name;
    }
}

}  // namespace
