// An iCalendar file of any bytes imported as 「読み込み…」 and kromo --import import it.
#include "common/date.h"
#include "fuzz/entries.h"
#include "fuzz/support.h"
#include "interop/ical.h"
#include "store/calendar.h"
#include "store/database.h"

namespace fuzz {

namespace {

bool timeKey(const QString& t) {
    if (t.size() != 4 || !common::isDigits(t)) return false;
    const int h = t.left(2).toInt(), m = t.mid(2).toInt();
    return m <= 59 && (h < 24 || (h == 24 && m == 0));
}

int rowCount(store::Database& db) {
    return db.openRecordset(QStringLiteral("SELECT count(*) FROM スケジュール ;"))
        .firstText()
        .toInt();
}

}  // namespace

bool icalImport(const std::uint8_t* data, std::size_t size) {
    // One database for the process (keying it costs tens of milliseconds); each input starts
    // from the same calendar of 2024 and no appointments.
    static std::unique_ptr<store::Database> db = [] {
        const QString path = scratchFolder() + QStringLiteral("/ical.mdb");
        store::createEmptyDatabase(path, store::password());
        auto d = store::Database::openWithoutJetConversion(path, store::password());
        store::buildMonths(*d, 2024, 1, 12);
        // Scratch data: no flush to disk at every commit, so the fuzzer runs at speed.
        d->execute(QStringLiteral("PRAGMA synchronous = OFF ;"));
        return d;
    }();
    db->execute(QStringLiteral("DELETE FROM スケジュール ;"));
    db->execute(QStringLiteral("DELETE FROM 日付 WHERE 日付 NOT LIKE '2024*' ;"));

    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    interop::ImportOptions o;
    o.zoneId = QStringLiteral("Europe/Berlin");
    o.today = QDate(2024, 1, 7);
    o.cap = 5000;  // a runaway rule is stopped, not followed; one that wastes steps is skipped
    interop::ImportResult r;
    try {
        r = interop::importCalendar(*db, bytes, o);
    } catch (const interop::Error&) {
        check(rowCount(*db) == 0, "a refused file writes nothing");
        return false;
    }
    check(r.unreadable == r.reasons.size(), "every skipped event has its reason");
    for (const QString& reason : r.reasons)
        check(reason.startsWith(QStringLiteral("「")), "a reason names its event");
    for (const store::Row& row : db->openRecordset(QStringLiteral(
             "SELECT 日付,開始時間,終了時間,スケジュール,備考,フラグ FROM スケジュール ;"))) {
        check(common::parseDateKey(row.text(0)).has_value(), "a row's day is a real day");
        check(timeKey(row.text(1)) && timeKey(row.text(2)), "a row's times are TimeKeys");
        check(row.text(1) <= row.text(2), "a row starts no later than it ends");
        check(!row.text(3).isEmpty() && !row.text(4).isEmpty(),
              "title and remarks are never empty");
        const QString flag = row.text(5);
        check(flag.size() == 1 && flag >= QLatin1String("1") && flag <= QLatin1String("4"),
              "the colour is 1 to 4");
        const QString month = row.text(0).left(6) + QStringLiteral("01");
        check(!db->openRecordset(QStringLiteral("SELECT 日付 FROM 日付 WHERE 日付 = ? ;"), {month})
                   .empty(),
              "the month of every row is in the calendar");
    }
    const int rows = rowCount(*db);
    const interop::ImportResult again = interop::importCalendar(*db, bytes, o);
    check(again.added == 0 && rowCount(*db) == rows, "a second import adds nothing");
    return r.added > 0;
}

}  // namespace fuzz
