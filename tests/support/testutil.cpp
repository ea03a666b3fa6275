// Shared test helpers.
#include "support/testutil.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include "store/appointment_days.h"

namespace testing_support {

// Tests `done` before looking at the clock, so a condition that already holds succeeds even with a
// timeout of 0. The limit is checked only between calls: a slow `done` can run past it. The wait
// blocks the thread and runs no event loop, so `done` must process events itself if it depends on
// them.
bool pollUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QThread::msleep(20);
    }
    return true;
}

// With an empty `name` it waits until the bus answers at all; otherwise until somebody owns
// `name`.
bool waitForBus(const QString& address, const QString& name, int timeoutMs) {
    return pollUntil(
        [&] {
            QProcess ask;
            QStringList args{QStringLiteral("--bus=") + address, QStringLiteral("--print-reply"),
                             QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/")};
            if (name.isEmpty())
                args << QStringLiteral("org.freedesktop.DBus.GetId");
            else
                args << QStringLiteral("org.freedesktop.DBus.NameHasOwner")
                     << QStringLiteral("string:") + name;
            ask.start(QStringLiteral("dbus-send"), args);
            // A failed try means "not yet", since the bus may still be starting. One try may hang
            // for 10 s, so the whole wait can exceed `timeoutMs` by about that much.
            if (!ask.waitForFinished(10000) || ask.exitStatus() != QProcess::NormalExit ||
                ask.exitCode() != 0)
                return false;
            // NameHasOwner also succeeds when nobody owns the name, so the exit code is not enough
            // and the reply's text decides.
            return name.isEmpty() || ask.readAllStandardOutput().contains("boolean true");
        },
        timeoutMs);
}

// The count grows with every read call, those served from the page cache and this function's own
// included, so compare two results rather than one with a fixed number. -1 means the count could
// not be had.
qint64 bytesReadByThisProcess() {
    QFile io(QStringLiteral("/proc/self/io"));
    // A file of /proc tells no size: it is at its end before the first read, and read whole.
    if (!io.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:")) return line.mid(6).trimmed().toLongLong();
    return -1;
}

// The marker keeps an absent file distinct from an empty one when contents are compared.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Replaces what the file held. It throws so that a test cannot go on without its fixture.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write the fixture");
}

// Each section is a header, its value and a blank line, except that three blank lines follow the
// value of [tim] and none follows that of [sort].
QStringList completeIniLines(const QString& path) {
    return {"[path]", path,     "", "[x]",  "0",      "",       "[y]",    "0",      "",
            "[h]",    "7140",   "", "[w]",  "9735",   "",       "[bc]",   "B3D9FF", "",
            "[tc]",   "CDE7E7", "", "[rd]", "FF8C8C", "",       "[bl]",   "8C8CFF", "",
            "[tm]",   "FFE6FF", "", "[tl]", "008080", "",       "[1]",    "FFB693", "",
            "[2]",    "FF97CB", "", "[3]",  "FFFF9D", "",       "[disp]", "0",      "",
            "[tim]",  "0",      "", "",     "",       "[sort]", "0"};
}

// GoogleTest prints rows through these operators when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << "{" << r.date.toStdString() << "," << r.start.toStdString() << ","
              << r.end.toStdString() << "," << r.title.toStdString() << ","
              << r.remarks.toStdString() << "," << r.flag.toStdString() << "}";
}

std::ostream& operator<<(std::ostream& os, const StoredRow& r) {
    return os << r.id << ":" << r.row;
}

// The database picks the ID. No days are recorded here: a caller storing an appointment over
// several days passes the IDs to `recordAppointmentDays`.
qint64 addAppointment(store::Database& db, const Row& r) {
    db.execute(QStringLiteral("INSERT INTO スケジュール (日付,開始時間,終了時間,スケジュール,備考,"
                              "フラグ) VALUES (?,?,?,?,?,?) ;"),
               {r.date, r.start, r.end, r.title, r.remarks, r.flag});
    return db.lastInsertId();
}

qint64 addAppointment(store::Database& db, qint64 id, const Row& r) {
    db.execute(QStringLiteral("INSERT INTO スケジュール (ID,日付,開始時間,終了時間,スケジュール,"
                              "備考,フラグ) VALUES (?,?,?,?,?,?,?) ;"),
               {id, r.date, r.start, r.end, r.title, r.remarks, r.flag});
    return db.lastInsertId();
}

