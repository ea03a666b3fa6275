// The month's weeks and where each appointment stands in them.
#include "month_view/month_layout.h"

#include <algorithm>
#include <cassert>

#include "holidays/holidays.h"

namespace month_view {

using namespace std::chrono;

namespace {

QString startText(int minutes) {
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// A bar cut to one week: its columns, and the entry it stands for.
struct Piece {
    int first = 0, last = 0;
    const Entry* entry = nullptr;
    int lane = 0;
    bool shown = true;
};

// The bars of `bars` that reach the week, cut to it: earlier starts first, then longer ones,
// equal ones in ID order, which is the order they take their lanes in.
std::vector<Piece> piecesOfWeek(sys_days weekStart, sys_days weekEnd,
                                const std::vector<const Entry*>& bars) {
    std::vector<Piece> pieces;
    for (const Entry* e : bars) {
        const sys_days a = sys_days{e->first}, b = sys_days{e->last};
        if (b < weekStart || a > weekEnd) continue;
        pieces.push_back({static_cast<int>((std::max(a, weekStart) - weekStart).count()),
                          static_cast<int>((std::min(b, weekEnd) - weekStart).count()), e});
    }
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& x, const Piece& y) {
        if (x.first != y.first) return x.first < y.first;
        if (x.last != y.last) return x.last > y.last;
        return x.entry->id < y.entry->id;
    });
    return pieces;
}

// Gives each piece the lowest lane free on all its days; one past the week's `lanes` is not
// shown.
void assignLanes(std::vector<Piece>& pieces, int lanes) {
    // taken[column][lane]: a bar stands there.
    std::vector<std::vector<bool>> taken(7);
    for (Piece& p : pieces) {
        int lane = 0;
        const auto free = [&](int l) {
            for (int c = p.first; c <= p.last; ++c)
                if (static_cast<int>(taken[c].size()) > l && taken[c][l]) return false;
            return true;
        };
        while (!free(lane)) ++lane;
        p.lane = lane;
        for (int c = p.first; c <= p.last; ++c) {
            if (static_cast<int>(taken[c].size()) <= lane) taken[c].resize(lane + 1);
            taken[c][lane] = true;
        }
        p.shown = lane < lanes;
    }
}

// The appointments of each day alone, by start time, equal starts in ID order.
std::vector<std::vector<const Entry*>> singlesByDay(sys_days weekStart, sys_days weekEnd,
                                                    const std::vector<const Entry*>& singles) {
    std::vector<std::vector<const Entry*>> ofDay(7);
    for (const Entry* e : singles) {
        const sys_days d = sys_days{e->first};
        if (d < weekStart || d > weekEnd) continue;
        ofDay[static_cast<std::size_t>((d - weekStart).count())].push_back(e);
    }
    for (auto& list : ofDay)
        std::stable_sort(list.begin(), list.end(), [](const Entry* x, const Entry* y) {
            if (x->startMinutes != y->startMinutes) return x->startMinutes < y->startMinutes;
            return x->id < y->id;
        });
    return ofDay;
}

// Which days need 「他 N 件」, hiding the bars that stood in the lane it takes.
// A day needs it when something of it is not shown; its last lane then holds that, so a bar
// standing there is not shown in this week, which may make its other days need it too.
std::vector<bool> markMore(std::vector<Piece>& pieces,
                           const std::vector<std::vector<const Entry*>>& ofDay, int lanes) {
    std::vector<bool> needsMore(7, false);
    for (bool changed = true; changed;) {
        changed = false;
        for (int c = 0; c < 7; ++c) {
            if (needsMore[c]) continue;
            int barsShown = 0;
            bool barHidden = false;
            for (const Piece& p : pieces) {
                if (p.first > c || p.last < c) continue;
                if (p.shown)
                    ++barsShown;
                else
                    barHidden = true;
            }
            if (barHidden || barsShown + static_cast<int>(ofDay[c].size()) > lanes) {
                needsMore[c] = true;
                changed = true;
            }
        }
        for (Piece& p : pieces) {
            if (!p.shown || p.lane != lanes - 1) continue;
            for (int c = p.first; c <= p.last; ++c)
                if (needsMore[c]) {
                    p.shown = false;
                    changed = true;
                    break;
                }
        }
    }
    return needsMore;
}

void addBars(int week, sys_days weekStart, sys_days weekEnd, const std::vector<Piece>& pieces,
             std::vector<Bar>& out) {
    for (const Piece& p : pieces) {
        if (!p.shown) continue;
        const Entry& e = *p.entry;
        Bar bar;
        bar.week = week;
        bar.firstColumn = p.first;
        bar.lastColumn = p.last;
        bar.lane = p.lane;
        bar.id = e.id;
        bar.text = e.allDay || e.startMinutes == 0
                       ? e.title
                       : startText(e.startMinutes) + QLatin1Char(' ') + e.title;
        bar.color = e.color;
        bar.continuesBefore = sys_days{e.first} < weekStart;
        bar.continuesAfter = sys_days{e.last} > weekEnd;
        out.push_back(std::move(bar));
    }
}

// Puts the appointments of day `c` alone in the lanes its bars leave free, and 「他 N 件」 in its
// last lane when it needs it.
void fillDay(int c, const std::vector<Piece>& pieces, const std::vector<const Entry*>& singles,
             bool needsMore, int lanes, Day& day) {
    const int usable = needsMore ? lanes - 1 : lanes;
    std::vector<bool> busy(static_cast<std::size_t>(lanes), false);
    int total = static_cast<int>(singles.size());
    int shown = 0;
    for (const Piece& p : pieces) {
        if (p.first > c || p.last < c) continue;
        ++total;
        if (p.shown) {
            busy[static_cast<std::size_t>(p.lane)] = true;
            ++shown;
        }
    }
    int lane = 0;
    for (const Entry* e : singles) {
        while (lane < usable && busy[static_cast<std::size_t>(lane)]) ++lane;
        if (lane >= usable) break;
        day.lines.push_back(
            {lane, e->id, startText(e->startMinutes) + QLatin1Char(' ') + e->title, e->color, 0});
        ++lane;
        ++shown;
    }
    if (needsMore) day.lines.push_back({lanes - 1, 0, moreText(total - shown), 0, total - shown});
}

// Lays out one week: `out` holds its seven days, `week` its number.
void layOutWeek(int week, sys_days weekStart, const std::vector<const Entry*>& bars,
                const std::vector<const Entry*>& singles, int lanes, Day* days,
                std::vector<Bar>& out) {
    const sys_days weekEnd = weekStart + std::chrono::days{6};
    std::vector<Piece> pieces = piecesOfWeek(weekStart, weekEnd, bars);
    assignLanes(pieces, lanes);
    const std::vector<std::vector<const Entry*>> ofDay = singlesByDay(weekStart, weekEnd, singles);
    const std::vector<bool> needsMore = markMore(pieces, ofDay, lanes);
    addBars(week, weekStart, weekEnd, pieces, out);
    for (int c = 0; c < 7; ++c) fillDay(c, pieces, ofDay[c], needsMore[c], lanes, days[c]);
}

}  // namespace

