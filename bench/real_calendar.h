// A calendar shaped like a busy person's ten years (2016 to 2025): some 73,000 events, most of them
// single appointments (a third with a place, a quarter with remarks, some given in UTC, some with
// an alarm), whole days and trips over several days, nights over midnight, and weekly, weekday,
// fortnightly, monthly and yearly series with cancelled occurrences (EXDATE) and moved ones (an
// override of its own, which counts as an event), the whole expanding to some 160,000 occurrences.
// Made from a seed, so that every run and every program reads the same bytes.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <random>
#include <vector>

namespace bench_support {

struct RealCalendar {
    QByteArray text;      // the VCALENDAR, CR LF line ends
    int events = 0;       // VEVENT components, overrides among them
    int occurrences = 0;  // what they expand to: each series' dates less the cancelled ones
};

// Which properties each event carries: only those that the program reads (plus UID and
// DTSTAMP), or also those another program writes beside them (CREATED, LAST-MODIFIED,
// SEQUENCE, STATUS, TRANSP, an alarm on one in five). The same seed gives the same events
// either way; the second makes libical's parse dearer while the program's work stays.
enum class CalendarShape { Plain, AsWritten };

// About `wanted` VEVENTs in all, every occurrence within 2016 to 2025.
inline RealCalendar realCalendar(CalendarShape shape = CalendarShape::Plain, int wanted = 73000,
                                 unsigned seed = 29) {
    std::mt19937 random(seed);
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const QDate first(2016, 1, 1), last(2025, 12, 31);
    const int days = static_cast<int>(first.daysTo(last));
    const auto day = [](QDate d) { return d.toString(QStringLiteral("yyyyMMdd")).toLatin1(); };
    const auto clock = [](int minutes) {
        return QByteArray::number(minutes / 60).rightJustified(2, '0') +
               QByteArray::number(minutes % 60).rightJustified(2, '0') + "00";
    };
    const auto at = [&](QDate d, int minutes) { return day(d) + 'T' + clock(minutes); };
    const char* const titles[] = {"定例ミーティング", "打合せ", "歯医者", "Weekly sync",
                                  "ＡＢＣ社 訪問",    "研修",   "昼食",   "ジム",
                                  "資料作成",         "面談",   "1on1",   "電話会議"};
    const char* const places[] = {"会議室 B", "本社 3F",    "Zoom",
                                  "渋谷",     "第２会議室", "東京都千代田区丸の内1-1-1"};
    const char* const remarks[] = {"資料を持参\\n議事録担当", "保険証を持っていく",
                                   "https://example.invalid/j/123", "駐車場あり",
                                   "参加者: 田中\\, 鈴木\\, 佐藤\\n前回の宿題を確認"};
    RealCalendar out;
    out.text =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//real-shaped//EN\r\n"
        "CALSCALE:GREGORIAN\r\nMETHOD:PUBLISH\r\nX-WR-CALNAME:仕事と私用\r\n"
        "X-WR-TIMEZONE:Asia/Tokyo\r\n"
        "BEGIN:VTIMEZONE\r\nTZID:Asia/Tokyo\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
        "TZOFFSETFROM:+0900\r\nTZOFFSETTO:+0900\r\nTZNAME:JST\r\nEND:STANDARD\r\n"
        "END:VTIMEZONE\r\n";
    const auto tokyo = [](const char* name, const QByteArray& value) {
        return QByteArray(name) + ";TZID=Asia/Tokyo:" + value + "\r\n";
    };
    // A wall time in Tokyo as the UTC time another program may write instead.
    const auto utc = [&](QDate d, int minutes) {
        const QDateTime t(d, QTime(minutes / 60, minutes % 60), QTimeZone(9 * 3600));
        return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
    };
    int uid = 0;
    // What every writer puts on an event: its identity, stamps, sequence and state.
    // Each event's identity; written as another program does, its stamps, sequence and state.
    const auto head = [&](int id, QDate made) {
        const QByteArray stamp = day(made.addDays(-below(60))) + "T010203Z";
        const int sequence = below(3);
        QByteArray e = "BEGIN:VEVENT\r\nUID:" + QByteArray::number(id, 16).rightJustified(8, '0') +
                       "-real@bench\r\nDTSTAMP:20251231T000000Z\r\n";
        if (shape == CalendarShape::AsWritten)
            e += "CREATED:" + stamp + "\r\nLAST-MODIFIED:" + stamp +
                 "\r\nSEQUENCE:" + QByteArray::number(sequence) + "\r\nSTATUS:CONFIRMED\r\n";
        return e;
    };
    const auto details = [&](const char* title) {
        QByteArray e = "SUMMARY:" + QByteArray(title) + "\r\n";
        if (below(3) == 0) e += "LOCATION:" + QByteArray(places[below(6)]) + "\r\n";
        if (below(4) == 0) e += "DESCRIPTION:" + QByteArray(remarks[below(5)]) + "\r\n";
        return e;
    };
    const auto tail = [&](bool busy) {
        const bool alarm = below(5) == 0;
        const int before = 5 * (1 + below(6));
        if (shape == CalendarShape::Plain) return QByteArray("END:VEVENT\r\n");
        QByteArray e = busy ? "TRANSP:OPAQUE\r\n" : "TRANSP:TRANSPARENT\r\n";
        if (alarm)
            e += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\n"
                 "TRIGGER:-PT" +
                 QByteArray::number(before) + "M\r\nEND:VALARM\r\n";
        return e + "END:VEVENT\r\n";
    };
    const auto startMinutes = [&] { return (8 + below(11)) * 60 + 30 * below(2); };

    while (out.events < wanted) {
        const int kind = below(1000);
        const char* title = titles[below(12)];
        if (kind < 30) {
            // A series: its dates first, so that it ends within the ten years and its
            // cancelled and moved dates are dates it has.
            enum { Weekly, Weekdays, Fortnightly, Monthly, Yearly } series;
            const int s = below(20);
            series = s < 8    ? Weekly
                     : s < 11 ? Weekdays
                     : s < 13 ? Fortnightly
                     : s < 17 ? Monthly
                              : Yearly;
            const int count = series == Weekly        ? 10 + below(90)
                              : series == Weekdays    ? 20 + below(180)
                              : series == Fortnightly ? 6 + below(40)
                              : series == Monthly     ? 6 + below(36)
                                                      : 10;
            const int span = series == Weekly        ? 7 * count
                             : series == Weekdays    ? count * 7 / 5 + 3
                             : series == Fortnightly ? 14 * count
                             : series == Monthly     ? 31 * count
                                                     : 366 * count;
            QDate d = first.addDays(below(std::max(1, days - span)));
            if (series == Monthly) d.setDate(d.year(), d.month(), std::min(d.day(), 28));
            if (series == Yearly && d.month() == 2 && d.day() == 29) d = d.addDays(-1);
            if (series == Weekdays)
                while (d.dayOfWeek() > 5) d = d.addDays(1);
            std::vector<QDate> dates;
            for (QDate o = d; static_cast<int>(dates.size()) < count;) {
                dates.push_back(o);
                switch (series) {
                    case Weekly:
                        o = o.addDays(7);
                        break;
                    case Fortnightly:
                        o = o.addDays(14);
                        break;
                    case Monthly:
                        o = o.addMonths(1);
                        break;
                    case Yearly:
                        o = o.addYears(1);
                        break;
                    case Weekdays:
                        do o = o.addDays(1);
                        while (o.dayOfWeek() > 5);
                        break;
                }
            }
            const int id = ++uid;
            const bool allDay = series == Yearly;
            const int start = startMinutes();
            const int length = series == Monthly ? 90 : 60;
            QByteArray e = head(id, d) + details(allDay ? "誕生日" : title);
            if (allDay)
                e += "DTSTART;VALUE=DATE:" + day(d) + "\r\nDTEND;VALUE=DATE:" + day(d.addDays(1)) +
                     "\r\n";
            else
                e += tokyo("DTSTART", at(d, start)) + tokyo("DTEND", at(d, start + length));
            const char* rule = series == Weekly        ? "FREQ=WEEKLY"
                               : series == Weekdays    ? "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"
                               : series == Fortnightly ? "FREQ=WEEKLY;INTERVAL=2"
                               : series == Monthly     ? "FREQ=MONTHLY"
                                                       : "FREQ=YEARLY";
            // Some writers end a series by its count, others by its last date.
            e += "RRULE:" + QByteArray(rule) +
                 (below(2) ? ";COUNT=" + QByteArray::number(count)
                           : ";UNTIL=" + (allDay ? day(dates.back()) : utc(dates.back(), start))) +
                 "\r\n";
            int cancelled = 0;
            QByteArray moved;
            for (std::size_t i = 1; i < dates.size(); ++i) {
                const QDate o = dates[i];
                const QByteArray original = allDay ? day(o) : at(o, start);
                if (below(25) == 0) {
                    e += allDay ? "EXDATE;VALUE=DATE:" + original + "\r\n"
                                : tokyo("EXDATE", original);
                    ++cancelled;
                } else if (!allDay && below(20) == 0) {
                    // Moved two hours later, or to the next day, and sometimes renamed.
                    const bool nextDay = below(3) == 0;
                    const QDate to = nextDay ? o.addDays(1) : o;
                    const int from = nextDay ? start : start + 120;
                    moved += head(id, o) + tokyo("RECURRENCE-ID", original) +
                             details(below(2) ? title : "打合せ（変更）") +
                             tokyo("DTSTART", at(to, from)) +
                             tokyo("DTEND", at(to, from + length)) + tail(true);
                    ++out.events;
                }
            }
            out.text += e + tail(!allDay) + moved;
            ++out.events;
            out.occurrences += count - cancelled;
            continue;
        }
        const QDate d = first.addDays(below(days - 6));
        const int id = ++uid;
        QByteArray e = head(id, d);
        if (kind < 100) {
            // Whole days: a holiday, or a trip of two to five days.
            const int length = kind < 70 ? 1 : 2 + below(4);
            e += details(kind < 70 ? "休み" : "旅行") + "DTSTART;VALUE=DATE:" + day(d) +
                 "\r\nDTEND;VALUE=DATE:" + day(d.addDays(length)) + "\r\n" + tail(false);
        } else if (kind < 125) {
            // Over midnight: a night shift, or a journey that ends days later.
            const bool night = kind < 115;
            const int length = night ? 10 * 60 : 24 * 60 * (1 + below(2)) + 9 * 60;
            const int from = 21 * 60 + 30 * below(4);
            const QDate endDay = d.addDays((from + length) / (24 * 60));
            e += details(night ? "夜勤" : "出張") + tokyo("DTSTART", at(d, from)) +
                 tokyo("DTEND", at(endDay, (from + length) % (24 * 60))) + tail(true);
        } else {
            // A single appointment of half an hour to three hours, one in six given in UTC.
            const int start = startMinutes();
            const int end = std::min(start + 30 * (1 + below(6)), 23 * 60 + 59);
            e += details(title);
            if (below(6) == 0)
                e += "DTSTART:" + utc(d, start) + "\r\nDTEND:" + utc(d, end) + "\r\n";
            else
                e += tokyo("DTSTART", at(d, start)) + tokyo("DTEND", at(d, end));
            e += tail(true);
        }
        out.text += e;
        ++out.events;
        ++out.occurrences;
    }
    out.text += "END:VCALENDAR\r\n";
    return out;
}

}  // namespace bench_support
