// The record of an appointment's days (複数日), its one-time making for files that predate it,
// and the one reading of it that every caller groups rows by.
#include "store/appointment_days.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <tuple>

#include "common/date.h"

namespace store {

namespace {

using namespace std::chrono;

const QString kForget = QStringLiteral("DELETE FROM 複数日 WHERE 行ID = ? ;");
const QString kNextNumber = QStringLiteral("SELECT coalesce(max(予定), 0) + 1 FROM 複数日 ;");
const QString kRecord = QStringLiteral("INSERT INTO 複数日 (行ID, 予定) VALUES (?, ?) ;");
const QString kRowsWithNumbersBetween = QStringLiteral(
    "SELECT s.ID, s.日付, s.開始時間, s.終了時間, s.スケジュール, s.備考, s.フラグ, a.予定 "
    "FROM スケジュール s LEFT JOIN 複数日 a ON a.行ID = s.ID "
    "WHERE s.日付 >= ? AND s.日付 <= ? ;");
const QString kDaysOfRow = QStringLiteral(
    "SELECT s.ID, s.日付, s.開始時間, s.終了時間, s.スケジュール, s.備考, s.フラグ "
    "FROM 複数日 a JOIN 複数日 b ON b.予定 = a.予定 JOIN スケジュール s ON s.ID = b.行ID "
    "WHERE a.行ID = ? ;");

qint64 numberAt(const Row& row, int field) {
    const Value v = row.field(field);
    const qint64* n = std::get_if<qint64>(&v);
    return n ? *n : toText(v).toLongLong();
}

// Calls `each` with the rows of `sql` (holding "%1" for a list of placeholders) for `values`,
// many to a statement within the engine's 999 parameters; a full batch is prepared once.
template <typename Each>
void inBatches(Database& db, const char* sql, const std::vector<qint64>& values, Each&& each) {
    constexpr std::size_t kBatch = 500;
    for (std::size_t at = 0; at < values.size(); at += kBatch) {
        const std::size_t n = std::min(kBatch, values.size() - at);
        QString marks = QStringLiteral("?");
        for (std::size_t i = 1; i < n; ++i) marks += QStringLiteral(",?");
        const Params params(values.begin() + static_cast<std::ptrdiff_t>(at),
                            values.begin() + static_cast<std::ptrdiff_t>(at + n));
        for (const Row& row : db.openRecordset(QString::fromUtf8(sql).arg(marks), params))
            each(row);
    }
}

// The appointment number of each of `rows` that has a record: only those rows are read, so
// the work follows the rows asked about, not the whole record.
QHash<qint64, qint64> numbersOf(Database& db, const std::vector<StoredRow>& rows) {
    std::vector<qint64> ids;
    ids.reserve(rows.size());
    for (const StoredRow& r : rows) ids.push_back(r.id);
    QHash<qint64, qint64> numberOf;
    inBatches(db, "SELECT 行ID, 予定 FROM 複数日 WHERE 行ID IN (%1) ;", ids,
              [&](const Row& row) { numberOf.insert(numberAt(row, 0), numberAt(row, 1)); });
    return numberOf;
}

bool byDay(const StoredRow& a, const StoredRow& b) {
    return std::tie(a.row.date, a.row.start, a.id) < std::tie(b.row.date, b.row.start, b.id);
}

// `rows` in day order, sorted through an index: moving rows of six texts costs more than
// comparing them, and an export sorts every row of the file.
void sortByDay(std::vector<StoredRow>& rows) {
    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t x, std::size_t y) { return byDay(rows[x], rows[y]); });
    std::vector<StoredRow> sorted;
    sorted.reserve(rows.size());
    for (std::size_t i : order) sorted.push_back(std::move(rows[i]));
    rows = std::move(sorted);
}

// A row that covers some time: one from "0000" to "0000" or "2400" to "2400" continues nothing.
bool coversTime(const AppointmentRow& r) {
    return r.start != r.end;
}

// Whether `next` is the day after `day`'s.
bool followsOn(const AppointmentRow& day, const AppointmentRow& next) {
    const std::optional<year_month_day> a = common::parseDateKey(day.date);
    const std::optional<year_month_day> b = common::parseDateKey(next.date);
    return a && b && sys_days{*a} + days{1} == sys_days{*b};
}

