// The eras since the Gregorian calendar came into use, each from its first day.
#include "koyomi/era.h"

namespace koyomi {

using namespace std::chrono;

QString eraYearText(const year_month_day& date) {
    struct Era {
        year_month_day first;
        const char* name;
    };
    // Newest first; 明治 counts its years from 1868, before the change of calendar.
    static constexpr Era kEras[] = {
        {2019y / May / 1, "令和"},   {1989y / January / 8, "平成"}, {1926y / December / 25, "昭和"},
        {1912y / July / 30, "大正"}, {1868y / January / 1, "明治"},
    };
    if (!date.ok() || date < 1873y / January / 1) return {};
    for (const Era& era : kEras) {
        if (date < era.first) continue;
        const int number = static_cast<int>(date.year()) - static_cast<int>(era.first.year()) + 1;
        const QString yearText = number == 1 ? QStringLiteral("元") : QString::number(number);
        return QString::fromUtf8(era.name) + yearText + QStringLiteral("年");
    }
    return {};
}

}  // namespace koyomi
