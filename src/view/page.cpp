// The schedule page generator: reads the period's days and appointments, lays each day out on
// its half-hour grid, and writes index.html whole.
#include "view/page.h"

#include <algorithm>
#include <array>
#include <optional>

#include "common/date.h"
#include "model/months.h"
#include "platform/textfile.h"
#include "store/lookups.h"
#include "store/schedule.h"
#include "view/navigation.h"

namespace view {

namespace {

const char* const kSpacerEnd = "><IMG SRC=\"p.gif\"></TD>";
constexpr int kColumns = 48;

struct Colors {
    QByteArray backgroundColor, tableColor, borderColor, holidayColor, saturdayColor, hourRowColor;
    std::array<QByteArray, 5> flag;  // numbers 1 to 4
};

Colors colorsOf(const settings::Settings& s) {
    auto c = [](const QString& v, const char* key) {
        return settings::colorOrDefault(v, key).toUtf8();
    };
    Colors out{c(s.backgroundColor, "bc"),
               c(s.tableColor, "tc"),
               c(s.borderColor, "tl"),
               c(s.holidayColor, "rd"),
               c(s.saturdayColor, "bl"),
               c(s.hourRowColor, "tm"),
               {}};
    out.flag[1] = c(s.appointmentColor[1], "1");
    out.flag[2] = c(s.appointmentColor[2], "2");
    out.flag[3] = c(s.appointmentColor[3], "3");
    out.flag[4] = c(s.appointmentColor[4], "tc");  // number 4 is a copy of tc
    return out;
}

// Which boundary a time off the half-hour grid (an imported 09:15) stands at.
enum class Side { Start, End };

// The column boundary of a time, or nothing when it is none. A time off the half-hour grid
// lies in the half hour that contains it: a start at the beginning of that half hour, an end
// at its end, so the cell covers every half hour the appointment touches. Times on the grid
// stand at their own boundary. Nothing lies past the day's end.
std::optional<int> boundaryOf(const std::optional<store::TimeOfDay>& t, Side side) {
    // Hour 24 with minutes ("2430") is laid at the day's end, like "2400".
    if (!t || t->hour() > 24 || t->minute() > 59) return std::nullopt;
    const int hour = t->hour();
    const int minutes = t->minute();
    const int past = minutes % 30 != 0 && side == Side::End ? 1 : 0;
    return std::min(kColumns, hour * 2 + minutes / 30 + past);
}

const char* weekdayName(const QString& w) {
    static const char* const names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    if (w.size() != 1 || w[0] < QLatin1Char('1') || w[0] > QLatin1Char('7')) return "";
    return names[w[0].unicode() - '1'];
}

const QByteArray& flagColor(const Colors& c, int color) {
    return color >= 1 && color <= 4 ? c.flag[static_cast<std::size_t>(color)] : c.tableColor;
}

// A title is the user's text, never markup: the four characters that could end the link or
// open a tag stand as character references, which the view shows as typed. Every other
// character is written as stored.
void appendTitle(QByteArray& out, const QString& title) {
    const QByteArray bytes = title.toUtf8();
    for (const char ch : bytes) {
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += ch;
        }
    }
}

void appendSpacer(QByteArray& out, int span) {
    out += "<TD COLSPAN=";
    out += QByteArray::number(span);
    out += kSpacerEnd;
}

// The rows of one pass. Each row takes, in query order, every waiting appointment that
// starts at or after the end of the last one placed in it; the rest wait for later rows.
void appendPass(QByteArray& out, const Colors& c, const std::vector<store::Appointment>& pass) {
    struct Waiting {
        int start, end;
        const store::Appointment* a;
    };
    std::vector<Waiting> waiting;
    waiting.reserve(pass.size());
    for (const store::Appointment& a : pass) {
        const auto s = boundaryOf(a.first().start, Side::Start);
        const auto e = boundaryOf(a.first().end, Side::End);
        if (!s || !e) continue;
        // A row that covers no half-hour ("0000" to "0000" of a midnight end in older files,
        // an inverted row) still gets the half-hour it starts in, the last one for a start at
        // 24:00: a cell of span 0 is drawn one column wide, which would shift every later
        // cell of its row, and could not be clicked.
        if (*e > *s)
            waiting.push_back({*s, *e, &a});
        else
            waiting.push_back({std::min(*s, kColumns - 1), std::min(*s, kColumns - 1) + 1, &a});
    }
    std::vector<bool> placed(waiting.size(), false);
    std::size_t first = 0;
    for (;;) {
        while (first < waiting.size() && placed[first]) ++first;
        if (first == waiting.size()) return;
        out += "<TR>";
        int p = 0;
        for (std::size_t i = first; i < waiting.size(); ++i) {
            const Waiting& w = waiting[i];
            if (placed[i] || w.start < p) continue;
            if (w.start > p) {
                appendSpacer(out, w.start - p);
                p = w.start;
            }
            out += "<TD COLSPAN=";
            out += QByteArray::number(w.end - p);
            out += " BGCOLOR=#";
            out += flagColor(c, w.a->color);
            out += "><A HREF=\"index.html?ID=";
            out += QByteArray::number(w.a->firstId());
            out += "\">";
            appendTitle(out, w.a->title);
            out += "</A></TD>";
            p = w.end;
            placed[i] = true;
        }
        if (p > 0 && p < kColumns) {
            appendSpacer(out, kColumns - p);
            out += "\r\n";
        }
        out += "</TR>\r\n";
    }
}

// The part of every day block after its heading cell and before its appointment rows: the
// inner table, its width row, the hour headings and the 48 columns.
QByteArray gridHeadOf(const Colors& c) {
    QByteArray g;
    g += "<TABLE BORDER=1 BORDERCOLOR=#" + c.borderColor + " BGCOLOR=#" + c.tableColor +
         " CELLSPACING=0>";
    g += "<TR><TD COLSPAN=48 WIDTH=10000><IMG SRC=\"p.gif\"></TD></TR>";
    g += "<TR BGCOLOR=#" + c.hourRowColor + ">";
    for (int h = 0; h < 24; ++h)
        g += "<TD ALIGN=CENTER COLSPAN=2>" + QByteArray::number(h) + "</TD>";
    g += "</TR>\r\n";
    g += "<TR BGCOLOR=#" + c.hourRowColor + ">";
    for (int col = 0; col < kColumns; ++col) g += "<TD HEIGHT=7><IMG SRC=\"p.gif\"></TD>";
    g += "</TR>\r\n";
    return g;
}

void appendDay(QByteArray& out, const Colors& c, const QByteArray& gridHead, const PageDay& d) {
    const QByteArray key = common::dateKey(d.date).toLatin1();
    out += "<TR><TD";
    if (d.color == QLatin1String("Blue"))
        out += " BGCOLOR=#" + c.saturdayColor;
    else if (d.color == QLatin1String("Red"))
        out += " BGCOLOR=#" + c.holidayColor;
    out += "><A HREF=\"index.html?DATE=";
    out += key;
    out += "\">";
    out += key.left(4);
    out += "<BR><DIV ALIGN=RIGHT>";
    out += QByteArray::number(static_cast<unsigned>(d.date.month()));
    out += '/';
    out += QByteArray::number(static_cast<unsigned>(d.date.day()));
    out += "<BR>(";
    out += weekdayName(d.weekday);
    out += ")</A></DIV></TD><TD VALIGN=TOP>";
    out += gridHead;
    for (const auto& pass : d.passes) appendPass(out, c, pass);
    out += "</TABLE>\r\n</TD></TR>\r\n";
}

// The appointments of a day, one list per pass. With sort "1" the four passes are those of
// the colours 1 to 4 in turn, each in the day's order: the rows of four queries, each with its
// own フラグ condition, read with one. An appointment of any other colour is in none of them.
std::vector<std::vector<store::Appointment>> passesOf(std::vector<store::Appointment> day,
                                                      bool byColor) {
    std::vector<std::vector<store::Appointment>> passes;
    if (!byColor) {
        passes.push_back(std::move(day));
        return passes;
    }
    passes.resize(4);
    for (store::Appointment& a : day)
        if (a.color >= 1 && a.color <= 4)
            passes[static_cast<std::size_t>(a.color - 1)].push_back(std::move(a));
    return passes;
}

}  // namespace

