// Date arithmetic over the C++20 calendar types.
#include "common/date.h"

namespace common {

using namespace std::chrono;

// Turns year, month and day numbers into calendar dates, DateKey texts and weekday numbers, and
// reads keys back. Numbers out of range are carried by normalised, which the three-number dateKey
// goes through, whereas parseDateKey refuses a day that does not exist.
year_month_day normalised(int y, int m, int d) {
    // Carry the month into the year first, then count days from the first of that month.
    int m0 = m - 1;
    // Rounds down for negative months too: month 0 gives m0 = -1 and carry = -1, so m0 becomes 11,
    // December of the year before.
    int carry = m0 >= 0 ? m0 / 12 : -((-m0 + 11) / 12);
    m0 -= carry * 12;
    year_month_day first{year{y + carry}, month{static_cast<unsigned>(m0 + 1)},
                         std::chrono::day{1}};
    // Day 0 steps back one day: 0 March 2024 is 29 February.
    return year_month_day{sys_days{first} + days{d - 1}};
}

QString dateKey(const year_month_day& d) {
    const int y = static_cast<int>(d.year());
    const unsigned m = static_cast<unsigned>(d.month()), day = static_cast<unsigned>(d.day());
    // Eight digits written directly: a repetition or a page makes hundreds of keys, and the
    // formatting below costs several times the date arithmetic.
    if (y >= 0 && y <= 9999 && m <= 99 && day <= 99) {
        const char16_t digits[8] = {char16_t(u'0' + y / 1000),    char16_t(u'0' + y / 100 % 10),
                                    char16_t(u'0' + y / 10 % 10), char16_t(u'0' + y % 10),
                                    char16_t(u'0' + m / 10),      char16_t(u'0' + m % 10),
                                    char16_t(u'0' + day / 10),    char16_t(u'0' + day % 10)};
        return QString(reinterpret_cast<const QChar*>(digits), 8);
    }
    return QStringLiteral("%1%2%3")
        .arg(static_cast<int>(d.year()), 4, 10, QLatin1Char('0'))
        .arg(static_cast<unsigned>(d.month()), 2, 10, QLatin1Char('0'))
        .arg(static_cast<unsigned>(d.day()), 2, 10, QLatin1Char('0'));
}

QString dateKey(int y, int m, int d) {
    return dateKey(normalised(y, m, d));
}

int weekdayNumber(const year_month_day& d) {
    return static_cast<int>(weekday{sys_days{d}}.c_encoding()) + 1;
}

bool isDigits(const QString& text) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

std::optional<year_month_day> parseDateKey(const QString& key) {
    // The digit test keeps out signs and spaces, which the number conversions would accept.
    if (key.size() != 8 || !isDigits(key)) return std::nullopt;
    year_month_day d{year{key.left(4).toInt()}, month{key.mid(4, 2).toUInt()},
                     day{key.mid(6, 2).toUInt()}};
    if (!d.ok()) return std::nullopt;
    return d;
}

ViewDate toViewDate(const year_month_day& d) {
    return ViewDate{static_cast<std::int16_t>(static_cast<int>(d.year())),
                    static_cast<std::int16_t>(static_cast<unsigned>(d.month())),
                    static_cast<std::int16_t>(static_cast<unsigned>(d.day()))};
}

}  // namespace common
