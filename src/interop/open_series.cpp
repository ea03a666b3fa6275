// The repeating events without an end that an import or a synchronisation brought in, and
// their expansion into the months of the calendar built after them.
#include "interop/open_series.h"

#include <libical/ical.h>

#include <QHash>
#include <QSet>
#include <algorithm>
#include <optional>

#include "interop/ical_reader.h"
#include "interop/sync_state.h"
#include "store/appointment_days.h"
#include "store/schedule.h"

namespace interop {

namespace {

// Links a single row written by the expansion. The columns are those recordUploadPending fills in
// batches, so a change to one statement belongs in the other too.
void linkPendingRow(store::Database& db, const QString& key, const SeriesRow& r) {
    db.execute(QStringLiteral("INSERT OR REPLACE INTO 取込繰り返し行 (行ID, キー, 発生, 日付, "
                              "開始時間, 終了時間, スケジュール, 備考, フラグ) VALUES "
                              "(?,?,?,?,?,?,?,?,?) ;"),
               {r.id, key, r.occurrence, r.row.date, r.row.start, r.row.end, r.row.title,
                r.row.remarks, r.row.flag});
}

// Year first and zero-padded, so comparing two keys as text orders them as dates: "20250131" sorts
// before "20250201". rowsFor relies on this.
QString dayKeyOf(QDate d) {
    return d.toString(QStringLiteral("yyyyMMdd"));
}

// One record of 続く繰り返し in memory. For a synchronised series `ics` starts without the event's text,
// and expandOpenSeries fills it before rowsFor parses it.
struct Series {
    QString key, href;
    QByteArray ics;
    QString expandedTo;
};

// The event without RECURRENCE-ID of a calendar, and the changed occurrences of its UID.
icalcomponent* masterIn(icalcomponent* cal, std::vector<icalcomponent*>& overrides) {
    // The first event without RECURRENCE-ID wins and a second one is ignored. UIDs are not
    // compared, so the calendar passed in must hold one series. The pointers handed out belong to
    // `cal` and last as long as it does.
    icalcomponent* master = nullptr;
    for (icalcomponent* e = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); e;
         e = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
        if (icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY))
            overrides.push_back(e);
        else if (!master)
            master = e;
    }
    return master;
}

// The rows of `s` on the days of `months` after the day it was expanded up to.
std::vector<EventOccurrence> rowsFor(const Series& s, const QSet<QString>& months, QDate lastDay,
                                     const LocalZone& zone) {
    Component cal = readCalendarObject(s.ics);
    if (!cal) return {};
    icalcomponent* root = cal.get();
    if (icalcomponent_isa(root) != ICAL_VCALENDAR_COMPONENT)
        root = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT);
    if (!root) return {};
    std::vector<icalcomponent*> overrides;
    icalcomponent* master = masterIn(root, overrides);
    if (!master) return {};
    std::vector<EventOccurrence> out;
    for (EventOccurrence& o : toOccurrences(root, master, overrides, zone, lastDay, kImportCap)) {
        std::erase_if(o.rows, [&](const store::AppointmentRow& r) {
            return r.date <= s.expandedTo || !months.contains(r.date.left(6));
        });
        if (!o.rows.empty()) out.push_back(std::move(o));
    }
    return out;
}

}  // namespace