std::vector<PageDay> readPeriod(const settings::Settings& s, ViewDate first, store::Database& db,
                                bool* overflow) {
    if (overflow) *overflow = false;
    const int days = periodLength(settings::displayPeriodOrDefault(s));
    const bool byColor = s.sortByColor == QLatin1String("1");
    std::vector<PageDay> out;
    out.reserve(static_cast<std::size_t>(days));
    // One read transaction for the whole period: the engine then locks the file and checks
    // it for changes once instead of once per statement, and the page shows one state of
    // the data. A savepoint also nests inside a transaction a caller may have open.
    db.execute(QStringLiteral("SAVEPOINT writePage;"));
    struct Release {
        store::Database& db;
        ~Release() {
            try {
                db.execute(QStringLiteral("RELEASE writePage;"));
            } catch (const store::Error&) {
                // Nothing was written inside it; the engine ends it with the connection.
            }
        }
    } release{db};
    for (int i = 0; i < days; ++i) {
        const std::chrono::year_month_day date =
            common::normalised(first.year, first.month, first.day + i);
        const std::optional<store::CalendarDay> day = store::lookupDay(db, common::dateKey(date));
        if (!day) {
            // The calendar ends here: the page stops at the day before.
            if (overflow) *overflow = true;
            break;
        }
        out.push_back({date, day->weekday, day->color,
                       passesOf(store::appointmentsOnDay(db, date), byColor)});
    }
    return out;
}

