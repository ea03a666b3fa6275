// Registration, update and deletion of appointments: the checks of the editor's entries, the
// rows an appointment covers (one per day, plus its repetition), and the statements that write
// them, each group of writes in one transaction.
#include "editor/registration.h"

#include <chrono>

#include "common/date.h"
#include "model/appointments.h"
#include "model/months.h"
#include "store/guarded.h"
#include "store/lookups.h"
#include "store/schedule.h"

namespace editor {

namespace {

using namespace std::chrono;

enum Kind { kDaily = 0, kEveryN = 1, kWeekly = 2, kMonthly = 3, kNone = 4 };

QString startKey(const Entries& e) {
    return e.startYear + e.startMonth + e.startDay;
}
QString endKey(const Entries& e) {
    return e.endYear + e.endMonth + e.endDay;
}
QString startTime(const Entries& e) {
    return e.startHour + e.startMinute;
}
QString endTime(const Entries& e) {
    return e.endHour + e.endMinute;
}

year_month_day startDate(const Entries& e) {
    return common::normalised(e.startYear.toInt(), e.startMonth.toInt(), e.startDay.toInt());
}
year_month_day endDate(const Entries& e) {
    return common::normalised(e.endYear.toInt(), e.endMonth.toInt(), e.endDay.toInt());
}

QString remarksOf(const Entries& e) {
    return storedRemarks(e.remarks);
}

// Days between occurrences; 0 stands for one month.
int stepOf(const Entries& e) {
    switch (e.repeatKind) {
        case kDaily:
            return 1;
        case kEveryN:
            return e.interval.toInt();
        case kWeekly:
            return 7;
        case kMonthly:
            return 0;
        default:
            return 1;
    }
}

}  // namespace

QString storedRemarks(const QString& shown) {
    return shown.isEmpty() ? QStringLiteral(" ") : shown;
}

QString shownRemarks(const QString& stored) {
    return stored == QLatin1String(" ") ? QString() : stored;
}

common::Status check(const Entries& e) {
    const auto refuse = [](const QString& message) {
        return common::Status::failure(common::Status::Kind::Usage, message);
    };
    // The end-date lists are preset by loading; an empty one still must not reach the date
    // arithmetic as an empty key.
    if (e.startYear.isEmpty() || e.startMonth.isEmpty() || e.startDay.isEmpty() ||
        e.endYear.isEmpty() || e.endMonth.isEmpty() || e.endDay.isEmpty())
        return refuse(QStringLiteral("日付が入力されていません。"));
    if (e.startHour.isEmpty() || e.startMinute.isEmpty() || e.endHour.isEmpty() ||
        e.endMinute.isEmpty())
        return refuse(QStringLiteral("時間が正しく設定されていません。設定してください。"));
    // The day lists offer 31 for every month. A row stored under 20240431 matches no day of
    // the calendar, so no page would ever show the appointment the user believes saved.
    if (!common::parseDateKey(startKey(e)) || !common::parseDateKey(endKey(e)))
        return refuse(QStringLiteral("日付が正しく設定されていません。設定してください。"));
    if (e.title.isEmpty())
        return refuse(QStringLiteral("予定内容が入力されていません。入力してください。"));
    if ((startKey(e) + startTime(e)).toLongLong() >= (endKey(e) + endTime(e)).toLongLong())
        return refuse(QStringLiteral(
            "期間が正しくに設定されていません。期間がないかもしくは逆転しています。再設定してくださ"
            "い。"));
    if (e.repeatKind == kEveryN && e.interval.isEmpty())
        return refuse(QStringLiteral("日毎が設定されていません。設定してください。"));
    return common::Status::ok();
}

std::vector<store::AppointmentRow> firstOccurrenceRows(const Entries& e) {
    const QString remarks = remarksOf(e);
    const QString flag = QString::number(e.color);
    const sys_days first{startDate(e)};
    const sys_days last{endDate(e)};
    std::vector<store::AppointmentRow> rows;
    if (first < last) {
        rows.push_back({startKey(e), startTime(e), QStringLiteral("2400"), e.title, remarks, flag});
        for (sys_days d = first + days{1}; d < last; d += days{1})
            rows.push_back({common::dateKey(year_month_day{d}), QStringLiteral("0000"),
                            QStringLiteral("2400"), e.title, remarks, flag});
        // An end at 00:00 is the end of the day before, whose row already runs to "2400"; a
        // last-day row from "0000" to "0000" would cover no time, and the page could not lay it.
        if (endTime(e) != QLatin1String("0000"))
            rows.push_back({endKey(e), QStringLiteral("0000"), endTime(e), e.title, remarks, flag});
    } else {
        rows.push_back({startKey(e), startTime(e), endTime(e), e.title, remarks, flag});
    }
    return rows;
}

std::vector<store::AppointmentRow> repetitionRows(store::Database& db, const Entries& e) {
    std::vector<store::AppointmentRow> rows;
    const int n = e.count.toInt();
    if (n < 2) return rows;
    // The repetition fields are offered for a one-day appointment alone; a count left chosen
    // before the end moved to a later day would repeat the start and end times on each
    // candidate day, rows that run backwards.
    if (sys_days{startDate(e)} < sys_days{endDate(e)}) return rows;
    const int step = stepOf(e);
    // A step of no days would write the start day over and over.
    if (e.repeatKind != kMonthly && step <= 0) return rows;
    const int y = e.startYear.toInt();
    const int m = e.startMonth.toInt();
    const int d = e.startDay.toInt();
    // Each candidate from the start date, so a monthly repetition from the 31st comes back to
    // the 31st after a short month.
    const sys_days start{startDate(e)};
    std::vector<QString> candidates;
    candidates.reserve(static_cast<std::size_t>(n - 1));
    for (int k = 1; k < n; ++k)
        candidates.push_back(e.repeatKind == kMonthly
                                 ? common::dateKey(y, m + k, d)
                                 : common::dateKey(year_month_day{start + days{k * step}}));
    // Each candidate day is looked up in 日付, which holds the prepared months only: those up to
    // the last candidate are built first, or a repetition reaching past them would stop short
    // and the window close as if every day had been written.
    model::prepareMonths(db, common::dateKey(y, m, d), candidates.back(), e.holidays);
    // The calendar's days over the candidates' span at once: one statement, not one per day.
    const QHash<QString, store::CalendarDay> calendar =
        store::lookupDaysBetween(db, candidates.front(), candidates.back());
    const QString remarks = remarksOf(e);
    const QString flag = QString::number(e.color);
    for (const QString& key : candidates) {
        const auto day = calendar.constFind(key);
        if (day == calendar.cend()) break;  // a day missing from a month the calendar holds
        const QString& weekday = day->weekday;
        const QString& color = day->color;
        if (weekday == QLatin1String("1") && e.skipSundays) continue;
        if (weekday == QLatin1String("7") && e.skipSaturdays) continue;
        if (color == QLatin1String("Red") && weekday != QLatin1String("1") && e.skipHolidays)
            continue;
        rows.push_back({key, startTime(e), endTime(e), e.title, remarks, flag});
    }
    return rows;
}

common::Status registerInsert(store::Database& db, const Entries& e) {
    return store::guarded(
        [&] {
            // The repetition's days are looked up in the same transaction as the rows are
            // written: one read transaction for all, not one per day, and what is written is
            // what was read.
            store::Transaction tx(db);
            model::registerAppointment(db, firstOccurrenceRows(e), repetitionRows(db, e));
            tx.commit();
        },
        kSaveFailed);
}

common::Status registerUpdate(store::Database& db, qint64 id, const Entries& e) {
    return registerGroupUpdate(db, {id}, e).status();
}

common::Result<std::vector<qint64>> registerGroupUpdate(store::Database& db,
                                                        const std::vector<qint64>& ids,
                                                        const Entries& e) {
    if (ids.empty()) return std::vector<qint64>{};
    return store::guarded(
        [&] {
            store::Transaction tx(db);
            std::vector<qint64> inserted =
                model::updateAppointment(db, ids, firstOccurrenceRows(e), repetitionRows(db, e));
            tx.commit();
            return inserted;
        },
        kSaveFailed);
}

common::Status deleteRows(store::Database& db, const std::vector<qint64>& ids) {
    return store::guarded([&] { model::deleteRows(db, ids); }, kDeleteFailed);
}

common::Status deleteLaterRepetitions(store::Database& db, qint64 id) {
    return store::guarded([&] { model::deleteLaterRepetitions(db, id); }, kDeleteFailed);
}

int laterRepetitionCount(store::Database& db, qint64 id) {
    const std::optional<store::AppointmentRow> row = store::readRow(db, id);
    if (!row) return 0;
    return store::laterRepetitionCount(db, id, *row);
}

QString deleteQuestion(const QString& dateKey, const QString& title) {
    const std::optional<year_month_day> day = common::parseDateKey(dateKey);
    if (!day) return QStringLiteral("予定「%1」を削除します。よろしいですか。").arg(title);
    // One arg() for all four: a title holding "%1" stays as typed.
    return QStringLiteral("%1年%2月%3日の予定「%4」を削除します。よろしいですか。")
        .arg(QString::number(static_cast<int>(day->year())),
             QString::number(static_cast<unsigned>(day->month())),
             QString::number(static_cast<unsigned>(day->day())), title);
}

QString deleteLaterQuestion(int later) {
    return QStringLiteral("この予定と以降の繰り返し %1 件を削除します。よろしいですか。")
        .arg(later);
}

common::Status deleteRow(store::Database& db, qint64 id) {
    return store::guarded([&] { store::deleteRow(db, id); }, kDeleteFailed);
}

}  // namespace editor
