// The appointment value's own questions, and the time of day's texts.
#include "store/appointment.h"

#include <algorithm>

namespace store {

std::optional<TimeOfDay> TimeOfDay::parse(const QString& text) {
    if (text.size() != 4) return std::nullopt;
    int digit[4];
    for (int i = 0; i < 4; ++i) {
        const char16_t ch = text[i].unicode();
        if (ch < u'0' || ch > u'9') return std::nullopt;
        digit[i] = ch - u'0';
    }
    return TimeOfDay(digit[0] * 10 + digit[1], digit[2] * 10 + digit[3]);
}

QString TimeOfDay::text() const {
    // Digit by digit: an import writes two of these for each of its rows.
    if (hour_ >= 0 && hour_ < 100 && minute_ >= 0 && minute_ < 100) {
        const char16_t digits[4] = {char16_t(u'0' + hour_ / 10), char16_t(u'0' + hour_ % 10),
                                    char16_t(u'0' + minute_ / 10), char16_t(u'0' + minute_ % 10)};
        return QString(reinterpret_cast<const QChar*>(digits), 4);
    }
    return QStringLiteral("%1%2")
        .arg(hour_, 2, 10, QLatin1Char('0'))
        .arg(minute_, 2, 10, QLatin1Char('0'));
}

QString TimeOfDay::shown() const {
    return QStringLiteral("%1:%2")
        .arg(hour_, 2, 10, QLatin1Char('0'))
        .arg(minute_, 2, 10, QLatin1Char('0'));
}

QString shownTime(const std::optional<TimeOfDay>& t) {
    return t ? t->shown() : QString();
}

std::vector<qint64> Appointment::ids() const {
    std::vector<qint64> out;
    out.reserve(days.size());
    for (const AppointmentDay& d : days) out.push_back(d.id);
    return out;
}

namespace {

std::optional<int> minutesWithinDay(const std::optional<TimeOfDay>& t) {
    if (!t || !t->isWithinDay()) return std::nullopt;
    return t->minutes();
}

}  // namespace

std::optional<int> Appointment::startMinutes() const {
    return minutesWithinDay(days.front().start);
}

std::optional<int> Appointment::endMinutes() const {
    return minutesWithinDay(days.back().end);
}

bool Appointment::allDay() const {
    constexpr TimeOfDay kMidnight = TimeOfDay::fromMinutes(0);
    constexpr TimeOfDay kDayEnd = TimeOfDay::fromMinutes(1440);
    return std::all_of(days.begin(), days.end(), [&](const AppointmentDay& d) {
        return d.start == kMidnight && d.end == kDayEnd;
    });
}

}  // namespace store