QByteArray pageTextOf(const settings::Settings& s, const std::vector<PageDay>& days) {
    const Colors c = colorsOf(s);
    const QByteArray gridHead = gridHeadOf(c);
    QByteArray out;
    out.reserve(static_cast<qsizetype>(days.size()) * (gridHead.size() + 2048) + 256);
    out += "<BODY BGCOLOR=#" + c.backgroundColor + " TEXT=#000000>\r\n";
    out += "<TABLE BORDER=1 BORDERCOLOR=#" + c.borderColor + " BGCOLOR=#" + c.tableColor +
           " CELLSPACING=0>\r\n";
    for (const PageDay& d : days) appendDay(out, c, gridHead, d);
    return out;
}

QByteArray pageText(const settings::Settings& s, ViewDate first, store::Database& db,
                    bool* overflow) {
    return pageTextOf(s, readPeriod(s, first, db, overflow));
}

void preparePeriod(const settings::Settings& s, ViewDate first, store::Database& db) {
    const int days = periodLength(settings::displayPeriodOrDefault(s));
    model::prepareMonths(db, common::dateKey(first.year, first.month, first.day),
                         common::dateKey(first.year, first.month, first.day + days - 1),
                         settings::holidayRulesOf(s));
}

void prefillCalendar(Session& session, int year, int month) {
    model::prefillMonths(*session.db, year, month, settings::holidayRulesOf(session.settings));
}

PageOutcome writePage(Session& session, platform::Platform& p, platform::Scroll scroll) {
    using common::Status;
    if (!session.db) return {};
    PageOutcome outcome;
    QByteArray page;
    try {
        // A period past the prepared calendar would show no day at all: its months are built
        // first, so the calendar goes on as far as the user moves.
        preparePeriod(session.settings, session.viewDate, *session.db);
        page = pageText(session.settings, session.viewDate, *session.db, &outcome.lacksDays);
    } catch (const store::Error&) {
        return {Status::failure(Status::Kind::Database, kPageUnreadable), false};
    }
    const QString path = p.file(QStringLiteral("index.html"));
    try {
        // Every title of the period is on the page: for the owner's eyes only.
        platform::writeFileAtomic(path, page, platform::FileMode::Private);
    } catch (const platform::FileError&) {
        outcome.status = Status::failure(Status::Kind::Io, kPageUnwritable);
        return outcome;
    }
    if (p.webView) p.webView->navigate(path, scroll);
    return outcome;
}

}  // namespace view
