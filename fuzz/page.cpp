// The page laid out from days and appointments of any content.
#include <QRegularExpression>

#include "fuzz/entries.h"
#include "fuzz/support.h"
#include "store/schedule.h"
#include "view/page.h"

namespace fuzz {

namespace {

const char* const kColors[] = {"B3D9FF", "CDE7E7", "", "FF8C8C", "0000FF"};
using namespace std::chrono;
const year_month_day kDates[] = {2024y / January / 7, 2024y / February / 29, 1999y / December / 31,
                                 2023y / February / 29, year_month_day{year{0}, month{0}, day{0}}};
const char* const kWeekdays[] = {"1", "2", "7", "0", "8", ""};
const char* const kDayColors[] = {"Blue", "Red", "Black", ""};
const char* const kTimes[] = {"0000", "0030", "0915", "1200", "2359", "2400",
                              "2430", "1260", "930",  "",     "abcd"};
const char* const kFlags[] = {"1", "2", "3", "4", "0", "5", ""};

// Texts that cannot be taken for the page's own markup, so that its structure can be checked.
QString plain(QString t) {
    for (QChar& c : t)
        if (c == QLatin1Char('<') || c == QLatin1Char('>') || c == QLatin1Char('?') ||
            c == QLatin1Char('=') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char('_');
    return t;
}

bool readable(const QString& time) {
    if (time.size() != 4) return false;
    for (QChar c : time)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return time.left(2).toInt() <= 24 && time.mid(2).toInt() <= 59;
}

}  // namespace

bool page(const std::uint8_t* data, std::size_t size) {
    Reader r(data, size);
    const bool checked = r.byte() % 2 == 0;
    auto text = [&](const char* const* choices, std::size_t count) {
        QString t = r.pick(choices, count);
        return checked ? plain(t) : t;
    };
    settings::Settings s;
    for (QString* c : {&s.backgroundColor, &s.tableColor, &s.borderColor, &s.holidayColor,
                       &s.saturdayColor, &s.hourRowColor})
        *c = text(kColors, 5);
    for (int i = 1; i <= 3; ++i) s.appointmentColor[static_cast<std::size_t>(i)] = text(kColors, 5);
    s.appointmentColor[4] = s.tableColor;

    std::vector<view::PageDay> days(r.byte() % 8);
    int shown = 0;
    for (view::PageDay& d : days) {
        d.date = kDates[r.byte() % std::size(kDates)];
        d.weekday = text(kWeekdays, std::size(kWeekdays));
        d.color = text(kDayColors, std::size(kDayColors));
        d.passes.resize(r.byte() % 5);
        for (auto& pass : d.passes) {
            pass.resize(r.byte() % 24);
            for (store::Appointment& a : pass) {
                // The row's texts, read as the store reads them.
                store::StoredRow row;
                row.row.start = text(kTimes, std::size(kTimes));
                row.row.end = text(kTimes, std::size(kTimes));
                row.row.title = r.units(10);
                if (checked) row.row.title = plain(row.row.title);
                row.row.flag = text(kFlags, std::size(kFlags));
                row.id = static_cast<qint64>(static_cast<std::int8_t>(r.byte())) * 1000003;
                if (readable(row.row.start) && readable(row.row.end)) ++shown;
                a = store::appointmentOfRows({row});
                a.days.front().date = d.date;
            }
        }
    }
    const QByteArray out = view::pageTextOf(s, days);
    check(out.startsWith("<BODY BGCOLOR=#"), "the page starts with its body");
    if (!checked) return shown > 0;

    check(allCrlf(out), "every line of the page ends with CR LF");
    check(out.count("index.html?DATE=") == static_cast<qsizetype>(days.size()), "a link per day");
    check(out.count("index.html?ID=") == shown, "every readable appointment is shown once");
    // Every grid row spans the day's 48 half hours (a row of only empty cells spans none).
    static const QRegularExpression span(QStringLiteral("COLSPAN=(-?\\d+)"));
    qsizetype at = 0;
    while ((at = out.indexOf("<TR><TD COLSPAN=", at)) >= 0) {
        const qsizetype end = out.indexOf("</TR>", at);
        check(end > at, "a row ends");
        const QString row = QString::fromUtf8(out.mid(at, end - at));
        int sum = 0;
        for (auto it = span.globalMatch(row); it.hasNext();) {
            const int n = it.next().captured(1).toInt();
            check(n >= 0 && n <= 48, "a cell spans 0 to 48 half hours");
            sum += n;
        }
        check(sum == 0 || sum == 48, "a row spans the whole day");
        at = end;
    }
    return shown > 0;
}

}  // namespace fuzz