std::optional<SeriesRule> seriesRuleOf(store::Database& db, qint64 rowId) {
    // A row on the calendar is the calendar's; one waiting to go up is its file's series.
    QString ics = db.openRecordset(QStringLiteral("SELECT e.ics FROM 同期行 r JOIN 同期予定 e ON "
                                                  "e.href = r.href WHERE r.行ID = ? ;"),
                                   {rowId})
                      .firstText();
    if (ics.isEmpty())
        ics = db.openRecordset(
                    QStringLiteral("SELECT s.ics FROM 取込繰り返し行 r JOIN 取込繰り返し s "
                                   "ON s.キー = r.キー WHERE r.行ID = ? ;"),
                    {rowId})
                  .firstText();
    if (ics.isEmpty()) return std::nullopt;
    const Component cal = readCalendarObject(ics.toUtf8());
    if (!cal) return std::nullopt;
    icalcomponent* root = cal.get();
    if (icalcomponent_isa(root) != ICAL_VCALENDAR_COMPONENT)
        root = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT);
    if (!root) return std::nullopt;
    std::vector<icalcomponent*> overrides;
    icalcomponent* master = masterIn(root, overrides);
    if (!master) return std::nullopt;
    if (icalproperty* p = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY)) {
        const icalrecurrencetype r = icalproperty_get_rrule(p);
        SeriesRule rule;
        rule.interval = r.interval > 0 ? r.interval : 1;
        switch (r.freq) {
            case ICAL_DAILY_RECURRENCE:
                rule.frequency = SeriesRule::Frequency::Daily;
                break;
            case ICAL_WEEKLY_RECURRENCE:
                rule.frequency = SeriesRule::Frequency::Weekly;
                break;
            case ICAL_MONTHLY_RECURRENCE:
                rule.frequency = SeriesRule::Frequency::Monthly;
                break;
            case ICAL_YEARLY_RECURRENCE:
                rule.frequency = SeriesRule::Frequency::Yearly;
                break;
            default:
                rule.interval = 1;
                break;
        }
        return rule;
    }
    if (icalcomponent_get_first_property(master, ICAL_RDATE_PROPERTY)) return SeriesRule{};
    return std::nullopt;
}

// libical reports a missing COUNT as 0 and a missing UNTIL as the null time. One endless rule is
// enough, even beside a limited one; an event without RRULE gives false.
bool isOpenEnded(icalcomponent* event) {
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
        const icalrecurrencetype r = icalproperty_get_rrule(p);
        if (r.count == 0 && icaltime_is_null_time(r.until)) return true;
    }
    return false;
}

SeriesRecord seriesRecord(icalcomponent* calendar, icalcomponent* event,
                          const std::vector<icalcomponent*>& overrides) {
    // The zones the events name come along, so the text reads the same on its own.
    Component own(icalcomponent_new_vcalendar());
    // The zones are copied without checking which of them the events use. Clones are added because
    // the originals still belong to `calendar`, and adding a component hands it over to its new
    // parent.
    for (icalcomponent* z = icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT);
         z; z = icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT))
        icalcomponent_add_component(own.get(), icalcomponent_new_clone(z));
    icalcomponent_add_component(own.get(), icalcomponent_new_clone(event));
    for (icalcomponent* ov : overrides)
        icalcomponent_add_component(own.get(), icalcomponent_new_clone(ov));
    const char* uid = icalcomponent_get_uid(event);
    // The _r form returns a buffer the caller owns, so it is freed once its text has been copied
    // into the QString.
    char* written = icalcomponent_as_ical_string_r(own.get());
    const QString text = QString::fromUtf8(written);
    icalmemory_free_buffer(written);
    // Without a UID the text itself names the series: the same file imported again is the
    // same series.
    return {QStringLiteral("file:") + (uid && *uid ? QString::fromUtf8(uid) : text), text};
}

void recordSeries(store::Database& db, const SeriesRecord& series, QDate expandedTo) {
    // The same series on the synchronised calendar (put there from this file before, or by
    // another client) writes the later months itself: a second record would write them twice.
    if (!db.openRecordset(QStringLiteral("SELECT 1 FROM 同期予定 WHERE ? = 'file:' || uid ;"),
                          {series.key})
             .empty())
        return;
    db.execute(QStringLiteral("INSERT OR REPLACE INTO 続く繰り返し (キー, href, ics, 展開済み) "
                              "VALUES (?, NULL, ?, ?) ;"),
               {series.key, series.text, dayKeyOf(expandedTo)});
}

void noteSynchronisedEvent(store::Database& db, const QString& href, const QByteArray& ics,
                           QDate expandedTo) {
    const QString key = QStringLiteral("sync:") + href;
    Component cal = readCalendarObject(ics);
    icalcomponent* root = cal.get();
    if (root && icalcomponent_isa(root) != ICAL_VCALENDAR_COMPONENT &&
        icalcomponent_isa(root) != ICAL_VEVENT_COMPONENT)
        root = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT);
    std::vector<icalcomponent*> overrides;
    icalcomponent* master = nullptr;
    if (root)
        master =
            icalcomponent_isa(root) == ICAL_VEVENT_COMPONENT ? root : masterIn(root, overrides);
    if (master && isOpenEnded(master)) {
        db.execute(QStringLiteral("INSERT OR REPLACE INTO 続く繰り返し (キー, href, ics, 展開済み) "
                                  "VALUES (?, ?, NULL, ?) ;"),
                   {key, href, dayKeyOf(expandedTo)});
    } else {
        db.execute(QStringLiteral("DELETE FROM 続く繰り返し WHERE キー = ? ;"), {key});
    }
}

