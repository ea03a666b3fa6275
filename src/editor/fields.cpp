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

Entries shownEntries(const store::AppointmentRow& row) {
    Entries e = dayEntries(row.date);
    e.startHour = row.start.mid(0, 2);
    e.startMinute = row.start.mid(2, 2);
    e.endHour = row.end.mid(0, 2);
    e.endMinute = row.end.mid(2, 2);
    e.title = row.title;
    e.remarks = shownRemarks(row.remarks);
    bool ok = false;
    const int flag = row.flag.toInt(&ok);
    e.color = ok && flag >= 1 && flag <= 4 ? flag : 4;
    return e;
}

Entries shownEntries(const store::Appointment& a) {
    Entries e = shownEntries(a.rows.front().row);
    const store::AppointmentRow& last = a.rows.back().row;
    e.endYear = last.date.mid(0, 4);
    e.endMonth = last.date.mid(4, 2);
    e.endDay = last.date.mid(6, 2);
    e.endHour = last.end.mid(0, 2);
    e.endMinute = last.end.mid(2, 2);
    return e;
}

}  // namespace editor