QString moreText(int n) {
    return QStringLiteral("他 %1 件").arg(n);
}

std::vector<year_month_day> monthDays(int year, int month, bool mondayFirst) {
    const year_month_day first{std::chrono::year{year} / std::chrono::month{unsigned(month)} / 1};
    const year_month_day last{std::chrono::year{year} / std::chrono::month{unsigned(month)} /
                              std::chrono::last};
    const weekday startDay = mondayFirst ? Monday : Sunday;
    const sys_days from = sys_days{first} - (weekday{sys_days{first}} - startDay);
    const sys_days lastDay{last};
    std::vector<year_month_day> out;
    for (sys_days d = from; d <= lastDay || (out.size() % 7) != 0; d += std::chrono::days{1})
        out.emplace_back(d);
    return out;
}

MonthLayout layOutMonth(int year, int month, bool mondayFirst, const std::vector<Entry>& entries,
                        int lanes) {
    assert(lanes >= 1);
    MonthLayout out;
    out.year = year;
    out.month = month;
    out.mondayFirst = mondayFirst;
    for (const year_month_day& d : monthDays(year, month, mondayFirst)) {
        Day day;
        day.date = d;
        day.inMonth = int(d.year()) == year && unsigned(d.month()) == unsigned(month);
        day.holiday = holidays::holidayName(d);
        out.days.push_back(std::move(day));
    }
    out.weeks = static_cast<int>(out.days.size() / 7);

    std::vector<const Entry*> bars, singles;
    for (const Entry& e : entries) (e.isBar() ? bars : singles).push_back(&e);
    for (int w = 0; w < out.weeks; ++w)
        layOutWeek(w, sys_days{out.days[static_cast<std::size_t>(w) * 7].date}, bars, singles,
                   lanes, &out.days[static_cast<std::size_t>(w) * 7], out.bars);
    return out;
}

}  // namespace month_view
