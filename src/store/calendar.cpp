// The calendar builder: one month of 日付 at a time, by the fixed holiday table and its rules.
#include "store/calendar.h"

#include <array>

#include "common/date.h"

namespace store {

namespace {

// Days of each month by its number; February is decided by the leap-year test instead.
constexpr std::array<int, 13> kMonthDays = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Three dayslots per month: a day of the month, "" for none, or "h" for the day the month's rule
// computes. The table is the system's own and deliberately not kept up with today's law:
// stored calendars were built from it.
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

QString twoDigits(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// The day of the month's n-th Monday (n from 1).
int nthMonday(int year, int month, int n) {
    const int w = common::weekdayNumber(common::normalised(year, month, 1));
    return ((9 - w) % 7) + 1 + 7 * (n - 1);
}

}  // namespace

void dateinst(Database& db, const QString& year, const QString& month) {
    bool yearOk = false;
    const int y = static_cast<short>(year.toShort(&yearOk));
    const int m = month.size() == 2 && common::isDigits(month) ? month.toInt() : 0;
    // Only the program calls this, with its own values; a wrong one must not index past the
    // tables below.
    if (!yearOk || m < 1 || m > 12) throw Error("dateinst: no such month");
    const bool leap = common::isLeapYear(y);

    const int n = month == QLatin1String("02") ? (leap ? 29 : 28) : kMonthDays[m];

    std::array<QString, 3> dayslots;
    for (int i = 0; i < 3; ++i) {
        dayslots[i] = QString::fromLatin1(kHolidayTable[3 * (m - 1) + i]);
        if (dayslots[i] != QLatin1String("h")) continue;
        if (month == QLatin1String("01") || month == QLatin1String("10"))
            dayslots[i] = twoDigits(nthMonday(y, m, 2));
        else if (month == QLatin1String("07") || month == QLatin1String("09"))
            dayslots[i] = twoDigits(nthMonday(y, m, 3));
        else if (month == QLatin1String("03"))
            dayslots[i] = QLatin1String(leap ? "20" : "21");
    }

    // A month is present whole or not at all: the prefill looks only at the first day, so a
    // month left half-built would never be repaired.
    Transaction t(db);
    for (int d = 1; d <= n; ++d) {
        const QString dd = twoDigits(d);
        const int w = common::weekdayNumber(common::normalised(y, m, d));
        QString colour = w == 7   ? QStringLiteral("Blue")
                         : w == 1 ? QStringLiteral("Red")
                                  : QStringLiteral("None");
        for (QString& slot : dayslots) {
            if (slot != dd) continue;
            if (w != 1)
                colour = QStringLiteral("Red");
            else
                slot = twoDigits(d + 1);  // the substitute holiday, found on the next day
        }
        db.execute(QStringLiteral("INSERT INTO 日付 (日付,曜日,色) VALUES('") + year + month + dd +
                   QStringLiteral("','") + QString::number(w) + QStringLiteral("','") + colour +
                   QStringLiteral("') ;"));
    }
    t.commit();
}

namespace {

// Calls `month` with the year and month texts of each of `count` months from (year, month).
template <typename Month>
void eachMonth(int year, int month, int count, Month&& each) {
    for (int i = 0; i < count; ++i) {
        const auto first = common::normalised(year, month + i, 1);
        each(QString::number(static_cast<int>(first.year())),
             twoDigits(static_cast<int>(static_cast<unsigned>(first.month()))));
    }
}

}  // namespace

void prefill(Database& db, int year, int month) {
    eachMonth(year, month, 13, [&db](const QString& yearText, const QString& monthText) {
        Recordset rs = db.openRecordset(QStringLiteral("SELECT 日付 FROM 日付 WHERE 日付 = '") +
                                        yearText + monthText + QStringLiteral("01' ;"));
        if (rs.eof()) dateinst(db, yearText, monthText);
    });
}

void buildMonths(Database& db, int year, int month, int count) {
    eachMonth(year, month, count, [&db](const QString& yearText, const QString& monthText) {
        dateinst(db, yearText, monthText);
    });
}

void july2004Correction(Database& db) {
    Recordset rs = db.openRecordset(
        QStringLiteral("SELECT ID FROM 日付 WHERE 日付 = '20040721' AND 色 = 'Red' ;"));
    if (!rs.eof()) db.execute(QStringLiteral("DELETE FROM 日付 WHERE 日付 LIKE '200407*' ;"));
}

}  // namespace store
