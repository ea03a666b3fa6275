// The appointments table スケジュール: its row type, its time of day, and every statement that
// reads or writes its rows. Each function raises store::Error when the engine refuses its
// statement, and leaves the table as it was then; none opens a transaction of its own.
#pragma once

#include <QString>
#include <optional>
#include <span>
#include <vector>

#include "store/database.h"

namespace store {

// A time of day as 開始時間 and 終了時間 store it: four digits "HHMM", from "0000" to "2400"
// ("2400" is the end of the day, as the last row of an appointment over midnight ends).
class TimeOfDay {
  public:
    constexpr TimeOfDay() = default;
    // `minutes` since midnight, 0 to 1440.
    static constexpr TimeOfDay fromMinutes(int minutes) {
        return TimeOfDay(minutes / 60, minutes % 60);
    }
    // The hour and minute of four ASCII digits, whatever their values: "2460" reads as hour
    // 24 and minute 60, since rows written by other programs may hold it and each reader
    // decides what it makes of such a time (isWithinDay). Nothing for any other text.
    static std::optional<TimeOfDay> parse(const QString& text);

    constexpr int hour() const { return hour_; }
    constexpr int minute() const { return minute_; }
    constexpr int minutes() const { return hour_ * 60 + minute_; }
    // A time a day has: "0000" to "2400", minutes below 60.
    constexpr bool isWithinDay() const {
        return minute_ < 60 && (hour_ < 24 || (hour_ == 24 && minute_ == 0));
    }
    // "HHMM", as stored; parse(t.text()) gives t back.
    QString text() const;
    // "HH:MM" of a stored time of four characters; any other text as it stands.
    static QString shown(const QString& stored);

    friend constexpr bool operator==(TimeOfDay, TimeOfDay) = default;

  private:
    constexpr TimeOfDay(int hour, int minute) : hour_(hour), minute_(minute) {}
    int hour_ = 0;
    int minute_ = 0;
};

// One row of スケジュール, one day of an appointment: its six stored values, all texts.
struct AppointmentRow {
    QString date;     // 日付, a DateKey
    QString start;    // 開始時間, a TimeOfDay's text
    QString end;      // 終了時間
    QString title;    // スケジュール
    QString remarks;  // 備考, " " for none
    QString flag;     // フラグ, the colour "1" to "4"
    friend bool operator==(const AppointmentRow&, const AppointmentRow&) = default;
};

// A stored row with its ID.
struct StoredRow {
    qint64 id = 0;
    AppointmentRow row;
    friend bool operator==(const StoredRow&, const StoredRow&) = default;
};

// Writes `row` as a new row and returns its ID.
qint64 insertRow(Database& db, const AppointmentRow& row);
// Writes `rows` as new rows, in their order, and returns their IDs: the IDs insertRow would
// have given them one after the other. Meant for many rows at once (an import); the caller
// holds a transaction, as a failure midway leaves the rows written so far.
std::vector<qint64> insertRows(Database& db, std::span<const AppointmentRow> rows);
// The same for rows held elsewhere, so that a caller with many need not copy them.
std::vector<qint64> insertRowsFrom(Database& db, std::span<const AppointmentRow* const> rows);
// Gives the row numbered `id` the values of `row`; nothing happens when it is gone.
void updateRow(Database& db, qint64 id, const AppointmentRow& row);
// Deletes the row numbered `id`; nothing happens when it is gone.
void deleteRow(Database& db, qint64 id);

// The row numbered `id`; nothing when it is gone.
std::optional<AppointmentRow> readRow(Database& db, qint64 id);
// Every row, in no particular order.
std::vector<StoredRow> allRows(Database& db);
// The rows whose 日付 lies from `fromKey` to `toKey` (both included, compared as texts), in no
// particular order: the days of a period, read through the index of 日付.
std::vector<StoredRow> rowsBetween(Database& db, const QString& fromKey, const QString& toKey);
// The rows of the day `dateKey`, by 開始時間, equal times in ID order (the order in which they
// were entered).
std::vector<StoredRow> rowsOfDay(Database& db, const QString& dateKey);

// How many rows hold exactly the six values of `row`.
int countEqualRows(Database& db, const AppointmentRow& row);

// Deletes the row `id` and every later one (ID above it) with the times, title, remarks and
// colour of `like`, whatever their day: a repetition from `id` on.
void deleteRepetitionsFrom(Database& db, qint64 id, const AppointmentRow& like);
// How many rows deleteRepetitionsFrom would delete besides the row `id`.
int laterRepetitionCount(Database& db, qint64 id, const AppointmentRow& like);

// The rows whose title and remarks `holds` is true of (Database::TextTest with two arguments,
// a NULL as empty text), the latest day first, a day's rows by 開始時間 and then ID; at most
// `limit` of them in `rows`, and in `total` how many there are. Remarks and colour are not
// read. The test is defined on the connection under a name of this function's.
struct MatchingRows {
    std::vector<StoredRow> rows;
    int total = 0;
};
MatchingRows rowsMatching(Database& db, Database::TextTest holds, int limit);

// The rows among `ids` that are there, in ID order. Raises Error when the engine refuses.
std::vector<StoredRow> rowsWithIds(Database& db, const std::vector<qint64>& ids);

}  // namespace store