void endImportedSeriesAt(store::Database& db, const store::AppointmentRow& row,
                         const LocalZone& zone) {
    const std::optional<QDate> day = [&row]() -> std::optional<QDate> {
        const QDate d = QDate::fromString(row.date, QStringLiteral("yyyyMMdd"));
        return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
    }();
    if (!day) return;
    QStringList ended;
    for (const store::Row& found : db.openRecordset(QStringLiteral(
             "SELECT キー, ics FROM 続く繰り返し WHERE href IS NULL OR href = '' ;"))) {
        Component cal = readCalendarObject(found.text(1).toUtf8());
        if (!cal) continue;
        std::vector<icalcomponent*> overrides;
        icalcomponent* master = masterIn(cal.get(), overrides);
        if (!master) continue;
        try {
            for (const EventOccurrence& o :
                 toOccurrences(cal.get(), master, overrides, zone, *day, kImportCap))
                if (std::find(o.rows.begin(), o.rows.end(), row) != o.rows.end()) {
                    ended << found.text(0);
                    break;
                }
        } catch (const Error&) {
            // A series that no longer reads is expanded no more either.
            ended << found.text(0);
        }
    }
    for (const QString& key : ended)
        db.execute(QStringLiteral("DELETE FROM 続く繰り返し WHERE キー = ? ;"), {key});
}

bool keepsImportedSeries(store::Database& db) {
    return db
        .openRecordset(
            QStringLiteral("SELECT 1 FROM 続く繰り返し WHERE href IS NULL OR href = '' LIMIT 1 ;"))
        .first()
        .has_value();
}

int expandOpenSeries(store::Database& db, const QStringList& months, const LocalZone& zone) {
    if (months.isEmpty()) return 0;
    const QSet<QString> monthSet(months.begin(), months.end());
    const QString lastMonth = *std::max_element(months.begin(), months.end());
    const QDate lastDay =
        QDate(lastMonth.left(4).toInt(), lastMonth.mid(4).toInt(), 1).addMonths(1).addDays(-1);
    QSet<QString> pending;
    for (const store::Row& row :
         db.openRecordset(QStringLiteral("SELECT キー FROM 取込繰り返し ;")))
        pending.insert(row.text(0));

    std::vector<Series> series;
    for (const store::Row& row : db.openRecordset(
             QStringLiteral("SELECT キー, href, ics, 展開済み FROM 続く繰り返し ORDER BY キー ;")))
        series.push_back({row.text(0), row.text(1), row.text(2).toUtf8(), row.text(3)});

    // A row of a series may stand in a month built just now already: a changed occurrence
    // beyond the rest is written by the import or the synchronisation that brought it in. As
    // an import does, a row equal to one there is not written again (each stands for one).
    QHash<QString, int> there;
    auto alreadyThere = [&db, &there](const store::AppointmentRow& r) {
        const QChar sep(0x1f);
        const QString key =
            r.date + sep + r.start + sep + r.end + sep + r.title + sep + r.remarks + sep + r.flag;
        auto it = there.find(key);
        if (it == there.end()) it = there.insert(key, store::countEqualRows(db, r));
        if (*it == 0) return false;
        --*it;
        return true;
    };

    store::Transaction tx(db);
    int written = 0;
    for (Series& s : series) {
        if (!s.href.isEmpty()) {
            store::Recordset rs = db.openRecordset(
                QStringLiteral("SELECT ics FROM 同期予定 WHERE href = ? ;"), {s.href});
            if (rs.empty()) {
                // The event left the calendar, or another calendar is synchronised now.
                db.execute(QStringLiteral("DELETE FROM 続く繰り返し WHERE キー = ? ;"), {s.key});
                continue;
            }
            s.ics = rs.firstText(0).toUtf8();
        }
        std::vector<EventOccurrence> occurrences;
        try {
            occurrences = rowsFor(s, monthSet, lastDay, zone);
        } catch (const Error&) {
            continue;  // read once already; a series that no longer reads adds nothing
        }
        for (const EventOccurrence& o : occurrences) {
            std::vector<qint64> days;  // an occurrence over several days is one appointment
            for (const store::AppointmentRow& r : o.rows) {
                if (alreadyThere(r)) continue;
                const qint64 id = store::insertRow(db, r);
                days.push_back(id);
                ++written;
                if (s.href.isEmpty()) {
                    // A file's series not yet on the calendar takes its new rows along.
                    if (pending.contains(s.key))
                        linkPendingRow(db, s.key,
                                       {db.lastInsertId(), QString::fromUtf8(o.recurrenceId), r});
                    continue;
                }
                // Linked as the synchronisation links what it brings in, so that the next run
                // sees the event's own occurrences, not new appointments.
                caldav::linkRow(db, id, s.href, QString::fromUtf8(o.recurrenceId), r);
            }
            // A new row alone has no record to change.
            if (days.size() > 1) store::recordAppointmentDays(db, days);
        }
    }
    tx.commit();
    return written;
}

