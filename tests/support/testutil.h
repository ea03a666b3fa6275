// Helpers that many tests share: readable QString failures, finding a window's control by its
// name, and putting appointments into a database and reading them back.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "store/database.h"

// Failures print the text, not its bytes.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace testing_support {

// A time limit of a test that guards against a hang or a quadratic cost: the sanitizers make
// the same work several times slower, and a limit must not fail for that alone.
constexpr int timeLimitMs(int ms) {
#ifdef KROMO_SANITIZED
    return ms * 6;
#else
    return ms;
#endif
}

// A bound that only a hang reaches: work that guards against running forever (a hostile file, a
// fifo, a peer that never answers) is stuck once it takes this long, while a loaded machine or
// the sanitizers take seconds. How fast the work is, is the benchmarks' to say (bench/), as a
// ratio to a floor measured in the same run, not a test's.
constexpr int kHangLimitMs = timeLimitMs(120000);

// A request the tests' servers hold is held its whole deadline of 30 s: a stop or a close that
// is to break it off and waits for it instead takes past this.
constexpr int kHeldRequestLimitMs = timeLimitMs(10000);

// Asks `done` every 20 ms, without running an event loop (for other processes' work), until it
// holds or `timeoutMs` have passed; whether it held.
bool pollUntil(const std::function<bool()>& done, int timeoutMs = kHangLimitMs);

// Asks the bus at `address` with dbus-send, without touching this process's own bus connection,
// until it answers (`name` empty) or until `name` has an owner there; whether it did within
// `timeoutMs`. A service started before its bus listens never joins it, so a test waits for the
// bus before it starts the service, and for the service before it talks to it.
bool waitForBus(const QString& address, const QString& name = {}, int timeoutMs = kHangLimitMs);

// What this process has read so far, in bytes, of files, pipes and sockets alike (rchar of
// /proc/self/io); -1 where the system does not say. Work that must not read a whole hostile
// file is held to a count of bytes instead of a time.
qint64 bytesReadByThisProcess();

// The bytes of a file; "<missing>" when it cannot be read, so that a comparison with what the
// file should hold fails.
QByteArray readAll(const QString& path);
// Writes a fixture file whole; throws when it cannot.
void writeAll(const QString& path, const QByteArray& bytes);
// A param.ini holding every key with a valid value, its database at `path`.
QStringList completeIniLines(const QString& path);

// The six stored values of one row of スケジュール.
struct Row {
    QString date, start, end, title, remarks, flag;
    friend bool operator==(const Row&, const Row&) = default;
};
std::ostream& operator<<(std::ostream& os, const Row& r);

// A row with its ID, as read back.
struct StoredRow {
    qint64 id = 0;
    Row row;
    friend bool operator==(const StoredRow&, const StoredRow&) = default;
};
std::ostream& operator<<(std::ostream& os, const StoredRow& r);

// Inserts `r` into スケジュール and returns its ID; with `id` given, the row takes that ID.
qint64 addAppointment(store::Database& db, const Row& r);
qint64 addAppointment(store::Database& db, qint64 id, const Row& r);
// Inserts `rows` in their order as the program writes them and returns their IDs: a row that
// continues the one before it (which ends at 2400; this one starts at 0000 on the next day, with
// the same title, remarks and colour, and covers some time) is recorded as a further day of that
// row's appointment. Each other row is an appointment of its own.
std::vector<qint64> addAppointments(store::Database& db, const std::vector<Row>& rows);
// Inserts `rows` (the days of one appointment, in day order) and records them as its days.
std::vector<qint64> addAppointmentOverDays(store::Database& db, const std::vector<Row>& rows);
// Every row of スケジュール in ID order.
std::vector<StoredRow> storedRows(store::Database& db);
// The same without the IDs.
std::vector<Row> rows(store::Database& db);

// Adds the calendar days from `from` to `to` (DateKeys, inclusive) to 日付, each with its
// weekday and the colour "None" for weekdays, "Blue" for Saturdays, "Red" for Sundays (no
// holidays), in one transaction.
void addPlainCalendar(store::Database& db, const QString& from, const QString& to);

// Makes at `path` a file of the layout before the days of an appointment were recorded (as an
// older release left it): the rows written into it carry no record until the program opens it.
void createFileWithoutDayRecords(const QString& path);

// The child of `window` named `name` (its object name); throws when there is none, so a test
// that looks for a control that was renamed fails with the name in its message.
template <class T>
T* control(const QWidget* window, const QString& name) {
    if (!window) throw std::runtime_error("no window to find " + name.toStdString() + " in");
    T* w = window->findChild<T*>(name);
    if (!w) throw std::runtime_error("no control " + name.toStdString());
    return w;
}

}  // namespace testing_support
