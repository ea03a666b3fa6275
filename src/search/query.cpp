// The search over every appointment: the words of the query matched inside the engine, and
// the line of the result list.
#include "search/query.h"

#include <string>
#include <vector>

#include "common/date.h"
#include "search/match.h"
#include "store/schedule.h"

namespace search {

namespace {

const char* const kWeekdays[] = {"日", "月", "火", "水", "木", "金", "土"};

}  // namespace

Result findAppointments(store::Database& db, const QString& query, int limit) {
    Result result;
    const QStringList words = searchWords(query);
    if (words.isEmpty()) return result;
    // The words in search form, once for the whole statement; each row's title and remarks
    // are matched against them inside the engine, so rows that do not match are never copied
    // out.
    std::vector<std::string> utf8;
    for (const QString& w : words) utf8.push_back(w.toStdString());
    store::MatchingRows found = store::rowsMatching(
        db,
        [utf8](std::span<const std::string_view> texts) {
            return matchesAllUtf8(utf8, texts[0], texts[1]);
        },
        limit);
    result.total = found.total;
    result.rows = std::move(found.rows);
    return result;
}

QString resultLine(const store::Appointment& found) {
    const store::AppointmentDay& d = found.first();
    const QString day =
        d.date.ok() ? QStringLiteral("%1/%2/%3(%4)")
                          .arg(static_cast<int>(d.date.year()), 4, 10, QLatin1Char('0'))
                          .arg(static_cast<unsigned>(d.date.month()), 2, 10, QLatin1Char('0'))
                          .arg(static_cast<unsigned>(d.date.day()), 2, 10, QLatin1Char('0'))
                          .arg(QString::fromUtf8(kWeekdays[common::weekdayNumber(d.date) - 1]))
                    : common::dateKey(d.date);
    return QStringLiteral("%1 %2～%3  %4")
        .arg(day, store::shownTime(d.start), store::shownTime(d.end), found.title);
}

}  // namespace search
