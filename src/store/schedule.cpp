// The statements on スケジュール. Their texts are constants with "?" parameters, so that the
// connection prepares each once and reuses it for every row.
#include "store/schedule.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "common/date.h"

namespace store {

namespace {

const QString kInsert = QStringLiteral(
    "INSERT INTO スケジュール (日付,開始時間,終了時間,スケジュール,備考,フラグ) "
    "VALUES (?,?,?,?,?,?) ;");
const QString kUpdate = QStringLiteral(
    "UPDATE スケジュール SET 日付 = ?,開始時間 = ?,終了時間 = ?,スケジュール = ?,備考 = ?,"
    "フラグ = ? WHERE ID = ? ;");
const QString kDelete = QStringLiteral("DELETE FROM スケジュール WHERE ID = ? ;");
const QString kById = QStringLiteral(
    "SELECT 日付,開始時間,終了時間,スケジュール,備考,フラグ FROM スケジュール WHERE ID = ? ;");
const QString kAll =
    QStringLiteral("SELECT ID,日付,開始時間,終了時間,スケジュール,備考,フラグ FROM スケジュール ;");
const QString kBetween = QStringLiteral(
    "SELECT ID,日付,開始時間,終了時間,スケジュール,備考,フラグ FROM スケジュール "
    "WHERE 日付 >= ? AND 日付 <= ? ;");
const QString kOfDay = QStringLiteral(
    "SELECT 開始時間,終了時間,スケジュール,備考,フラグ,ID FROM スケジュール WHERE 日付 = ? ORDER "
    "BY 開始時間, ID;");
const QString kCountEqual = QStringLiteral(
    "SELECT count(*) FROM スケジュール WHERE 日付 = ? AND 開始時間 = ? "
    "AND 終了時間 = ? AND スケジュール = ? AND 備考 = ? AND フラグ = ? ;");
const QString kDeleteFrom = QStringLiteral(
    "DELETE FROM スケジュール WHERE 開始時間 = ? AND 終了時間 = ? AND スケジュール = ? "
    "AND 備考 = ? AND フラグ = ? AND ID >= ? ;");
const QString kCountLater = QStringLiteral(
    "SELECT count(*) FROM スケジュール WHERE 開始時間 = ? AND 終了時間 = ? AND スケジュール = ? "
    "AND 備考 = ? AND フラグ = ? AND ID > ? ;");
// One pass over the table, then a sort of the rows found: walking the index of 日付 instead
// would look every row up in the table a second time.
const QString kMatching = QStringLiteral(
    "SELECT ID,日付,開始時間,終了時間,スケジュール FROM スケジュール NOT INDEXED "
    "WHERE kromo_search(スケジュール,備考) "
    "ORDER BY 日付 DESC,開始時間,ID ;");
// The ID column is INTEGER PRIMARY KEY, so the engine gives a number; a Null (no such row in
// an outer join) counts as 0.
qint64 idOf(const Value& v) {
    const qint64* n = std::get_if<qint64>(&v);
    return n ? *n : toText(v).toLongLong();
}

// The row whose ID is field 0 and whose six values follow it in their stored order.
StoredRow storedRowOf(const Row& row) {
    return {idOf(row.field(0)),
            {row.text(1), row.text(2), row.text(3), row.text(4), row.text(5), row.text(6)}};
}

Params valuesOf(const AppointmentRow& r) {
    return {r.date, r.start, r.end, r.title, r.remarks, r.flag};
}

Params repetitionOf(const AppointmentRow& like, qint64 id) {
    return {like.start, like.end, like.title, like.remarks, like.flag, id};
}

const QString kNoRemarks = QStringLiteral(" ");

// The date of a stored 日付: eight ASCII digits as year, month and day whatever their values
// (a date that is not ok() when they name no real day), any other text as 0000-00-00.
std::chrono::year_month_day dateOf(const QString& text) {
    using namespace std::chrono;
    if (text.size() != 8) return year_month_day{year{0}, month{0}, day{0}};
    int digit[8];
    for (int i = 0; i < 8; ++i) {
        const char16_t ch = text[i].unicode();
        if (ch < u'0' || ch > u'9') return year_month_day{year{0}, month{0}, day{0}};
        digit[i] = ch - u'0';
    }
    const int y = digit[0] * 1000 + digit[1] * 100 + digit[2] * 10 + digit[3];
    const unsigned m = static_cast<unsigned>(digit[4] * 10 + digit[5]);
    const unsigned d = static_cast<unsigned>(digit[6] * 10 + digit[7]);
    return year_month_day{year{y}, month{m}, day{d}};
}

int colorOf(const QString& flag) {
    if (flag.size() == 1 && flag[0] >= QLatin1Char('1') && flag[0] <= QLatin1Char('4'))
        return flag[0].unicode() - u'0';
    return 0;
}

QString remarksOf(const QString& stored) {
    return stored == kNoRemarks ? QString() : stored;
}

// The appointment of one row, read as that day alone.
Appointment oneDayOf(qint64 id, std::chrono::year_month_day date, const QString& start,
                     const QString& end, QString title, const QString& remarks,
                     const QString& flag) {
    Appointment a;
    a.days.push_back({id, date, TimeOfDay::parse(start), TimeOfDay::parse(end)});
    a.title = std::move(title);
    a.remarks = remarksOf(remarks);
    a.color = colorOf(flag);
    return a;
}

}  // namespace

AppointmentDay dayOf(const StoredRow& r) {
    return {r.id, dateOf(r.row.date), TimeOfDay::parse(r.row.start), TimeOfDay::parse(r.row.end)};
}

Appointment appointmentOfRows(const std::vector<StoredRow>& rows) {
    Appointment a;
    a.days.reserve(static_cast<qsizetype>(rows.size()));
    for (const StoredRow& r : rows) a.days.push_back(dayOf(r));
    const AppointmentRow& first = rows.front().row;
    a.title = first.title;
    a.remarks = remarksOf(first.remarks);
    a.color = colorOf(first.flag);
    return a;
}

AppointmentRow rowOf(const Appointment& a, const AppointmentDay& day) {
    auto timeText = [](const std::optional<TimeOfDay>& t) { return t ? t->text() : QString(); };
    return {common::dateKey(day.date),
            timeText(day.start),
            timeText(day.end),
            a.title,
            a.remarks.isEmpty() ? kNoRemarks : a.remarks,
            QString::number(a.color >= 1 && a.color <= 4 ? a.color : 4)};
}

qint64 insertRow(Database& db, const AppointmentRow& row) {
    db.execute(kInsert, valuesOf(row));
    return db.lastInsertId();
}

namespace {

// The ID the engine gives the next row of スケジュール: one past the largest it ever gave
// (AUTOINCREMENT keeps that in sqlite_sequence) or holds.
qint64 lastRowId(Database& db) {
    const Recordset rs = db.openRecordset(QStringLiteral(
        "SELECT max(ifnull((SELECT seq FROM sqlite_sequence WHERE name = 'スケジュール'), 0), "
        "ifnull((SELECT max(ID) FROM スケジュール), 0)) ;"));
    return idOf(rs[0].field(0));
}

// Rows to one statement: seven values each stay within the engine's 999 parameters, and an
// import's time goes into its statements, not into the rows.
constexpr std::size_t kRowsPerInsert = 140;

QString insertOf(std::size_t rows) {
    // OR FAIL: an ID given here could only meet a row that the engine's own numbering would
    // have met too. Unlike the default it needs no journal of its own for each statement, in
    // case a row midway fails (an import holds a transaction, which a failure rolls back
    // whole); with the file encrypted, that journal costs as much as the rows.
    QString sql = QStringLiteral(
        "INSERT OR FAIL INTO スケジュール (ID,日付,開始時間,終了時間,スケジュール,備考,フラグ) "
        "VALUES ");
    for (std::size_t i = 0; i < rows; ++i)
        sql += i == 0 ? QStringLiteral("(?,?,?,?,?,?,?)") : QStringLiteral(",(?,?,?,?,?,?,?)");
    return sql + QStringLiteral(" ;");
}

}  // namespace

std::vector<qint64> insertRows(Database& db, std::span<const AppointmentRow> rows) {
    std::vector<const AppointmentRow*> each;
    each.reserve(rows.size());
    for (const AppointmentRow& r : rows) each.push_back(&r);
    return insertRowsFrom(db, each);
}

std::vector<qint64> insertRowsFrom(Database& db, std::span<const AppointmentRow* const> rows) {
    std::vector<qint64> ids;
    ids.reserve(rows.size());
    if (rows.empty()) return ids;
    const qint64 last = lastRowId(db);
    // At the end of the numbers the engine refuses the row (or picks one): let it, row by row.
    if (last > std::numeric_limits<qint64>::max() - static_cast<qint64>(rows.size())) {
        for (const AppointmentRow* r : rows) ids.push_back(insertRow(db, *r));
        return ids;
    }
    // The IDs are given here, as the engine would give them, so that many rows go in one
    // statement and each still knows its ID.
    static const QString kFullInsert = insertOf(kRowsPerInsert);
    for (std::size_t at = 0; at < rows.size(); at += kRowsPerInsert) {
        const std::size_t n = std::min(kRowsPerInsert, rows.size() - at);
        Params params;
        params.reserve(n * 7);
        for (std::size_t i = 0; i < n; ++i) {
            const AppointmentRow& r = *rows[at + i];
            const qint64 id = last + static_cast<qint64>(at + i) + 1;
            params.insert(params.end(), {id, r.date, r.start, r.end, r.title, r.remarks, r.flag});
            ids.push_back(id);
        }
        db.execute(n == kRowsPerInsert ? kFullInsert : insertOf(n), params);
    }
    return ids;
}

void updateRow(Database& db, qint64 id, const AppointmentRow& row) {
    Params p = valuesOf(row);
    p.emplace_back(id);
    db.execute(kUpdate, p);
}

void deleteRow(Database& db, qint64 id) {
    db.execute(kDelete, {id});
}

std::optional<AppointmentRow> readRow(Database& db, qint64 id) {
    const std::optional<Row> row = db.openRecordset(kById, {id}).first();
    if (!row) return std::nullopt;
    return AppointmentRow{row->text(0), row->text(1), row->text(2),
                          row->text(3), row->text(4), row->text(5)};
}

std::vector<StoredRow> allRows(Database& db) {
    std::vector<StoredRow> out;
    for (const Row& row : db.openRecordset(kAll)) out.push_back(storedRowOf(row));
    return out;
}

std::vector<StoredRow> rowsBetween(Database& db, const QString& fromKey, const QString& toKey) {
    std::vector<StoredRow> out;
    for (const Row& row : db.openRecordset(kBetween, {fromKey, toKey}))
        out.push_back(storedRowOf(row));
    return out;
}

std::vector<Appointment> appointmentsOnDay(Database& db, std::chrono::year_month_day date) {
    std::vector<Appointment> out;
    const Recordset rs = db.openRecordset(kOfDay, {common::dateKey(date)});
    out.reserve(rs.size());
    for (const Row& row : rs)
        out.push_back(oneDayOf(idOf(row.field(5)), date, row.text(0), row.text(1), row.text(2),
                               row.text(3), row.text(4)));
    return out;
}

int countEqualRows(Database& db, const AppointmentRow& row) {
    return db.openRecordset(kCountEqual, valuesOf(row)).firstText().toInt();
}

void deleteRepetitionsFrom(Database& db, qint64 id, const AppointmentRow& like) {
    db.execute(kDeleteFrom, repetitionOf(like, id));
}

int laterRepetitionCount(Database& db, qint64 id, const AppointmentRow& like) {
    return db.openRecordset(kCountLater, repetitionOf(like, id)).firstText().toInt();
}

MatchingRows rowsMatching(Database& db, Database::TextTest holds, int limit) {
    db.defineTextTest("kromo_search", 2, std::move(holds));
    MatchingRows out;
    const Recordset rs = db.openRecordset(kMatching);
    out.total = static_cast<int>(rs.size());
    out.rows.reserve(static_cast<std::size_t>(std::clamp(out.total, 0, std::max(limit, 0))));
    for (const Row& row : rs) {
        if (static_cast<int>(out.rows.size()) >= limit) break;
        out.rows.push_back(oneDayOf(idOf(row.field(0)), dateOf(row.text(1)), row.text(2),
                                    row.text(3), row.text(4), QString(), QString()));
    }
    return out;
}

std::vector<StoredRow> rowsWithIds(Database& db, const std::vector<qint64>& ids) {
    std::vector<qint64> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    std::vector<StoredRow> out;
    // Many IDs to a statement (a first run marks every row), within the engine's 999
    // parameters; a statement of a full batch is prepared once.
    constexpr std::size_t kBatch = 500;
    for (std::size_t at = 0; at < sorted.size(); at += kBatch) {
        const std::size_t n = std::min(kBatch, sorted.size() - at);
        QString marks = QStringLiteral("?");
        for (std::size_t i = 1; i < n; ++i) marks += QStringLiteral(",?");
        Params params(sorted.begin() + static_cast<std::ptrdiff_t>(at),
                      sorted.begin() + static_cast<std::ptrdiff_t>(at + n));
        for (const Row& row : db.openRecordset(
                 QStringLiteral("SELECT ID, 日付, 開始時間, 終了時間, スケジュール, 備考, フラグ "
                                "FROM スケジュール WHERE ID IN (%1) ORDER BY ID ;")
                     .arg(marks),
                 params))
            out.push_back(storedRowOf(row));
    }
    return out;
}

}  // namespace store