void recordUploadPending(store::Database& db, const SeriesRecord& series,
                         const std::vector<SeriesRow>& rows) {
    const UploadPending one{&series, rows};
    recordUploadsPending(db, {&one, 1});
}

void recordUploadsPending(store::Database& db, std::span<const UploadPending> uploads) {
    // Each series' text, the last one of a key as REPLACE would leave it, many to a statement
    // (up to some 32 KiB of text, which the engine copies whole): cleared first and written
    // with OR FAIL, for the reason given below for the rows.
    QHash<QString, const SeriesRecord*> texts;
    for (const UploadPending& u : uploads) texts.insert(u.series->key, u.series);
    const std::vector<QString> keys(texts.keyBegin(), texts.keyEnd());
    constexpr std::size_t kSeriesPerStatement = 400;
    constexpr qsizetype kTextPerStatement = 32 << 10;
    for (std::size_t at = 0; at < keys.size();) {
        QString marks, values;
        store::Params named, written;
        qsizetype size = 0;
        for (; at < keys.size() && named.size() < kSeriesPerStatement && size < kTextPerStatement;
             ++at) {
            const QString& text = texts.value(keys[at])->text;
            marks += named.empty() ? QStringLiteral("?") : QStringLiteral(",?");
            values += named.empty() ? QStringLiteral("(?,?)") : QStringLiteral(",(?,?)");
            named.emplace_back(keys[at]);
            written.insert(written.end(), {keys[at], text});
            size += text.size();
        }
        db.execute(QStringLiteral("DELETE FROM 取込繰り返し WHERE キー IN (%1) ;").arg(marks),
                   named);
        db.execute(
            QStringLiteral("INSERT OR FAIL INTO 取込繰り返し (キー, ics) VALUES %1 ;").arg(values),
            written);
    }
    // Many rows to a statement, of one series or of several: a series of a minute's rule over
    // a year is some 50,000 rows, a file may hold thousands of short series, and an import's
    // time goes into its statements. 100 rows of nine values stay within the engine's 999
    // parameters.
    constexpr std::size_t kRowsPerStatement = 100;
    // A row recorded before takes its new record instead (as INSERT OR REPLACE would). Cleared
    // first, so that the rows go in with OR FAIL: a statement that may stop midway (the
    // default, and REPLACE on a NOT NULL column) keeps a journal of its own in case it does,
    // which with the file encrypted costs a third of the rows' writing. The transaction an
    // import holds is rolled back whole on any failure.
    std::vector<qint64> ids;
    for (const UploadPending& u : uploads)
        for (const SeriesRow& r : u.rows) ids.push_back(r.id);
    constexpr std::size_t kIdsPerStatement = 500;
    for (std::size_t at = 0; at < ids.size(); at += kIdsPerStatement) {
        const std::size_t n = std::min(kIdsPerStatement, ids.size() - at);
        QString marks = QStringLiteral("?");
        for (std::size_t i = 1; i < n; ++i) marks += QStringLiteral(",?");
        db.execute(QStringLiteral("DELETE FROM 取込繰り返し行 WHERE 行ID IN (%1) ;").arg(marks),
                   store::Params(ids.begin() + static_cast<std::ptrdiff_t>(at),
                                 ids.begin() + static_cast<std::ptrdiff_t>(at + n)));
    }
    const QString head = QStringLiteral(
        "INSERT OR FAIL INTO 取込繰り返し行 (行ID, キー, 発生, 日付, 開始時間, 終了時間, "
        "スケジュール, 備考, フラグ) VALUES ");
    QString sql = head;
    store::Params params;
    std::size_t n = 0;
    auto flush = [&] {
        if (n == 0) return;
        db.execute(sql + QStringLiteral(" ;"), params);
        sql = head;
        params.clear();
        n = 0;
    };
    for (const UploadPending& u : uploads)
        for (const SeriesRow& r : u.rows) {
            sql += n == 0 ? QStringLiteral("(?,?,?,?,?,?,?,?,?)")
                          : QStringLiteral(",(?,?,?,?,?,?,?,?,?)");
            params.insert(params.end(), {r.id, u.series->key, r.occurrence, r.row.date, r.row.start,
                                         r.row.end, r.row.title, r.row.remarks, r.row.flag});
            if (++n == kRowsPerStatement) flush();
        }
    flush();
}

