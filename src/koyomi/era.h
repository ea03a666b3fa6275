// The Japanese era (元号) year of a day, as calendars print it: plain functions of a date.
#pragma once

#include <QString>
#include <chrono>

namespace koyomi {

// "令和9年", "令和元年", "平成31年", ...: the era in force on `date` (an era begins on the
// day its first day was set: 大正 1912-07-30, 昭和 1926-12-25, 平成 1989-01-08, 令和
// 2019-05-01) and its year, the first written 元年. The empty text before 1873-01-01, when
// Japan's calendar was not yet the Gregorian one.
QString eraYearText(const std::chrono::year_month_day& date);

}  // namespace koyomi
