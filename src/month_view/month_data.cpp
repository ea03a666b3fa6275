// Reading a month's appointments: the one place where the month view meets the stored rows.
#include "month_view/month_data.h"

#include <algorithm>
#include <optional>

#include "store/guarded.h"

#include "common/date.h"
#include "model/months.h"
#include "settings/settings.h"
#include "store/schedule.h"

namespace month_view {

std::vector<Entry> entriesOf(const std::vector<store::Appointment>& appointments) {
    std::vector<Entry> out;
    out.reserve(appointments.size());
    for (const store::Appointment& a : appointments) {
        const auto start = a.startMinutes();
        if (a.days.empty() || !start ||
            !std::all_of(a.days.begin(), a.days.end(),
                         [](const store::AppointmentDay& d) { return d.date.ok(); }))
            continue;
        Entry e;
        e.id = a.firstId();
        e.first = a.first().date;
        e.last = a.last().date;
        e.startMinutes = *start;
        e.title = a.title;
        e.color = a.color;
        e.allDay = a.allDay();
        out.push_back(std::move(e));
    }
    return out;
}

common::Result<std::vector<Entry>> readMonth(const settings::Settings& s, store::Database& db,
                                             int year, int month, bool mondayFirst) {
    const std::vector<std::chrono::year_month_day> days = monthDays(year, month, mondayFirst);
    const QString from = common::dateKey(days.front());
    const QString to = common::dateKey(days.back());
    return store::guarded([&] {
        store::Transaction t(db);
        model::prepareMonths(db, from, to, settings::holidayRulesOf(s));
        std::vector<Entry> out = entriesOf(store::appointmentsBetween(db, from, to));
        t.commit();
        return out;
    });
}

common::Status writeMonthPdfOf(const settings::Settings& s, store::Database& db,
                               MonthContent content, const Style& style, const QString& file,
                               const QPageLayout& layout) {
    std::optional<common::Status> written;
    const common::Status read = store::guarded([&] {
        // The months the weeks lack are kept only once the file is written, as for a period.
        store::Transaction months(db);
        common::Result<std::vector<Entry>> entries =
            readMonth(s, db, content.year, content.month, content.mondayFirst);
        if (!entries) {
            written = entries.status();
            return;
        }
        content.entries = *entries;
        written = writeMonthPdf(file, content, style, {db.path()}, layout);
        if (!written->isOk()) return;
        try {
            months.commit();
        } catch (const store::Error&) {
            // The PDF stands; the months are built again the next time they are shown.
        }
    });
    return read.isOk() ? *written : read;
}

bool mondayFirst(const settings::Settings& s) {
    return s.weekStart == QLatin1String("1");
}

}  // namespace month_view
