// The Japanese lunisolar calendar (旧暦) of a day and its 六曜: plain functions of a date,
// computed in Japan Standard Time whatever the machine's time zone.
#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace koyomi {

// The first and the last day this calendar answers for.
inline constexpr std::chrono::year_month_day kFirstDay{std::chrono::year{1900},
                                                       std::chrono::January, std::chrono::day{1}};
inline constexpr std::chrono::year_month_day kLastDay{std::chrono::year{2100},
                                                      std::chrono::December, std::chrono::day{31}};

struct LunarDate {
    int year = 0;   // the Gregorian year in which the lunar year's first month began
    int month = 0;  // 1 to 12; a leap month has the number of the month before it
    int day = 0;    // 1 to 30
    bool leap = false;
    friend bool operator==(const LunarDate&, const LunarDate&) = default;
};

// The lunar date of `date`. A month begins on the day (in JST) of a new moon; the month that
// holds the winter solstice is the eleventh; from one such month to the next, twelve months
// are numbered in turn, and when there are thirteen the first that holds no principal solar
// term (中気) is the leap month of the one before. Wherever the Tenpō calendar's own rule
// (the months holding 春分, 夏至, 秋分 and 冬至 are 2, 5, 8 and 11; only a month without 中気
// is leap) decides, the two agree; in 2033-2034, where it cannot be kept, this gives the
// calendar that is published (閏11月 from 2033-12-22). Nothing for a day outside kFirstDay
// to kLastDay.
std::optional<LunarDate> lunarDate(const std::chrono::year_month_day& date);

// 六曜 in the order of (month + day) mod 6.
enum class Rokuyo { Taian, Shakku, Sensho, Tomobiki, Senbu, Butsumetsu };

// The 六曜 of `date`, from its lunar month and day; nothing outside kFirstDay to kLastDay.
std::optional<Rokuyo> rokuyo(const std::chrono::year_month_day& date);

// "大安", "赤口", "先勝", "友引", "先負" or "仏滅".
QString rokuyoName(Rokuyo value);

// The 六曜 of the day a DateKey (yyyymmdd) names, by name; the empty text for a key that names
// no day of kFirstDay to kLastDay.
QString rokuyoOfDateKey(const QString& dateKey);

}  // namespace koyomi