// The runs of rows `rows` (sorted by day) that read as one appointment split over days: a row
// ending "2400" continued on the next day by a row starting "0000" with the same title, remarks
// and colour, the first such in ID order. Runs of one row are left out.
std::vector<std::vector<qint64>> runsOf(const std::vector<StoredRow>& rows) {
    auto key = [](const QString& date, const AppointmentRow& r) {
        return date + QChar(0x1f) + r.title + QChar(0x1f) + r.remarks + QChar(0x1f) + r.flag;
    };
    QHash<QString, std::vector<std::size_t>> continuations;  // in ID order within a day
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].row.start == QLatin1String("0000") && coversTime(rows[i].row))
            continuations[key(rows[i].row.date, rows[i].row)].push_back(i);
    for (auto& list : continuations)
        std::sort(list.begin(), list.end(),
                  [&](std::size_t x, std::size_t y) { return rows[x].id < rows[y].id; });
    std::vector<bool> used(rows.size(), false);
    std::vector<std::vector<qint64>> runs;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (used[i]) continue;
        used[i] = true;
        std::vector<std::size_t> run{i};
        for (;;) {
            const AppointmentRow& last = rows[run.back()].row;
            if (last.end != QLatin1String("2400") || !coversTime(last)) break;
            const std::optional<year_month_day> day = common::parseDateKey(last.date);
            if (!day) break;
            auto it = continuations.find(key(common::dateKey(sys_days{*day} + days{1}), last));
            if (it == continuations.end()) break;
            const auto next =
                std::find_if(it->begin(), it->end(), [&](std::size_t n) { return !used[n]; });
            if (next == it->end()) break;
            used[*next] = true;
            run.push_back(*next);
        }
        // A run of whole days may as well be a daily repetition of a whole-day appointment,
        // which the user changes and deletes a day at a time; only a run that starts after
        // 00:00 or ends before 24:00 is surely one appointment over several days.
        const bool wholeDays = rows[run.front()].row.start == QLatin1String("0000") &&
                               rows[run.back()].row.end == QLatin1String("2400");
        if (run.size() < 2 || wholeDays) continue;
        std::vector<qint64> ids;
        for (std::size_t n : run) ids.push_back(rows[n].id);
        runs.push_back(std::move(ids));
    }
    return runs;
}

}  // namespace

void recordExistingRuns(Database& db) {
    std::vector<StoredRow> rows = allRows(db);
    sortByDay(rows);
    for (const std::vector<qint64>& run : runsOf(rows)) recordAppointmentDays(db, run);
}

void recordAppointmentDays(Database& db, const std::vector<qint64>& ids) {
    if (ids.empty()) return;
    for (qint64 id : ids) db.execute(kForget, {id});
    if (ids.size() < 2) return;
    // An aggregate gives its one row on an empty table too.
    const qint64 number = numberAt(db.openRecordset(kNextNumber)[0], 0);
    for (qint64 id : ids) db.execute(kRecord, {id, number});
}

void recordAppointmentsDays(Database& db, std::span<const std::vector<qint64>> appointments) {
    std::vector<qint64> ids;                         // every row named, to forget first
    std::vector<std::pair<qint64, qint64>> records;  // row ID, appointment number
    qint64 next = 0;
    for (const std::vector<qint64>& days : appointments) {
        ids.insert(ids.end(), days.begin(), days.end());
        if (days.size() < 2) continue;
        // An aggregate gives its one row on an empty table too.
        if (next == 0) next = numberAt(db.openRecordset(kNextNumber)[0], 0);
        for (qint64 id : days) records.emplace_back(id, next);
        ++next;
    }
    // A row recorded before leaves its earlier appointment. Forgotten first, so that the
    // records go in with OR FAIL: a statement that may stop midway (the default on a NOT NULL
    // column) keeps a journal of its own in case it does, which the encrypted file pays for.
    inBatches(db, "DELETE FROM 複数日 WHERE 行ID IN (%1) ;", ids, [](const Row&) {});
    // 400 rows of two values stay within the engine's 999 parameters.
    constexpr std::size_t kRecordsPerStatement = 400;
    for (std::size_t at = 0; at < records.size(); at += kRecordsPerStatement) {
        const std::size_t n = std::min(kRecordsPerStatement, records.size() - at);
        QString sql = QStringLiteral("INSERT OR FAIL INTO 複数日 (行ID, 予定) VALUES (?,?)");
        for (std::size_t i = 1; i < n; ++i) sql += QStringLiteral(",(?,?)");
        Params params;
        params.reserve(2 * n);
        for (std::size_t i = at; i < at + n; ++i)
            params.insert(params.end(), {records[i].first, records[i].second});
        db.execute(sql + QStringLiteral(" ;"), params);
    }
}

