#include "editor/fields.h"

namespace editor {

DayFlags dayFlags(const std::optional<store::CalendarDay>& day) {
    if (!day) return {};
    const bool sunday = day->weekday == QLatin1String("1");
    return {sunday, day->weekday == QLatin1String("7"),
            day->color == QLatin1String("Red") && !sunday};
}

RepetitionChange repetitionChange(int kind, DayFlags flags) {
    const RepetitionKind& k = kRepetitionKinds[kind < 0 || kind > 4 ? 4 : kind];
    auto box = [](bool offered, bool startDayIsOfThisKind) {
        if (!offered) return BoxChange::DisableAndClear;
        return startDayIsOfThisKind ? BoxChange::Keep : BoxChange::Enable;
    };
    return {k.largestCount, box(k.offersHolidays, flags.holflag),
            box(k.offersWeekendDays, flags.satflag), box(k.offersWeekendDays, flags.sunflag)};
}

std::optional<bool> repetitionOffered(const Entries& e) {
    const QString s = e.startYear + e.startMonth + e.startDay;
    const QString f = e.endYear + e.endMonth + e.endDay;
    if (s.size() != 8 || f.size() != 8) return std::nullopt;
    return !(s.toLongLong() < f.toLongLong());
}

QStringList minuteItems(const QString& stored) {
    QStringList items;
    for (int m = 0; m < 60; m += 5) items << QStringLiteral("%1").arg(m, 2, 10, QLatin1Char('0'));
    const bool minute = stored.size() == 2 && stored[0] >= QLatin1Char('0') &&
                        stored[0] <= QLatin1Char('5') && stored[1] >= QLatin1Char('0') &&
                        stored[1] <= QLatin1Char('9');
    if (minute && !items.contains(stored)) {
        items << stored;
        items.sort();
    }
    return items;
}

Entries dayEntries(const QString& dateKey) {
    Entries e;
    e.startYear = e.endYear = dateKey.mid(0, 4);
    e.startMonth = e.endMonth = dateKey.mid(4, 2);
    e.startDay = e.endDay = dateKey.mid(6, 2);
    return e;
}

namespace {

QString twoDigits(unsigned n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

void showDate(const std::chrono::year_month_day& d, QString& y, QString& m, QString& dd) {
    y = QStringLiteral("%1").arg(static_cast<int>(d.year()), 4, 10, QLatin1Char('0'));
    m = twoDigits(static_cast<unsigned>(d.month()));
    dd = twoDigits(static_cast<unsigned>(d.day()));
}

void showTime(const std::optional<store::TimeOfDay>& t, QString& hour, QString& minute) {
    hour = t ? twoDigits(static_cast<unsigned>(t->hour())) : QString();
    minute = t ? twoDigits(static_cast<unsigned>(t->minute())) : QString();
}

}  // namespace

Entries shownEntries(const store::Appointment& a) {
    Entries e;
    showDate(a.first().date, e.startYear, e.startMonth, e.startDay);
    showDate(a.last().date, e.endYear, e.endMonth, e.endDay);
    showTime(a.first().start, e.startHour, e.startMinute);
    showTime(a.last().end, e.endHour, e.endMinute);
    e.title = a.title;
    e.remarks = a.remarks;
    e.color = a.color >= 1 && a.color <= 4 ? a.color : 4;
    return e;
}

}  // namespace editor
