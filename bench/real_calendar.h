// A calendar shaped like a busy person's ten years (2016 to 2025), as another calendar program
// writes it: weekly and weekday series with cancelled and moved occurrences, monthly and
// yearly ones, single appointments with remarks and places, whole days, trips over several
// days. Made from a seed, so that every run and every program reads the same bytes.
#pragma once

#include <QByteArray>
#include <QDate>
#include <algorithm>
#include <random>

namespace bench_support {

struct RealCalendar {
    QByteArray text;  // the VCALENDAR, CR LF line ends
    int occurrences = 0;
};

// About `wanted` occurrences in all (each series' count less its cancelled ones).
inline RealCalendar realCalendar(int wanted = 73000, unsigned seed = 29) {
    std::mt19937 random(seed);
    const auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const QDate first(2016, 1, 1);
    const int days = static_cast<int>(first.daysTo(QDate(2025, 12, 31)));
    const auto day = [](QDate d) { return d.toString(QStringLiteral("yyyyMMdd")).toLatin1(); };
    const auto at = [&](QDate d, int minutes) {
        return day(d) + 'T' + QByteArray::number(minutes / 60).rightJustified(2, '0') +
               QByteArray::number(minutes % 60).rightJustified(2, '0') + "00";
    };
    const char* const titles[] = {"定例ミーティング", "打合せ", "歯医者", "Weekly sync",
                                  "ＡＢＣ社 訪問",    "研修",   "昼食",   "ジム",
                                  "資料作成",         "面談"};
    const char* const places[] = {"会議室 B", "本社 3F", "Zoom", "渋谷", "第２会議室"};
    const char* const remarks[] = {"資料を持参\\n議事録担当", "保険証を持っていく",
                                   "https://example.invalid/j/123", "駐車場あり"};
    RealCalendar out;
    out.text =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//real-shaped//EN\r\n"
        "BEGIN:VTIMEZONE\r\nTZID:Asia/Tokyo\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
        "TZOFFSETFROM:+0900\r\nTZOFFSETTO:+0900\r\nTZNAME:JST\r\nEND:STANDARD\r\n"
        "END:VTIMEZONE\r\n";
    const auto tokyo = [](const char* name, const QByteArray& value) {
        return QByteArray(name) + ";TZID=Asia/Tokyo:" + value + "\r\n";
    };
    int uid = 0;
    const auto begin = [&](const char* title) {
        QByteArray e = "BEGIN:VEVENT\r\nUID:real-" + QByteArray::number(++uid) +
                       "@bench\r\nDTSTAMP:20160101T000000Z\r\nSUMMARY:" + title + "\r\n";
        if (below(3) == 0) e += "LOCATION:" + QByteArray(places[below(5)]) + "\r\n";
        if (below(4) == 0) e += "DESCRIPTION:" + QByteArray(remarks[below(4)]) + "\r\n";
        return e;
    };
    while (out.occurrences < wanted) {
        const int kind = below(100);
        const QDate d = first.addDays(below(days));
        const int start = (8 + below(11)) * 60 + 30 * below(2);
        const char* title = titles[below(10)];
        if (kind < 6) {
            // A weekly or weekday series, some of its occurrences cancelled, some moved.
            const bool weekdays = kind < 2;
            const int count = 20 + below(weekdays ? 230 : 150);
            const int step = weekdays ? 1 : 7;
            QByteArray e = begin(title) + tokyo("DTSTART", at(d, start)) +
                           tokyo("DTEND", at(d, start + 60)) +
                           "RRULE:FREQ=" + (weekdays ? "DAILY;BYDAY=MO,TU,WE,TH,FR" : "WEEKLY") +
                           ";COUNT=" + QByteArray::number(count) + "\r\n";
            int cancelled = 0;
            QByteArray moved;
            for (int i = 1; i < count; ++i) {
                const QDate o = d.addDays(i * step);
                if (weekdays && o.dayOfWeek() > 5) continue;
                if (below(25) == 0) {
                    e += tokyo("EXDATE", at(o, start));
                    ++cancelled;
                } else if (below(30) == 0) {
                    moved += "BEGIN:VEVENT\r\nUID:real-" + QByteArray::number(uid) +
                             "@bench\r\nDTSTAMP:20160101T000000Z\r\n" +
                             tokyo("RECURRENCE-ID", at(o, start)) +
                             tokyo("DTSTART", at(o, start + 120)) +
                             tokyo("DTEND", at(o, start + 180)) + "SUMMARY:" + title +
                             "（変更）\r\nEND:VEVENT\r\n";
                }
            }
            out.text += e + "END:VEVENT\r\n" + moved;
            out.occurrences += count - cancelled;
        } else if (kind < 8) {
            // Monthly on a day of the month, or a birthday every year as a whole day.
            if (kind == 6) {
                const int count = 6 + below(60);
                out.text += begin("月次報告") + tokyo("DTSTART", at(d, start)) +
                            tokyo("DTEND", at(d, start + 90)) +
                            "RRULE:FREQ=MONTHLY;COUNT=" + QByteArray::number(count) +
                            "\r\nEND:VEVENT\r\n";
                out.occurrences += count;
            } else {
                out.text += begin("誕生日") + "DTSTART;VALUE=DATE:" + day(d) +
                            "\r\nDTEND;VALUE=DATE:" + day(d.addDays(1)) +
                            "\r\nRRULE:FREQ=YEARLY;COUNT=10\r\nEND:VEVENT\r\n";
                out.occurrences += 10;
            }
        } else if (kind < 12) {
            // Whole days: a holiday, or a trip of two to five days.
            const int length = kind < 10 ? 1 : 2 + below(4);
            out.text += begin(kind < 10 ? "休み" : "旅行") + "DTSTART;VALUE=DATE:" + day(d) +
                        "\r\nDTEND;VALUE=DATE:" + day(d.addDays(length)) + "\r\nEND:VEVENT\r\n";
            ++out.occurrences;
        } else if (kind < 14) {
            // Over midnight: a night shift, or a journey that ends days later.
            const int length = kind == 12 ? 10 * 60 : 24 * 60 * (1 + below(2)) + 9 * 60;
            const int from = 21 * 60 + 30 * below(4);
            const QDate endDay = d.addDays((from + length) / (24 * 60));
            out.text += begin(kind == 12 ? "夜勤" : "出張") + tokyo("DTSTART", at(d, from)) +
                        tokyo("DTEND", at(endDay, (from + length) % (24 * 60))) + "END:VEVENT\r\n";
            ++out.occurrences;
        } else {
            // A single appointment of half an hour to three hours.
            out.text += begin(title) + tokyo("DTSTART", at(d, start)) +
                        tokyo("DTEND", at(d, std::min(start + 30 * (1 + below(6)), 23 * 60 + 59))) +
                        "END:VEVENT\r\n";
            ++out.occurrences;
        }
    }
    out.text += "END:VCALENDAR\r\n";
    return out;
}

}  // namespace bench_support