// `rows` by appointment, as rowsByAppointment gives them, with the appointment number of each
// recorded row in `numberOf`.
std::vector<AppointmentRows> grouped(std::vector<StoredRow> rows,
                                     const QHash<qint64, qint64>& numberOf) {
    sortByDay(rows);
    std::vector<AppointmentRows> out;
    QHash<qint64, std::size_t> appointmentOfNumber;
    for (StoredRow& r : rows) {
        const auto number = numberOf.constFind(r.id);
        if (number == numberOf.cend()) {
            out.push_back({{std::move(r)}});
            continue;
        }
        // Rows come in day order, so each appointment's first row comes first and the rows
        // after it are added in day order.
        const auto at = appointmentOfNumber.constFind(*number);
        if (at == appointmentOfNumber.cend()) {
            appointmentOfNumber.insert(*number, out.size());
            out.push_back({{std::move(r)}});
        } else {
            out[*at].rows.push_back(std::move(r));
        }
    }
    // The days of one appointment are one stretch of time: where a day in between went (a
    // server's change, a row deleted by another program), the days on either side stand apart.
    std::vector<AppointmentRows> whole;
    whole.reserve(out.size());
    bool split = false;
    for (AppointmentRows& a : out) {
        std::size_t from = 0;
        for (std::size_t i = 1; i <= a.rows.size(); ++i) {
            if (i < a.rows.size() && followsOn(a.rows[i - 1].row, a.rows[i].row)) continue;
            if (from == 0 && i == a.rows.size()) {
                whole.push_back(std::move(a));
                break;
            }
            split = true;
            AppointmentRows part;
            part.rows.assign(std::make_move_iterator(a.rows.begin() + from),
                             std::make_move_iterator(a.rows.begin() + i));
            whole.push_back(std::move(part));
            from = i;
        }
    }
    if (split)
        std::stable_sort(whole.begin(), whole.end(),
                         [](const AppointmentRows& x, const AppointmentRows& y) {
                             return byDay(x.rows.front(), y.rows.front());
                         });
    return whole;
}

std::vector<AppointmentRows> rowsByAppointment(Database& db, std::vector<StoredRow> rows) {
    const QHash<qint64, qint64> numberOf = numbersOf(db, rows);
    return grouped(std::move(rows), numberOf);
}

std::vector<Appointment> appointmentsBetween(Database& db, const QString& fromKey,
                                             const QString& toKey) {
    // The rows and their appointment numbers in one statement: a view that reads weeks at each
    // move pays for no second query over the rows' IDs.
    std::vector<StoredRow> rows;
    QHash<qint64, qint64> numberOf;
    for (const Row& row : db.openRecordset(kRowsWithNumbersBetween, {fromKey, toKey})) {
        const qint64 id = numberAt(row, 0);
        rows.push_back(
            {id, {row.text(1), row.text(2), row.text(3), row.text(4), row.text(5), row.text(6)}});
        if (!isNull(row.field(7))) numberOf.insert(id, numberAt(row, 7));
    }
    std::vector<Appointment> out;
    for (const AppointmentRows& a : grouped(std::move(rows), numberOf))
        out.push_back(a.appointment());
    return out;
}

std::vector<Appointment> appointmentsOf(Database& db, std::vector<StoredRow> rows) {
    std::vector<Appointment> out;
    for (const AppointmentRows& a : rowsByAppointment(db, std::move(rows)))
        out.push_back(a.appointment());
    return out;
}

std::vector<StoredRow> withOtherDays(Database& db, std::vector<StoredRow> rows) {
    QSet<qint64> held;
    for (const StoredRow& r : rows) held.insert(r.id);
    const QHash<qint64, qint64> numberOf = numbersOf(db, rows);
    const QSet<qint64> distinct(numberOf.cbegin(), numberOf.cend());
    const std::vector<qint64> numbers(distinct.cbegin(), distinct.cend());
    inBatches(db,
              "SELECT s.ID, s.日付, s.開始時間, s.終了時間, s.スケジュール, s.備考, s.フラグ "
              "FROM 複数日 a JOIN スケジュール s ON s.ID = a.行ID WHERE a.予定 IN (%1) ;",
              numbers, [&](const Row& day) {
                  const qint64 id = numberAt(day, 0);
                  if (held.contains(id)) return;
                  held.insert(id);
                  rows.push_back({id,
                                  {day.text(1), day.text(2), day.text(3), day.text(4), day.text(5),
                                   day.text(6)}});
              });
    return rows;
}

std::optional<Appointment> appointmentOf(Database& db, qint64 id) {
    std::vector<StoredRow> rows;
    for (const Row& day : db.openRecordset(kDaysOfRow, {id}))
        rows.push_back(
            {numberAt(day, 0),
             {day.text(1), day.text(2), day.text(3), day.text(4), day.text(5), day.text(6)}});
    if (rows.empty()) {
        const std::optional<AppointmentRow> row = readRow(db, id);
        if (!row) return std::nullopt;
        rows.push_back({id, *row});
    }
    for (const AppointmentRows& a : rowsByAppointment(db, std::move(rows)))
        for (const StoredRow& r : a.rows)
            if (r.id == id) return a.appointment();
    return std::nullopt;
}

}  // namespace store
