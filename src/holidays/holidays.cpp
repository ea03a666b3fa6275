// The holiday rules: the named holidays of each period of the law, then 振替休日 and
// 国民の休日, which are derived from the named ones.
#include "holidays/holidays.h"

namespace holidays {

using namespace std::chrono;

namespace {

constexpr year_month_day kActInForce{year{1948}, July, day{20}};
// 振替休日 for a holiday on a Sunday, from the amendment of 1973.
constexpr year_month_day kSubstituteInForce{year{1973}, April, day{12}};
// 国民の休日 for a day between two holidays, from the amendment of 1985.
constexpr year_month_day kBetweenInForce{year{1985}, December, day{27}};
// From 2007 a substitute moves on past further holidays, and 4 May is みどりの日.
constexpr year kYear2007{2007};

// floor(base + 0.242194 (y - 1980) - int((y - leapBase) / 4)), in millionths so that no
// rounding of binary fractions can move a day. The inner division truncates towards zero, as
// the formula is written: before 1980 that makes the day step back in the leap years.
int equinoxDay(int y, long base1900, long base1980, long base2100) {
    const long base = y < 1980 ? base1900 : y < 2100 ? base1980 : base2100;
    const long leapBase = y < 1980 ? 1983 : 1980;
    const long v = base + 242194L * (y - 1980) - 1000000L * ((y - leapBase) / 4);
    return static_cast<int>(v / 1000000);
}

unsigned nthMonday(int y, unsigned m, unsigned n) {
    const year_month_day d{year_month_weekday{year{y}, month{m}, weekday_indexed{Monday, n}}};
    return static_cast<unsigned>(d.day());
}

// The holidays the Act names (国民の祝日) and the one-off days of the special laws, which
// count as such for the two derived rules.
QString namedHoliday(const year_month_day& date) {
    if (sys_days{date} < sys_days{kActInForce}) return {};
    const int y = static_cast<int>(date.year());
    const unsigned m = static_cast<unsigned>(date.month());
    const unsigned d = static_cast<unsigned>(date.day());
    switch (m) {
        case 1:
            if (d == 1) return QStringLiteral("元日");
            if (d == (y < 2000 ? 15 : nthMonday(y, 1, 2))) return QStringLiteral("成人の日");
            break;
        case 2:
            if (d == 11 && y >= 1967) return QStringLiteral("建国記念の日");
            if (d == 23 && y >= 2020) return QStringLiteral("天皇誕生日");
            if (y == 1989 && d == 24) return QStringLiteral("昭和天皇の大喪の礼");
            break;
        case 3:
            if (static_cast<int>(d) == vernalEquinoxDay(y)) return QStringLiteral("春分の日");
            break;
        case 4:
            if (d == 29)
                return y < 1989   ? QStringLiteral("天皇誕生日")
                       : y < 2007 ? QStringLiteral("みどりの日")
                                  : QStringLiteral("昭和の日");
            if (y == 1959 && d == 10) return QStringLiteral("皇太子明仁親王の結婚の儀");
            break;
        case 5:
            if (d == 3) return QStringLiteral("憲法記念日");
            if (d == 4 && y >= 2007) return QStringLiteral("みどりの日");
            if (d == 5) return QStringLiteral("こどもの日");
            if (y == 2019 && d == 1) return QStringLiteral("天皇の即位の日");
            break;
        case 6:
            if (y == 1993 && d == 9) return QStringLiteral("皇太子徳仁親王の結婚の儀");
            break;
        case 7:
            // The Olympic Games of 2020, held in 2021, moved three holidays in each year.
            if (y == 2020) {
                if (d == 23) return QStringLiteral("海の日");
                if (d == 24) return QStringLiteral("スポーツの日");
            } else if (y == 2021) {
                if (d == 22) return QStringLiteral("海の日");
                if (d == 23) return QStringLiteral("スポーツの日");
            } else if (y >= 1996 && d == (y < 2003 ? 20 : nthMonday(y, 7, 3))) {
                return QStringLiteral("海の日");
            }
            break;
        case 8:
            if (y >= 2016 && d == (y == 2020 ? 10 : y == 2021 ? 8 : 11))
                return QStringLiteral("山の日");
            break;
        case 9:
            if (y >= 1966 && d == (y < 2003 ? 15 : nthMonday(y, 9, 3)))
                return QStringLiteral("敬老の日");
            if (static_cast<int>(d) == autumnalEquinoxDay(y)) return QStringLiteral("秋分の日");
            break;
        case 10:
            if (y >= 1966 && y != 2020 && y != 2021 && d == (y < 2000 ? 10 : nthMonday(y, 10, 2)))
                return y < 2020 ? QStringLiteral("体育の日") : QStringLiteral("スポーツの日");
            if (y == 2019 && d == 22) return QStringLiteral("即位礼正殿の儀の行われる日");
            break;
        case 11:
            if (d == 3) return QStringLiteral("文化の日");
            if (d == 23) return QStringLiteral("勤労感謝の日");
            if (y == 1990 && d == 12) return QStringLiteral("即位礼正殿の儀");
            break;
        case 12:
            if (d == 23 && y >= 1989 && y <= 2018) return QStringLiteral("天皇誕生日");
            break;
    }
    return {};
}

bool isNamed(sys_days d) {
    return !namedHoliday(year_month_day{d}).isEmpty();
}

bool isSubstitute(sys_days d) {
    if (d < sys_days{kSubstituteInForce}) return false;
    if (year_month_day{d}.year() < kYear2007) return weekday{d} == Monday && isNamed(d - days{1});
    // The first day after a Sunday holiday that is no holiday itself.
    for (sys_days k = d - days{1}; isNamed(k); k -= days{1})
        if (weekday{k} == Sunday) return true;
    return false;
}

bool isBetweenHolidays(sys_days d) {
    return d >= sys_days{kBetweenInForce} && weekday{d} != Sunday && isNamed(d - days{1}) &&
           isNamed(d + days{1});
}

}  // namespace

int vernalEquinoxDay(int year) {
    return equinoxDay(year, 20835700, 20843100, 21851000);
}

int autumnalEquinoxDay(int year) {
    return equinoxDay(year, 23258800, 23248800, 24248800);
}

QString holidayName(const year_month_day& date) {
    QString name = namedHoliday(date);
    if (!name.isEmpty()) return name;
    const sys_days d{date};
    if (isSubstitute(d)) return QStringLiteral("振替休日");
    if (isBetweenHolidays(d)) return QStringLiteral("国民の休日");
    return {};
}

bool isHoliday(const year_month_day& date) {
    return !holidayName(date).isEmpty();
}

}  // namespace holidays
