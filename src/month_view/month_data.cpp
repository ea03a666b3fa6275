// Reading a month's appointments: the one place where the month view meets the stored rows.
#include "month_view/month_data.h"

#include "common/date.h"
#include "model/months.h"
#include "settings/settings.h"
#include "store/schedule.h"

namespace month_view {

std::vector<Entry> entriesOf(const std::vector<store::Appointment>& appointments) {
    std::vector<Entry> out;
    out.reserve(appointments.size());
    for (const store::Appointment& a : appointments) {
        const auto days = a.days();
        const auto start = a.startMinutes();
        if (!days || days->empty() || !start) continue;
        Entry e;
        e.id = a.firstId();
        e.first = days->front();
        e.last = days->back();
        e.startMinutes = *start;
        e.title = a.title();
        e.color = a.color();
        e.allDay = a.allDay();
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<Entry> readMonth(const settings::Settings& s, store::Database& db, int year, int month,
                             bool mondayFirst) {
    const std::vector<std::chrono::year_month_day> days = monthDays(year, month, mondayFirst);
    const QString from = common::dateKey(days.front());
    const QString to = common::dateKey(days.back());
    store::Transaction t(db);
    model::prepareMonths(db, from, to, settings::holidayRulesOf(s));
    std::vector<Entry> out = entriesOf(store::appointmentsOf(db, store::rowsBetween(db, from, to)));
    t.commit();
    return out;
}

bool mondayFirst(const settings::Settings& s) {
    return s.weekStart == QLatin1String("1");
}

}  // namespace month_view
