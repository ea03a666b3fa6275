// The calendar builder: one month of 日付 at a time, by the fixed holiday table and its rules
// or by the holidays of the law.
#include "store/calendar.h"

#include <array>
#include <cassert>
#include <chrono>
#include <vector>

#include "common/date.h"
#include "holidays/holidays.h"
#include "store/schema.h"

namespace store {

using namespace std::chrono;

namespace {

// Three dayslots per month: a day of the month, "" for none, or "h" for the day the month's rule
// computes. The table is the system's own and deliberately not kept up with today's law:
// stored calendars were built from it, and it stays the default.
constexpr std::array<const char*, 36> kHolidayTable = {
    "01", "h",  "",    // 01: the second Monday
    "11", "",   "",    // 02
    "h",  "",   "",    // 03: the 20th in a leap year, the 21st otherwise
    "29", "",   "",    // 04
    "03", "04", "05",  // 05
    "",   "",   "",    // 06
    "h",  "",   "",    // 07: the third Monday
    "",   "",   "",    // 08
    "h",  "23", "",    // 09: the third Monday
    "h",  "",   "",    // 10: the second Monday
    "03", "23", "",    // 11
    "23", "",   "",    // 12
};

QString twoDigits(unsigned n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString twoDigits(const std::chrono::day& d) {
    return twoDigits(static_cast<unsigned>(d));
}

QString twoDigits(const std::chrono::month& m) {
    return twoDigits(static_cast<unsigned>(m));
}

const QString kRed = QStringLiteral("Red");
const QString kBlue = QStringLiteral("Blue");
const QString kNone = QStringLiteral("None");

// The colour of each day of the month by the table: a slot day is "Red" (also on a Saturday);
// a slot day on a Sunday moves its slot to the next day, the substitute holiday.
std::vector<QString> tableColors(const year_month& ym) {
    const unsigned m = static_cast<unsigned>(ym.month());
    const auto mondayOf = [&ym](unsigned n) {
        return twoDigits(year_month_day{ym.year() / ym.month() / Monday[n]}.day());
    };
    std::array<QString, 3> dayslots;
    for (unsigned i = 0; i < 3; ++i) {
        dayslots[i] = QString::fromLatin1(kHolidayTable[3 * (m - 1) + i]);
        if (dayslots[i] != QLatin1String("h")) continue;
        if (m == 1 || m == 10)
            dayslots[i] = mondayOf(2);
        else if (m == 7 || m == 9)
            dayslots[i] = mondayOf(3);
        else if (m == 3)
            dayslots[i] = QLatin1String(ym.year().is_leap() ? "20" : "21");
    }

    std::vector<QString> colors;
    const unsigned n = static_cast<unsigned>((ym / std::chrono::last).day());
    for (unsigned d = 1; d <= n; ++d) {
        const weekday w{sys_days{ym / std::chrono::day{d}}};
        const QString dd = twoDigits(d);
        QString color = w == Saturday ? kBlue : w == Sunday ? kRed : kNone;
        for (QString& slot : dayslots) {
            if (slot != dd) continue;
            if (w != Sunday)
                color = kRed;
            else
                slot = twoDigits(d + 1);  // the substitute holiday, found on the next day
        }
        colors.push_back(color);
    }
    return colors;
}

// The colour of each day by the law: a holiday is "Red" also on a Saturday.
std::vector<QString> lawColors(const year_month& ym) {
    std::vector<QString> colors;
    const year_month_day_last last{ym / std::chrono::last};
    for (sys_days d = sys_days{ym / 1}; d <= sys_days{last}; d += days{1}) {
        const weekday w{d};
        colors.push_back(holidays::isHoliday(year_month_day{d}) || w == Sunday ? kRed
                         : w == Saturday                                       ? kBlue
                                                                               : kNone);
    }
    return colors;
}

// The month's rows, inserted in day order, inside the caller's transaction.
void insertMonth(Database& db, const QString& year, const QString& month, HolidayRules rules) {
    bool yearOk = false;
    const short y = year.toShort(&yearOk);
    const unsigned m = month.size() == 2 && common::isDigits(month) ? month.toUInt() : 0;
    assert(yearOk && m >= 1 && m <= 12 && "buildMonth: no such month");
    // Without assertions a wrong month builds nothing rather than reading past the table.
    if (!yearOk || m < 1 || m > 12) return;

    const year_month ym{std::chrono::year{y}, std::chrono::month{m}};
    const std::vector<QString> colors =
        rules == HolidayRules::Law ? lawColors(ym) : tableColors(ym);
    // The whole month in one statement, of one of four texts: the connection prepares each
    // once, where a text of each day's values was a statement of its own to prepare (an import
    // of ten years builds 120 months).
    QString sql = QStringLiteral("INSERT INTO 日付 (日付,曜日,色) VALUES ");
    Params params;
    params.reserve(3 * colors.size());
    for (unsigned d = 1; d <= colors.size(); ++d) {
        const int w = common::weekdayNumber(ym / std::chrono::day{d});
        sql += d == 1 ? QStringLiteral("(?,?,?)") : QStringLiteral(",(?,?,?)");
        params.insert(params.end(),
                      {year + month + twoDigits(d), QString::number(w), colors[d - 1]});
    }
    if (!params.empty()) db.execute(sql + QStringLiteral(" ;"), params);
}

// Calls `each` with the year and month texts of each of `count` months from (year, month).
template <typename Month>
void eachMonth(int year, int month, int count, Month&& each) {
    for (int i = 0; i < count; ++i) {
        const auto first = common::normalised(year, month + i, 1);
        each(QString::number(static_cast<int>(first.year())), twoDigits(first.month()));
    }
}

}  // namespace

void buildMonth(Database& db, const QString& year, const QString& month, HolidayRules rules) {
    // A month is present whole or not at all: the prefill looks only at the first day, so a
    // month left half-built would never be repaired.
    Transaction t(db);
    insertMonth(db, year, month, rules);
    t.commit();
}

QStringList prefill(Database& db, int year, int month, HolidayRules rules) {
    if (rules == HolidayRules::Law) {
        // Recorded in the file, so that a copy of it carries the record with it; the record
        // and the rebuild are kept together or not at all.
        if (!schema::lawApplied(db)) {
            Transaction t(db);
            rebuildFrom(db, year, month, HolidayRules::Law);
            schema::recordLawApplied(db);
            t.commit();
        }
    }
    QStringList built;
    eachMonth(year, month, 13,
              [&db, rules, &built](const QString& yearText, const QString& monthText) {
                  if (!db.openRecordset(QStringLiteral("SELECT 日付 FROM 日付 WHERE 日付 = '") +
                                        yearText + monthText + QStringLiteral("01' ;"))
                           .empty())
                      return;
                  buildMonth(db, yearText, monthText, rules);
                  built << yearText + monthText;
              });
    return built;
}

void buildMonths(Database& db, int year, int month, int count, HolidayRules rules) {
    eachMonth(year, month, count, [&db, rules](const QString& yearText, const QString& monthText) {
        buildMonth(db, yearText, monthText, rules);
    });
}

QStringList buildMissingMonths(Database& db, const QString& first, const QString& last,
                               HolidayRules rules) {
    const auto from = common::parseDateKey(first);
    const auto to = common::parseDateKey(last);
    QStringList built;
    if (!from || !to) return built;
    year_month ym = from->year() / from->month();
    const year_month end = to->year() / to->month();
    Transaction t(db);
    for (; ym <= end; ym += months{1}) {
        const QString yearText = QString::number(static_cast<int>(ym.year()));
        const QString monthText = twoDigits(ym.month());
        if (!db.openRecordset(QStringLiteral("SELECT 日付 FROM 日付 WHERE 日付 = ? ;"),
                              {yearText + monthText + QStringLiteral("01")})
                 .empty())
            continue;
        insertMonth(db, yearText, monthText, rules);
        built << yearText + monthText;
    }
    t.commit();
    return built;
}

QStringList ensureMonths(Database& db, const QSet<QString>& months, HolidayRules rules) {
    QStringList sorted(months.begin(), months.end());
    sorted.sort();
    QStringList built;
    for (const QString& ym : sorted) {
        if (!db.openRecordset(QStringLiteral("SELECT 日付 FROM 日付 WHERE 日付 = ? ;"),
                              {ym + QStringLiteral("01")})
                 .empty())
            continue;
        buildMonth(db, ym.left(4), ym.mid(4), rules);
        built << ym;
    }
    return built;
}

QDate lastPreparedDay(Database& db, QDate today) {
    if (const auto d = common::parseDateKey(
            db.openRecordset(QStringLiteral("SELECT MAX(日付) FROM 日付 ;")).firstText()))
        return QDate(int(d->year()), unsigned(d->month()), unsigned(d->day()));
    const QDate first(today.year(), today.month(), 1);
    return first.addMonths(13).addDays(-1);
}

void rebuildFrom(Database& db, int year, int month, HolidayRules rules) {
    const auto first = common::normalised(year, month, 1);
    // The months to rebuild, read whole before the first change. Keys of other shapes (an
    // imported table may hold anything) name no month and are left alone.
    std::vector<std::pair<QString, QString>> months;
    {
        for (const Row& row : db.openRecordset(
                 QStringLiteral(
                     "SELECT DISTINCT substr(日付,1,6) FROM 日付 WHERE 日付 >= ? ORDER BY 1 ;"),
                 {common::dateKey(first)})) {
            const QString ym = row.text(0);
            if (ym.size() != 6 || !common::isDigits(ym)) continue;
            const unsigned m = ym.mid(4).toUInt();
            if (m < 1 || m > 12) continue;
            months.emplace_back(ym.left(4), ym.mid(4));
        }
    }

    Transaction t(db);
    for (const auto& [yearText, monthText] : months) {
        db.execute(QStringLiteral("DELETE FROM 日付 WHERE 日付 LIKE ? ;"),
                   {yearText + monthText + QLatin1Char('*')});
        insertMonth(db, yearText, monthText, rules);
    }
    t.commit();
}

void july2004Correction(Database& db) {
    if (!db.openRecordset(
               QStringLiteral("SELECT ID FROM 日付 WHERE 日付 = '20040721' AND 色 = 'Red' ;"))
             .empty())
        db.execute(QStringLiteral("DELETE FROM 日付 WHERE 日付 LIKE '200407*' ;"));
}

}  // namespace store