std::vector<PendingSeries> pendingSeries(store::Database& db) {
    std::vector<PendingSeries> out;
    for (const store::Row& row :
         db.openRecordset(QStringLiteral("SELECT キー, ics FROM 取込繰り返し ORDER BY キー ;")))
        out.push_back({row.text(0), row.text(1).toUtf8(), {}});
    for (PendingSeries& p : out) {
        std::vector<SeriesRow> rows;
        for (const store::Row& row : db.openRecordset(
                 QStringLiteral("SELECT 行ID, 発生, 日付, 開始時間, 終了時間, スケジュール, 備考, "
                                "フラグ FROM 取込繰り返し行 WHERE キー = ? ORDER BY 行ID ;"),
                 {p.key}))
            rows.push_back(
                {std::get<qint64>(row.field(0)),
                 row.text(1),
                 {row.text(2), row.text(3), row.text(4), row.text(5), row.text(6), row.text(7)},
                 false});
        std::vector<qint64> ids;
        for (const SeriesRow& r : rows) ids.push_back(r.id);
        // A row a listing linked to an event is that event's now, not the series'.
        const QSet<qint64> linked = caldav::linkedAmong(db, ids);
        std::erase_if(rows, [&](const SeriesRow& r) { return linked.contains(r.id); });
        ids.clear();
        for (const SeriesRow& r : rows) ids.push_back(r.id);
        QSet<qint64> present;
        for (const store::StoredRow& r : store::rowsWithIds(db, ids)) present.insert(r.id);
        for (SeriesRow& r : rows) r.present = present.contains(r.id);
        p.rows = std::move(rows);
    }
    return out;
}

QSet<qint64> pendingSeriesRows(store::Database& db) {
    QSet<qint64> out;
    for (const store::Row& row :
         db.openRecordset(QStringLiteral("SELECT 行ID FROM 取込繰り返し行 ;")))
        out.insert(std::get<qint64>(row.field(0)));
    return out;
}

void seriesUploaded(store::Database& db, const QString& key, const QString& href) {
    forgetPendingSeries(db, key);
    store::Recordset rs = db.openRecordset(
        QStringLiteral("SELECT 展開済み FROM 続く繰り返し WHERE キー = ? AND (href IS NULL OR "
                       "href = '') ;"),
        {key});
    if (rs.empty()) return;
    const QString expandedTo = rs.firstText(0);
    // From now on the calendar's text is the series' own: a change made there reaches the
    // months built later too.
    db.execute(QStringLiteral("INSERT OR REPLACE INTO 続く繰り返し (キー, href, ics, 展開済み) "
                              "VALUES (?, ?, NULL, ?) ;"),
               {QStringLiteral("sync:") + href, href, expandedTo});
    db.execute(QStringLiteral("DELETE FROM 続く繰り返し WHERE キー = ? ;"), {key});
}

void seriesFoundOnCalendar(store::Database& db, const QString& key) {
    forgetPendingSeries(db, key);
    db.execute(QStringLiteral("DELETE FROM 続く繰り返し WHERE キー = ? ;"), {key});
}

void forgetPendingSeries(store::Database& db, const QString& key) {
    db.execute(QStringLiteral("DELETE FROM 取込繰り返し行 WHERE キー = ? ;"), {key});
    db.execute(QStringLiteral("DELETE FROM 取込繰り返し WHERE キー = ? ;"), {key});
}

}  // namespace interop
