// Japanese public holidays as the Act on National Holidays sets them, with every amendment
// and the special laws, each from the day it took effect: plain functions of a date.
#pragma once

#include <QString>
#include <chrono>

namespace holidays {

// The name of the holiday on `date` ("元日", "振替休日", "国民の休日", ...), or the empty
// text for a day that is none. Days before the Act (20 July 1948) are never holidays.
QString holidayName(const std::chrono::year_month_day& date);

bool isHoliday(const std::chrono::year_month_day& date);

// The day of March (vernal) and of September (autumnal) on which the equinox falls in
// Japan, by the standard formula that the yearly announcements agree with from 1900 to
// 2099 (and its continuation to 2150); years outside that range get the nearest formula,
// an estimate.
int vernalEquinoxDay(int year);
int autumnalEquinoxDay(int year);

}  // namespace holidays
