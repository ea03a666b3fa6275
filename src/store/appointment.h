// An appointment as every part of the program reads it: its days as dates, its times as times
// of day, its colour as a number, with the row IDs of its days. Rows of スケジュール become this
// value in store/ alone (schedule.h reads them, appointment_days.h groups them) and are turned
// back into their stored texts there too; no other folder reads "HHMM" or "YYYYMMDD".
#pragma once

#include <QString>
#include <QVarLengthArray>
#include <chrono>
#include <optional>
#include <vector>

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
    // "HH:MM", as the search list and a reminder show it.
    QString shown() const;

    friend constexpr bool operator==(TimeOfDay, TimeOfDay) = default;

  private:
    constexpr TimeOfDay(int hour, int minute) : hour_(hour), minute_(minute) {}
    int hour_ = 0;
    int minute_ = 0;
};

// "HH:MM" of a time, the empty text for a stored time that was none.
QString shownTime(const std::optional<TimeOfDay>& t);

// One day of an appointment: one row of スケジュール.
//
// What a row that this program would never write becomes (rows of other programs, of old
// files): its texts are not refused, so that every part shows such a row as it did when it
// read the texts itself.
// - 日付 of eight digits that name no real day (20240431) keeps those numbers in a date that
//   is not ok(); any other text gives year 0, month 0, day 0 (not ok() either). The page never
//   meets one (it reads the rows of a real day); the search list shows its eight digits.
// - 開始時間 and 終了時間 of four ASCII digits keep their values as they stand ("2460",
//   "2500": see TimeOfDay); any other text is nothing. The page leaves out a day whose time is
//   nothing, or past 24 hours or 59 minutes; a reminder never comes for a start that is nothing.
struct AppointmentDay {
    qint64 id = 0;
    std::chrono::year_month_day date;
    std::optional<TimeOfDay> start;
    std::optional<TimeOfDay> end;
    friend bool operator==(const AppointmentDay&, const AppointmentDay&) = default;
};

// One appointment: its days in day order (at least one), and what they say. The title,
// remarks and colour are those of the first day's row (the rows of one appointment are
// written alike).
struct Appointment {
    // Room for one day inside: most appointments have one, and the page and the search read
    // thousands of them, each of one row.
    QVarLengthArray<AppointmentDay, 1> days;
    QString title;    // スケジュール
    QString remarks;  // 備考; empty for none, which the row stores as " "
    int color = 0;    // フラグ "1" to "4" as 1 to 4; 0 for any other stored text

    qint64 firstId() const { return days.front().id; }
    std::vector<qint64> ids() const;
    const AppointmentDay& first() const { return days.front(); }
    const AppointmentDay& last() const { return days.back(); }
    // Minutes from midnight of the first day's start and of the last day's end (1440 for
    // 24:00); nothing when that time is no time of a day.
    std::optional<int> startMinutes() const;
    std::optional<int> endMinutes() const;
    // Every day runs from 00:00 to 24:00.
    bool allDay() const;

    friend bool operator==(const Appointment&, const Appointment&) = default;
};

}  // namespace store