// Splits `rows` into runs of adjoining days and records each run as one appointment. Only
// neighbours in the list are compared, so the parts must be given in order.
std::vector<qint64> addAppointments(store::Database& db, const std::vector<Row>& rows) {
    std::vector<qint64> ids;
    std::vector<qint64> days;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        // 20240131 2200–2400 followed by 20240201 0000–0600 with the same title, remarks and flag
        // is one run; the dates are compared as dates, so a month's end does not break it.
        const bool continues =
            i > 0 && rows[i - 1].end == QLatin1String("2400") && r.start == QLatin1String("0000") &&
            r.end != QLatin1String("0000") && r.title == rows[i - 1].title &&
            r.remarks == rows[i - 1].remarks && r.flag == rows[i - 1].flag &&
            QDate::fromString(rows[i - 1].date, QStringLiteral("yyyyMMdd")).addDays(1) ==
                QDate::fromString(r.date, QStringLiteral("yyyyMMdd"));
        // The finished run is recorded before the new row's ID joins `days`. The first row comes
        // here too, with `days` still empty.
        if (!continues) {
            store::recordAppointmentDays(db, days);
            days.clear();
        }
        ids.push_back(addAppointment(db, r));
        days.push_back(ids.back());
    }
    // The last run has no later row to close it.
    store::recordAppointmentDays(db, days);
    return ids;
}

// Takes all rows as one appointment without checking that they adjoin, unlike `addAppointments`.
std::vector<qint64> addAppointmentOverDays(store::Database& db, const std::vector<Row>& rows) {
    std::vector<qint64> ids;
    for (const Row& r : rows) ids.push_back(addAppointment(db, r));
    store::recordAppointmentDays(db, ids);
    return ids;
}

// Ordered by ID so that results compare the same way each time. The ID must be stored as an
// integer, or `std::get` throws.
std::vector<StoredRow> storedRows(store::Database& db) {
    std::vector<StoredRow> out;
    for (const store::Row& row : db.openRecordset(
             QStringLiteral("SELECT ID,日付,開始時間,終了時間,スケジュール,備考,フラグ FROM "
                            "スケジュール ORDER BY ID ;")))
        out.push_back(
            {std::get<qint64>(row.field(0)),
             {row.text(1), row.text(2), row.text(3), row.text(4), row.text(5), row.text(6)}});
    return out;
}

std::vector<Row> rows(store::Database& db) {
    std::vector<Row> out;
    for (const StoredRow& s : storedRows(db)) out.push_back(s.row);
    return out;
}

// Both ends are included; a `from` later than `to` adds nothing. Colours follow the weekday alone,
// so holidays get none of their own.
void addPlainCalendar(store::Database& db, const QString& from, const QString& to) {
    const QDate last = QDate::fromString(to, QStringLiteral("yyyyMMdd"));
    // One transaction for the whole range spares a commit for each day.
    store::Transaction tx(db);
    for (QDate d = QDate::fromString(from, QStringLiteral("yyyyMMdd")); d <= last;
         d = d.addDays(1)) {
        // Qt counts Monday 1 to Sunday 7: Sunday gives 7 % 7 + 1 = 1, Monday 2, Saturday 7.
        const int weekday = d.dayOfWeek() % 7 + 1;  // 1 Sunday … 7 Saturday
        const char* color = weekday == 1 ? "Red" : weekday == 7 ? "Blue" : "None";
        db.execute(QStringLiteral("INSERT INTO 日付 (日付,曜日,色) VALUES (?,?,?) ;"),
                   {d.toString(QStringLiteral("yyyyMMdd")), QString::number(weekday),
                    QString::fromLatin1(color)});
    }
    tx.commit();
}

// Builds the current schema, then takes the day records out of it.
void createFileWithoutDayRecords(const QString& path) {
    store::createSchema(path, store::password());
    auto db = store::Database::openWithoutJetConversion(path, store::password());
    // Dropped by name because DROP TABLE removes only the triggers attached to that table.
    db->execute(QStringLiteral("DROP TRIGGER 複数日_削除 ;"));
    db->execute(QStringLiteral("DROP TABLE 複数日 ;"));
    // Dropping objects leaves `user_version` alone, so the older number must be written
    // separately.
    db->execute(QStringLiteral("PRAGMA user_version = 9 ;"));
}

}  // namespace testing_support
