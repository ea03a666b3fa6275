// The months of the lunisolar calendar, one winter solstice to the next at a time, from the
// JST days of the new moons and of the principal solar terms.
#include "koyomi/lunisolar.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "koyomi/astronomy.h"

namespace koyomi {

namespace {

using namespace std::chrono;

constexpr double kUnixEpochJulianDay = 2440587.5;
constexpr double kJstOffsetDays = 9.0 / 24.0;

// The day in Japan Standard Time on which `instant` falls.
sys_days jstDay(JulianDayUt instant) {
    return sys_days{
        days{static_cast<int>(std::floor(instant - kUnixEpochJulianDay + kJstOffsetDays))}};
}

JulianDayUt noonUt(sys_days day) {
    return kUnixEpochJulianDay + day.time_since_epoch().count() + 0.5;
}

struct Month {
    sys_days start;
    int number = 0;
    bool leap = false;
};

// The months from the one that holds the winter solstice of `year` up to the one that holds
// the next, with the first day of the month after as the last entry's start.
struct SolsticeYear {
    std::vector<Month> months;  // 12 or 13, then the next solstice's month with number 0
};

JulianDayUt winterSolstice(int year) {
    return solarLongitudeTime(270.0, noonUt(sys_days{std::chrono::year{year} / December / 21}));
}

// The lunation whose month holds the JST day of `instant`.
int lunationOfDay(JulianDayUt instant) {
    int k = lunationAt(instant);
    // A new moon later on the same JST day still begins that day's month.
    if (jstDay(newMoon(k + 1)) <= jstDay(instant)) ++k;
    return k;
}

SolsticeYear buildSolsticeYear(int year) {
    const JulianDayUt solstice = winterSolstice(year);
    const JulianDayUt nextSolstice = winterSolstice(year + 1);
    const int first = lunationOfDay(solstice);
    const int last = lunationOfDay(nextSolstice);

    // The principal terms from this solstice to the next: longitudes 270, 300, ... 240, 270.
    std::array<sys_days, 13> termDays;
    termDays[0] = jstDay(solstice);
    termDays[12] = jstDay(nextSolstice);
    for (int j = 1; j < 12; ++j) {
        const double longitude = std::fmod(270.0 + 30.0 * j, 360.0);
        termDays[j] = jstDay(solarLongitudeTime(longitude, solstice + j * 30.436875));
    }

    SolsticeYear result;
    for (int k = first; k <= last; ++k) result.months.push_back({jstDay(newMoon(k)), 0, false});
    const int count = last - first;
    int leapIndex = -1;
    if (count == 13) {
        for (int i = 0; i < count && leapIndex < 0; ++i) {
            bool holdsTerm = false;
            for (const sys_days term : termDays)
                holdsTerm = holdsTerm ||
                            (result.months[i].start <= term && term < result.months[i + 1].start);
            if (!holdsTerm) leapIndex = i;
        }
    }
    int number = 11;
    for (int i = 0; i < count; ++i) {
        if (i == leapIndex) {
            result.months[i].leap = true;
        } else if (i > 0) {
            number = number % 12 + 1;
        }
        result.months[i].number = number;
    }
    return result;
}

// Each solstice year is computed once: a page asks for ninety days of the same few.
const SolsticeYear& solsticeYear(int year) {
    static std::mutex mutex;
    static std::map<int, SolsticeYear> cache;
    const std::lock_guard lock(mutex);
    auto it = cache.find(year);
    if (it == cache.end()) it = cache.emplace(year, buildSolsticeYear(year)).first;
    return it->second;
}

}  // namespace

std::optional<LunarDate> lunarDate(const year_month_day& date) {
    if (!date.ok() || date < kFirstDay || date > kLastDay) return std::nullopt;
    const sys_days day{date};
    const int gregorianYear = static_cast<int>(date.year());
    const SolsticeYear* table = &solsticeYear(gregorianYear);
    if (day < table->months.front().start) table = &solsticeYear(gregorianYear - 1);
    const std::vector<Month>& months = table->months;
    for (std::size_t i = 0; i + 1 < months.size(); ++i) {
        if (day >= months[i + 1].start) continue;
        LunarDate result;
        result.month = months[i].number;
        result.leap = months[i].leap;
        result.day = static_cast<int>((day - months[i].start).count()) + 1;
        // A month numbered above the Gregorian month began in the lunar year before.
        result.year =
            gregorianYear -
            (result.month > static_cast<int>(static_cast<unsigned>(date.month())) ? 1 : 0);
        return result;
    }
    // Solstice years follow one another without a gap, so every day lies in one.
    assert(false);
    return std::nullopt;
}

std::optional<Rokuyo> rokuyo(const year_month_day& date) {
    const auto lunar = lunarDate(date);
    if (!lunar) return std::nullopt;
    return static_cast<Rokuyo>((lunar->month + lunar->day) % 6);
}

QString rokuyoOfDateKey(const QString& dateKey) {
    if (dateKey.size() != 8 ||
        !std::all_of(dateKey.begin(), dateKey.end(), [](QChar c) { return c.isDigit(); }))
        return {};
    const year_month_day date{year{dateKey.left(4).toInt()}, month{dateKey.mid(4, 2).toUInt()},
                              day{dateKey.mid(6, 2).toUInt()}};
    const auto value = rokuyo(date);
    return value ? rokuyoName(*value) : QString();
}

QString rokuyoName(Rokuyo value) {
    switch (value) {
        case Rokuyo::Taian:
            return QStringLiteral("大安");
        case Rokuyo::Shakku:
            return QStringLiteral("赤口");
        case Rokuyo::Sensho:
            return QStringLiteral("先勝");
        case Rokuyo::Tomobiki:
            return QStringLiteral("友引");
        case Rokuyo::Senbu:
            return QStringLiteral("先負");
        case Rokuyo::Butsumetsu:
            return QStringLiteral("仏滅");
    }
    return {};
}

}  // namespace koyomi
