// The iCalendar mapping: rows grouped into appointments and written as VEVENTs, VEVENTs
// expanded by libical and split into rows.
#include "interop/ical.h"

#include <libical/ical.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QThread>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <mutex>
#include <span>
#include <thread>
#include <tuple>

#include "common/date.h"
#include "interop/guarded.h"
#include "interop/ical_reader.h"
#include "interop/open_series.h"
#include "platform/textfile.h"
#include "store/calendar.h"
#include "store/lookups.h"

namespace interop {

void ComponentFree::operator()(icalcomponent* c) const {
    if (c) icalcomponent_free(c);
}

namespace {

const char kFlagProperty[] = "X-KROMO-FLAG";
const char kSummaryProperty[] = "X-KROMO-SUMMARY";
const char kDescriptionProperty[] = "X-KROMO-DESCRIPTION";
const QString kNoTitle = QStringLiteral("（件名なし）");
const QString kNoRemarks = QStringLiteral(" ");

// A wall time of the local zone at minute precision: minutes run from 0 to 1439.
struct LocalTime {
    QDate date;
    int minutes = 0;
    friend auto operator<=>(const LocalTime& a, const LocalTime& b) {
        if (a.date != b.date) return a.date.toJulianDay() <=> b.date.toJulianDay();
        return a.minutes <=> b.minutes;
    }
};

// The keys of the minutes of a day, made once and shared: every row of an import takes two,
// and a text of its own for each cost its making here and its freeing after the writing.
QString timeKey(int minutes) {
    static const std::vector<QString> keys = [] {
        std::vector<QString> k;
        for (int m = 0; m <= 24 * 60; ++m) k.push_back(store::TimeOfDay::fromMinutes(m).text());
        return k;
    }();
    if (minutes >= 0 && minutes <= 24 * 60) return keys[static_cast<std::size_t>(minutes)];
    return store::TimeOfDay::fromMinutes(minutes).text();
}

QString dayKeyOf(QDate d);

// The key of a day, shared by the rows of one thread on that day, as timeKey's are.
QString dayKey(QDate d) {
    thread_local QHash<qint64, QString> known;
    const auto it = known.constFind(d.toJulianDay());
    if (it != known.cend()) return *it;
    // Bounded: a long run of days is each one's once.
    if (known.size() >= 8192) known.clear();
    return *known.insert(d.toJulianDay(), dayKeyOf(d));
}

QString dayKeyOf(QDate d) {
    // Digit by digit: an import writes one for each of its rows.
    if (d.isValid() && d.year() >= 0 && d.year() <= 9999) {
        const int y = d.year(), m = d.month(), day = d.day();
        const char16_t digits[8] = {char16_t(u'0' + y / 1000),    char16_t(u'0' + y / 100 % 10),
                                    char16_t(u'0' + y / 10 % 10), char16_t(u'0' + y % 10),
                                    char16_t(u'0' + m / 10),      char16_t(u'0' + m % 10),
                                    char16_t(u'0' + day / 10),    char16_t(u'0' + day % 10)};
        return QString(reinterpret_cast<const QChar*>(digits), 8);
    }
    return QStringLiteral("%1%2%3")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

std::optional<QDate> parseDay(const QString& key) {
    const auto ymd = common::parseDateKey(key);
    if (!ymd) return std::nullopt;
    return QDate(int(ymd->year()), unsigned(ymd->month()), unsigned(ymd->day()));
}

QString oneLine(const QString& text, int max) {
    QString s = text;
    s.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s.size() > max ? s.left(max) + QStringLiteral("…") : s;
}

// ---- Writing ----

icaltimetype wallTime(QDate d, int minutes, bool isDate) {
    icaltimetype t = icaltime_null_time();
    t.year = d.year();
    t.month = d.month();
    t.day = d.day();
    t.is_date = isDate ? 1 : 0;
    if (!isDate) {
        t.hour = minutes / 60;
        t.minute = minutes % 60;
    }
    return icaltime_normalize(t);
}

// libical's parser drops leading and trailing blanks of a value and every carriage return.
bool survivesTextForm(const QString& s) {
    if (s.contains(QLatin1Char('\r'))) return false;
    if (s.isEmpty()) return true;
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    return !blank(s.front()) && !blank(s.back());
}

// DTSTAMP, the time of writing: the same for every event written within one second.
icaltimetype stampNow() {
    thread_local time_t second = 0;
    thread_local icaltimetype stamp;
    const time_t now = time(nullptr);
    if (now != second) {
        second = now;
        stamp = icaltime_from_timet_with_zone(now, 0, icaltimezone_get_utc_timezone());
    }
    return stamp;
}

// ---- Reading ----

QString xValue(icalcomponent* ev, const char* name) {
    for (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(ev, ICAL_X_PROPERTY)) {
        const char* n = icalproperty_get_x_name(p);
        if (n && qstricmp(n, name) == 0) {
            const char* v = icalproperty_get_x(p);
            return v ? QString::fromUtf8(v) : QString();
        }
    }
    return {};
}

bool hasX(icalcomponent* ev, const char* name) {
    for (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(ev, ICAL_X_PROPERTY)) {
        const char* n = icalproperty_get_x_name(p);
        if (n && qstricmp(n, name) == 0) return true;
    }
    return false;
}

QString textOf(icalcomponent* ev, const char* exact, const char* (*get)(icalcomponent*)) {
    if (hasX(ev, exact))
        return QString::fromUtf8(QByteArray::fromPercentEncoding(xValue(ev, exact).toLatin1()));
    const char* v = get(ev);
    return v ? QString::fromUtf8(v) : QString();
}

QString titleOf(icalcomponent* ev) {
    const QString t = textOf(ev, kSummaryProperty, icalcomponent_get_summary);
    return t.isEmpty() ? kNoTitle : t;
}

QString remarksOf(icalcomponent* ev) {
    QString r = textOf(ev, kDescriptionProperty, icalcomponent_get_description);
    const char* loc = icalcomponent_get_location(ev);
    if (loc && *loc) {
        if (!r.isEmpty()) r += QLatin1Char('\n');
        r += QStringLiteral("場所: ") + QString::fromUtf8(loc);
    }
    return r.isEmpty() ? kNoRemarks : r;
}

QString flagOf(icalcomponent* ev) {
    const QString f = xValue(ev, kFlagProperty).trimmed();
    return f.size() == 1 && f >= QLatin1String("1") && f <= QLatin1String("4")
               ? f
               : QStringLiteral("1");
}

QString nameForReasons(icalcomponent* ev) {
    const char* s = icalcomponent_get_summary(ev);
    if (s && *s) return oneLine(QString::fromUtf8(s), 30);
    const char* uid = icalcomponent_get_uid(ev);
    if (uid && *uid) return oneLine(QString::fromUtf8(uid), 30);
    return kNoTitle;
}

bool expandable(icaltimezone* z);

// Whether the wall time `t` lies before every onset of the VTIMEZONE of `z`.
bool beforeDefinition(icaltimezone* z, icaltimetype t) {
    icalcomponent* vtz = icaltimezone_get_component(z);
    if (!vtz) return false;
    t.zone = nullptr;
    bool any = false;
    for (icalcompiter i = icalcomponent_begin_component(vtz, ICAL_ANY_COMPONENT);
         icalcompiter_deref(&i); icalcompiter_next(&i)) {
        icalcomponent* obs = icalcompiter_deref(&i);
        const icalcomponent_kind kind = icalcomponent_isa(obs);
        if (kind != ICAL_XSTANDARD_COMPONENT && kind != ICAL_XDAYLIGHT_COMPONENT) continue;
        icalproperty* p = icalcomponent_get_first_property(obs, ICAL_DTSTART_PROPERTY);
        if (!p) continue;
        icaltimetype onset = icalproperty_get_dtstart(p);
        onset.zone = nullptr;
        if (icaltime_compare(t, onset) >= 0) return false;
        any = true;
    }
    return any;
}

// The zone of a date-time property: from the calendar's VTIMEZONE, libical's zone database
// (IANA names, with or without libical's prefix) or a Windows zone name; null for floating
// times and dates. A time before the first onset of the calendar's definition is taken in the
// known zone of that name when there is one. Raises Error for a TZID nobody knows.
icaltimezone* zoneOf(icalcomponent* calendar, icalproperty* p, const icaltimetype& t) {
    if (t.is_date) return nullptr;
    if (icaltime_is_utc(t)) return icaltimezone_get_utc_timezone();
    icalparameter* param = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
    if (!param) return nullptr;
    const char* tzid = icalparameter_get_tzid(param);
    if (!tzid || !*tzid) return nullptr;
    if (icaltimezone* z = calendar ? icalcomponent_get_timezone(calendar, tzid) : nullptr) {
        if (!expandable(z))
            throw Error(QStringLiteral("時間帯「%1」の規則が細かすぎます")
                            .arg(QString::fromUtf8(tzid))
                            .toStdString());
        // A definition that begins after the time (RFC 5545's own examples give the rules from
        // some year on) says nothing of it: the zone of the same IANA name knows its clock then.
        if (beforeDefinition(z, t)) {
            if (icaltimezone* known = icaltimezone_get_builtin_timezone(tzid)) return known;
            if (icaltimezone* known = icaltimezone_get_builtin_timezone_from_tzid(tzid))
                return known;
        }
        return z;
    }
    if (icaltimezone* z = icaltimezone_get_builtin_timezone(tzid)) return z;
    if (icaltimezone* z = icaltimezone_get_builtin_timezone_from_tzid(tzid)) return z;
    const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(QByteArray(tzid));
    if (!iana.isEmpty())
        if (icaltimezone* z = icaltimezone_get_builtin_timezone(iana.constData())) return z;
    throw Error(
        QStringLiteral("時間帯「%1」が分かりません").arg(QString::fromUtf8(tzid)).toStdString());
}

bool sameZone(icaltimezone* z, const LocalZone& local) {
    if (!z || !local.zone) return false;
    if (z == local.zone) return true;
    const QByteArray id = local.id.toUtf8();
    const char* tzid = icaltimezone_get_tzid(z);
    const char* loc = icaltimezone_get_location(z);
    return (tzid && id == tzid) || (loc && id == loc);
}

// `t` (its zone set) as the local wall time. The local zone's own times are taken as they
// stand, so a wall time that the zone's clock change skips still comes back unchanged.
LocalTime toLocal(icaltimetype t, const LocalZone& local) {
    if (!t.is_date && t.zone && !sameZone(const_cast<icaltimezone*>(t.zone), local)) {
        icaltimezone* to = local.zone ? local.zone : icaltimezone_get_utc_timezone();
        icaltimezone_convert_time(&t, const_cast<icaltimezone*>(t.zone), to);
    }
    LocalTime lt;
    lt.date = QDate(t.year, t.month, t.day);
    lt.minutes = t.is_date ? 0 : t.hour * 60 + t.minute;
    return lt;
}

// Whether a value is a day of years 1 to 9999 (libical calls any year after 3000 invalid) and,
// unless a date, a time of that day.
bool validTime(const icaltimetype& t) {
    if (t.year < 1 || t.year > 9999 || !QDate::isValid(t.year, t.month, t.day)) return false;
    return t.is_date || (t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 &&
                         t.second >= 0 && t.second <= 60);
}

// A date-time property's value with its zone attached.
icaltimetype zonedValue(icalcomponent* calendar, icalproperty* p, icaltimetype t) {
    if (icaltime_is_null_time(t) || !validTime(t)) return icaltime_null_time();
    icaltimezone* z = zoneOf(calendar, p, t);
    if (z && !icaltime_is_utc(t)) t = icaltime_set_timezone(&t, z);
    return t;
}

// The day of a time by its fields, as a day number. Raises Error for no day of years 1-9999
// and the day after.
qint64 dayOf(const icaltimetype& t) {
    const QDate d(t.year, t.month, t.day);
    if (!d.isValid() || t.year < 1 || t.year > 10000) throw Error("日付が範囲外です");
    return d.toJulianDay();
}

// Seconds of a wall time since a fixed day, by its fields alone.
qint64 wallSeconds(const icaltimetype& t) {
    return dayOf(t) * 86400 + (t.is_date ? 0 : t.hour * 3600 + t.minute * 60 + t.second);
}

// The instant of a time (a floating time taken as UTC), in seconds.
qint64 instantOf(icaltimetype t) {
    if (t.zone && !icaltime_is_utc(t))
        icaltimezone_convert_time(&t, const_cast<icaltimezone*>(t.zone),
                                  icaltimezone_get_utc_timezone());
    return wallSeconds(t);
}

// `t` moved by `seconds` on the wall (whole days for a date). By day numbers: libical's own
// icaltime_adjust walks month by month, which from year 1 is tens of thousands of steps.
icaltimetype wallAdded(icaltimetype t, qint64 seconds) {
    const qint64 time = t.is_date ? 0 : t.hour * 3600 + t.minute * 60 + t.second;
    const qint64 total = time + (t.is_date ? seconds / 86400 * 86400 : seconds);
    const qint64 days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
    const qint64 rest = total - days * 86400;
    const QDate d = QDate(t.year, t.month, t.day).addDays(days);
    t.year = d.isValid() ? d.year() : 0;
    t.month = d.month();
    t.day = d.day();
    if (!t.is_date) {
        t.hour = static_cast<int>(rest / 3600);
        t.minute = static_cast<int>(rest / 60 % 60);
        t.second = static_cast<int>(rest % 60);
    }
    return t;
}

// Rows of one occurrence from `start` to `end`, split over days as registration splits.
CapError capError(int cap) {
    return CapError(
        QStringLiteral("予定が %1 件を超えるため、読み込みを中止しました").arg(cap).toStdString());
}

// The length is checked before any row is made: one occurrence over more days than a whole
// import may hold is unreadable, one over more than `maxRows` ends the import.
std::vector<store::AppointmentRow> splitOverDays(const LocalTime& s, const LocalTime& e,
                                                 const QString& title, const QString& remarks,
                                                 const QString& flag, int maxRows) {
    if (e < s) throw Error("終了が開始より前です");
    // An end at midnight makes no row on its day: an event may end as 10000 begins.
    const QDate lastRowDay = e.minutes == 0 && e.date > s.date ? e.date.addDays(-1) : e.date;
    for (const QDate& d : {s.date, lastRowDay})
        if (!d.isValid() || d.year() < 1 || d.year() > 9999) throw Error("日付が範囲外です");
    const qint64 days = s.date.daysTo(e.date) + 1;
    if (days > kImportCap) throw Error("期間が長すぎます");
    if (days > maxRows) throw capError(maxRows);
    std::vector<store::AppointmentRow> out;
    if (s.date == e.date) {
        out.push_back(
            {dayKey(s.date), timeKey(s.minutes), timeKey(e.minutes), title, remarks, flag});
        return out;
    }
    out.push_back(
        {dayKey(s.date), timeKey(s.minutes), QStringLiteral("2400"), title, remarks, flag});
    for (QDate d = s.date.addDays(1); d < e.date; d = d.addDays(1))
        out.push_back(
            {dayKey(d), QStringLiteral("0000"), QStringLiteral("2400"), title, remarks, flag});
    if (e.minutes > 0)
        out.push_back(
            {dayKey(e.date), QStringLiteral("0000"), timeKey(e.minutes), title, remarks, flag});
    return out;
}

bool cancelled(icalcomponent* ev) {
    return icalcomponent_get_status(ev) == ICAL_STATUS_CANCELLED;
}

// A property's parse error that makes the event's times unknowable.
std::optional<QString> timeError(icalcomponent* ev) {
    for (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_XLICERROR_PROPERTY); p;
         p = icalcomponent_get_next_property(ev, ICAL_XLICERROR_PROPERTY)) {
        const QString text = QString::fromUtf8(icalproperty_get_xlicerror(p));
        for (const char* name :
             {"DTSTART", "DTEND", "DURATION", "RRULE", "RDATE", "EXDATE", "RECURRENCE-ID"})
            if (text.contains(QLatin1String(name), Qt::CaseInsensitive))
                return QStringLiteral("%1 が読めません").arg(QLatin1String(name));
    }
    return std::nullopt;
}

// Start and end of one component, zoned. A date without an end lasts that day; a time
// without an end or duration lasts no time.
struct Span {
    icaltimetype start, end;
};

Span spanOf(icalcomponent* calendar, icalcomponent* ev) {
    if (auto e = timeError(ev)) throw Error(e->toStdString());
    icalproperty* ps = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
    if (!ps) throw Error("開始日時がありません");
    Span s;
    s.start = zonedValue(calendar, ps, icalproperty_get_dtstart(ps));
    if (icaltime_is_null_time(s.start)) throw Error("開始日時が読めません");
    if (icalproperty* pe = icalcomponent_get_first_property(ev, ICAL_DTEND_PROPERTY)) {
        s.end = zonedValue(calendar, pe, icalproperty_get_dtend(pe));
        if (icaltime_is_null_time(s.end)) throw Error("終了日時が読めません");
    } else if (icalproperty* pd = icalcomponent_get_first_property(ev, ICAL_DURATION_PROPERTY)) {
        const icaldurationtype d = icalproperty_get_duration(pd);
        if (icaldurationtype_is_bad_duration(d) || d.is_neg) throw Error("期間が読めません");
        // Counted wide: libical's own sum overflows an int past 68 years.
        const qint64 seconds = ((qint64{d.weeks} * 7 + d.days) * 24 + d.hours) * 3600 +
                               qint64{d.minutes} * 60 + d.seconds;
        if (seconds / 86400 > kImportCap) throw Error("期間が長すぎます");
        s.end = wallAdded(s.start, seconds);
    } else {
        s.end = s.start;
        if (s.start.is_date) icaltime_adjust(&s.end, 1, 0, 0, 0);
    }
    return s;
}

// The length of an event in seconds: by the clock on the wall within one zone, else between
// the instants.
qint64 lengthOf(const Span& s) {
    const bool wall = s.start.zone == s.end.zone || s.start.is_date || s.end.is_date;
    const qint64 seconds =
        wall ? wallSeconds(s.end) - wallSeconds(s.start) : instantOf(s.end) - instantOf(s.start);
    if (seconds < 0) throw Error("終了が開始より前です");
    return seconds;
}

struct Occurrence {
    icaltimetype start, end;
    icalcomponent* source;
    // The RECURRENCE-ID line that names this occurrence of a recurring event.
    QByteArray id = {};
};

QByteArray propertyLine(icalproperty* p) {
    char* text = icalproperty_as_ical_string_r(p);
    QByteArray line(text);
    free(text);
    return line.trimmed();
}

// The TZID parameter of the event's DTSTART, or null. Asked once per event: looking a
// property up moves the component's one property cursor, which a loop over its RRULEs uses.
icalparameter* startZoneOf(icalcomponent* event) {
    icalproperty* dtstart = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    return dtstart ? icalproperty_get_first_parameter(dtstart, ICAL_TZID_PARAMETER) : nullptr;
}

// The RECURRENCE-ID line of the occurrence starting at `start`, in the zone of `tzid` (the
// TZID of the series' DTSTART).
QByteArray recurrenceIdLine(icalparameter* tzid, const icaltimetype& start) {
    icalproperty* rid = icalproperty_new_recurrenceid(start);
    if (tzid) icalproperty_add_parameter(rid, icalparameter_new_clone(tzid));
    const QByteArray line = propertyLine(rid);
    icalproperty_free(rid);
    return line;
}

// The value of `t` as libical writes it, for a year of four digits; empty for any other.
QByteArray timeValue(const icaltimetype& t) {
    if (t.year < 0 || t.year > 9999) return {};
    char text[20];
    const int n =
        t.is_date ? std::snprintf(text, sizeof text, "%04d%02d%02d", t.year, t.month, t.day)
                  : std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d%s", t.year, t.month,
                                  t.day, t.hour, t.minute, t.second, icaltime_is_utc(t) ? "Z" : "");
    return n > 0 && n < static_cast<int>(sizeof text) ? QByteArray(text, n) : QByteArray();
}

// The RECURRENCE-ID lines of the occurrences of one series, as recurrenceIdLine writes them.
// libical writes the first of each kind of value (a day, a local time, a UTC time); the
// others differ from it only in their value, of the same length and so folded alike: a line
// that ends in the value as timeValue writes it is reused with the value replaced. Writing each
// with libical cost as much as expanding the rule.
class RecurrenceIdLines {
  public:
    explicit RecurrenceIdLines(icalparameter* tzid) : tzid_(tzid) {}

    QByteArray of(const icaltimetype& start) {
        const QByteArray value = timeValue(start);
        Kind& k = kinds_[start.is_date ? 0 : icaltime_is_utc(start) ? 2 : 1];
        if (!value.isEmpty() && k.known && k.reusable) return k.head + value;
        QByteArray line = recurrenceIdLine(tzid_, start);
        if (!k.known && !value.isEmpty()) {
            k.known = true;
            k.reusable = line.endsWith(value);
            if (k.reusable) k.head = line.left(line.size() - value.size());
        }
        return line;
    }

  private:
    struct Kind {
        bool known = false, reusable = false;
        QByteArray head;  // the line up to its value
    };
    icalparameter* tzid_;
    Kind kinds_[3];
};

// ---- Bounded expansion ----

int listSize(const short* list, int size) {
    int n = 0;
    while (n < size && list[n] != ICAL_RECURRENCE_ARRAY_MAX) ++n;
    return n;
}

// What libical's iterator passes for a rule: one unit of its frequency (times INTERVAL) at a
// time, and in each unit the candidates its expanding BY lists make, which the other lists
// then filter. An upper bound; zero seconds for a rule without a frequency.
struct RuleCost {
    qint64 unitSeconds = 0;
    qint64 candidates = 1;
};

RuleCost ruleCost(const icalrecurrencetype& r) {
    auto count = [](const short* list, int size) {
        return std::max<qint64>(1, listSize(list, size));
    };
    const qint64 seconds = count(r.by_second, ICAL_BY_SECOND_SIZE);
    const qint64 minutes = count(r.by_minute, ICAL_BY_MINUTE_SIZE);
    const qint64 hours = count(r.by_hour, ICAL_BY_HOUR_SIZE);
    const int weekdays = listSize(r.by_day, ICAL_BY_DAY_SIZE);
    const int monthDays = listSize(r.by_month_day, ICAL_BY_MONTHDAY_SIZE);
    const int yearDays = listSize(r.by_year_day, ICAL_BY_YEARDAY_SIZE);
    const int weeks = listSize(r.by_week_no, ICAL_BY_WEEKNO_SIZE);
    const int months = listSize(r.by_month, ICAL_BY_MONTH_SIZE);
    // The days of a month that BYMONTHDAY or BYDAY make.
    const qint64 daysOfMonth =
        monthDays ? monthDays : (weekdays ? std::min<qint64>(31, 5 * weekdays) : 1);
    RuleCost c;
    const qint64 day = 86400;
    switch (r.freq) {
        case ICAL_SECONDLY_RECURRENCE:
            c.unitSeconds = 1;
            break;
        case ICAL_MINUTELY_RECURRENCE:
            c.unitSeconds = 60;
            c.candidates = seconds;
            break;
        case ICAL_HOURLY_RECURRENCE:
            c.unitSeconds = 3600;
            c.candidates = minutes * seconds;
            break;
        case ICAL_DAILY_RECURRENCE:
            c.unitSeconds = day;
            c.candidates = hours * minutes * seconds;
            break;
        case ICAL_WEEKLY_RECURRENCE:
            c.unitSeconds = 7 * day;
            c.candidates = std::max(1, weekdays) * hours * minutes * seconds;
            break;
        case ICAL_MONTHLY_RECURRENCE:
            c.unitSeconds = 31 * day;
            c.candidates = daysOfMonth * hours * minutes * seconds;
            break;
        case ICAL_YEARLY_RECURRENCE: {
            qint64 days = 1;
            if (yearDays)
                days = yearDays;
            else if (weeks)
                days = 7 * weeks;
            else if (months || monthDays || weekdays)
                days = (months ? months : (monthDays || weekdays ? 12 : 1)) * daysOfMonth;
            c.unitSeconds = 366 * day;
            c.candidates = std::min<qint64>(366, days) * hours * minutes * seconds;
            break;
        }
        default:
            return {};
    }
    c.unitSeconds *= std::max<short>(1, r.interval);
    return c;
}

// Whether some month of BYMONTH has a day of BYMONTHDAY. libical searches centuries for a
// 30 February before it gives up, whatever the rule's end.
bool canOccur(const icalrecurrencetype& r) {
    const int monthDays = listSize(r.by_month_day, ICAL_BY_MONTHDAY_SIZE);
    if (monthDays == 0) return true;
    static const int kLongest[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int months = listSize(r.by_month, ICAL_BY_MONTH_SIZE);
    for (int i = 0; i < std::max(1, months); ++i) {
        const int m = months ? icalrecurrencetype_month_month(r.by_month[i]) : 0;
        const int longest = m >= 1 && m <= 12 ? kLongest[m] : 31;
        for (int k = 0; k < monthDays; ++k)
            if (std::abs(r.by_month_day[k]) <= longest) return true;
    }
    return false;
}

// Midnight of `d` in the form of `like` (date or time, and its zone).
icaltimetype wallDay(const icaltimetype& like, QDate d) {
    icaltimetype t = like;
    t.year = d.year();
    t.month = d.month();
    t.day = d.day();
    t.hour = t.minute = t.second = 0;
    return t;
}

// The steps of one event: what its rules wasted against what it may.
class StepCounter {
  public:
    explicit StepCounter(qint64* shared) : shared_(shared) {}
    ~StepCounter() {
        if (shared_) *shared_ -= wasted_;
    }
    StepCounter(const StepCounter&) = delete;
    StepCounter& operator=(const StepCounter&) = delete;

    // Counts a window that passed `steps` and made `made` occurrences.
    void add(qint64 steps, qint64 made) {
        wasted_ += std::max<qint64>(0, steps - made);
        made_ += made;
        if (wasted_ > allowed()) throw over();
    }
    // What may still be wasted.
    qint64 left() const { return std::max<qint64>(0, allowed() - wasted_); }
    // Refuses a window that would waste `steps` at the least before it is run.
    void expect(qint64 steps) const {
        if (wasted_ + steps > allowed()) throw over();
    }

  private:
    qint64 allowed() const {
        const qint64 own = kEventSteps + 16 * made_;
        return shared_ ? std::min(own, std::max<qint64>(0, *shared_)) : own;
    }
    static Error over() { return Error("繰り返しの計算が多すぎます"); }

    qint64* shared_;
    qint64 wasted_ = 0, made_ = 0;
};

// The iterator's steps in one window: at most this many candidates, whatever the rule.
constexpr qint64 kWindowSteps = 1024;

// Where the windows of a rule stop: its UNTIL, as a wall time of DTSTART's zone, when that
// comes before `end`, else `end`.
struct RuleEnd {
    icaltimetype last;
    bool isUntil = false;
};

RuleEnd ruleEnd(const icalrecurrencetype& rule, const icaltimetype& start,
                const icaltimetype& end) {
    RuleEnd out{end};
    if (!icaltime_is_null_time(rule.until)) {
        icaltimetype u = rule.until;
        if (icaltime_is_utc(u) && start.zone && !icaltime_is_utc(start))
            icaltimezone_convert_time(&u, icaltimezone_get_utc_timezone(),
                                      const_cast<icaltimezone*>(start.zone));
        if (u.is_date && !start.is_date) u.hour = 23, u.minute = 59, u.second = 59;
        if (wallSeconds(u) <= wallSeconds(out.last)) {
            out.last = u;
            out.isUntil = true;
        }
    }
    return out;
}

// Hands `add` the occurrences of `part` from `first` (the iterator restarted at `windowStart`
// when `setStart`) that fall from `windowStart` to `windowEnd`, counting them in `inWindow`.
// False when `add` asked to stop or the rule's COUNT (`count`, `made` so far) is reached.
template <typename Add>
bool addWindow(const icalrecurrencetype& part, const icaltimetype& first, bool setStart,
               const icaltimetype& windowStart, const icaltimetype& windowEnd, int count, int& made,
               qint64& inWindow, Add& add) {
    icalrecur_iterator* it = icalrecur_iterator_new(part, first);
    if (!it) throw Error("繰り返しの規則が読めません");
    if (setStart && !icalrecur_iterator_set_start(it, windowStart)) {
        icalrecur_iterator_free(it);
        throw Error("繰り返しの規則が読めません");
    }
    try {
        for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t);
             t = icalrecur_iterator_next(it)) {
            if (wallSeconds(t) > wallSeconds(windowEnd)) break;
            if (wallSeconds(t) < wallSeconds(windowStart)) continue;
            ++inWindow;
            if (!add(t) || (count > 0 && ++made >= count)) {
                icalrecur_iterator_free(it);
                return false;
            }
        }
    } catch (...) {
        icalrecur_iterator_free(it);
        throw;
    }
    icalrecur_iterator_free(it);
    return true;
}

// The occurrences of one RRULE from `start` (DTSTART, zoned) to `end` (a wall time in the
// form of `start`), each handed to `add`, libical stepping through windows of a bounded number
// of steps, so that a rule that makes nothing for years is counted as it goes. A rule without
// COUNT starts at `from` when that is later than DTSTART.
template <typename Add>
void expandRule(icalrecurrencetype rule, const icaltimetype& start, icaltimetype from,
                const icaltimetype& end, StepCounter& steps, Add add) {
    const RuleCost cost = ruleCost(rule);
    if (cost.unitSeconds == 0) throw Error("繰り返しの規則が読めません");
    if (!canOccur(rule)) return;
    const int count = rule.count;
    rule.count = 0;
    const qint64 positions = listSize(rule.by_set_pos, ICAL_BY_SETPOS_SIZE);
    const RuleEnd stop = ruleEnd(rule, start, end);
    const icaltimetype& last = stop.last;
    const bool lastIsUntil = stop.isUntil;
    const qint64 unit = start.is_date ? std::max<qint64>(86400, cost.unitSeconds / 86400 * 86400)
                                      : cost.unitSeconds;
    const qint64 widest = std::max<qint64>(1, kWindowSteps / cost.candidates);
    qint64 units = 1;
    const qint64 tick = start.is_date ? 86400 : 1;
    // A rule of units of fixed length (a week or less) is started anew a whole number of units
    // on, with DTSTART moved there: libical's own restart (icalrecur_iterator_set_start) falls
    // out of step with an INTERVAL of hours. A rule of hours starts a day before its window, as
    // libical passes over the first day's BYHOUR when DTSTART's hour is not among them.
    const bool fixed = rule.freq == ICAL_SECONDLY_RECURRENCE ||
                       rule.freq == ICAL_MINUTELY_RECURRENCE ||
                       rule.freq == ICAL_HOURLY_RECURRENCE || rule.freq == ICAL_DAILY_RECURRENCE ||
                       rule.freq == ICAL_WEEKLY_RECURRENCE;
    const qint64 lead = rule.freq == ICAL_HOURLY_RECURRENCE ? (86400 + unit - 1) / unit * unit : 0;
    icaltimetype windowStart = start;
    if (count == 0 && wallSeconds(from) > wallSeconds(start)) {
        const qint64 ahead = wallSeconds(from) - wallSeconds(start);
        windowStart = fixed ? wallAdded(start, ahead / unit * unit) : from;
    }
    int made = 0;
    while (wallSeconds(windowStart) <= wallSeconds(last)) {
        // A window no wider than what is left to waste, or than twice one that wasted nothing:
        // a rule over its budget is stopped after a step, one that wastes nothing soon takes
        // the widest windows.
        units = std::clamp(std::max(steps.left() / cost.candidates, units), qint64{1}, widest);
        icaltimetype windowEnd = wallAdded(windowStart, units * unit - tick);
        const bool final = wallSeconds(windowEnd) >= wallSeconds(last);
        icalrecurrencetype part = rule;
        if (final) windowEnd = last;
        part.until = final && lastIsUntil ? rule.until : windowEnd;
        const bool restarted = wallSeconds(windowStart) > wallSeconds(start);
        icaltimetype first = start;
        if (restarted && fixed) {
            first = wallAdded(windowStart, -lead);
            if (wallSeconds(first) < wallSeconds(start)) first = start;
        }
        const qint64 passed = (wallSeconds(windowEnd) - wallSeconds(windowStart)) / unit + 1;
        // BYSETPOS keeps a few of each unit's candidates, all of which libical makes first.
        if (positions > 0) steps.expect(passed * (cost.candidates - positions));
        qint64 inWindow = 0;
        if (!addWindow(part, first, restarted && !fixed, windowStart, windowEnd, count, made,
                       inWindow, add))
            return;
        steps.add(passed * cost.candidates, inWindow);
        if (final) return;
        units = inWindow >= passed * cost.candidates ? units * 2 : 1;
        windowStart = wallAdded(windowEnd, tick);
    }
}

// Whether libical can work out the clock changes of a zone from a file in bounded time and
// memory: it keeps every change from each observance's start on, so an observance may repeat
// yearly at most, on a few days a year (real zones change once).
bool expandable(icaltimezone* z) {
    icalcomponent* vtz = icaltimezone_get_component(z);
    if (!vtz) return true;
    for (icalcomponent* o = icalcomponent_get_first_component(vtz, ICAL_ANY_COMPONENT); o;
         o = icalcomponent_get_next_component(vtz, ICAL_ANY_COMPONENT)) {
        for (icalproperty* p = icalcomponent_get_first_property(o, ICAL_RRULE_PROPERTY); p;
             p = icalcomponent_get_next_property(o, ICAL_RRULE_PROPERTY)) {
            const icalrecurrencetype r = icalproperty_get_rrule(p);
            if (r.freq != ICAL_YEARLY_RECURRENCE || ruleCost(r).candidates > 31) return false;
        }
    }
    return true;
}

// The instances that EXDATEs or RECURRENCE-IDs name, kept in sets so that each occurrence is
// looked up once: a date names the day, a time the instant (and, against an occurrence that
// is a date, its day).
class Instances {
  public:
    void insert(const icaltimetype& id) {
        if (id.is_date) {
            days_.insert(dayOf(id));
        } else {
            instants_.insert(instantOf(id));
            daysOfTimes_.insert(dayOf(id));
        }
    }
    bool contains(const icaltimetype& o) const {
        if (days_.contains(dayOf(o))) return true;
        return o.is_date ? daysOfTimes_.contains(dayOf(o)) : instants_.contains(instantOf(o));
    }
    bool empty() const { return days_.isEmpty() && instants_.isEmpty(); }

  private:
    QSet<qint64> days_, instants_, daysOfTimes_;
};

}  // namespace

// ---- Appointments ----

LocalZone localZone(const QString& ianaId) {
    LocalZone z;
    z.id = ianaId.isEmpty() ? QString::fromUtf8(QTimeZone::systemTimeZoneId()) : ianaId;
    static const QSet<QString> utcNames = {
        QStringLiteral("UTC"),       QStringLiteral("Etc/UTC"), QStringLiteral("Etc/Universal"),
        QStringLiteral("Universal"), QStringLiteral("Zulu"),    QStringLiteral("Etc/Zulu"),
        QStringLiteral("Etc/GMT"),   QStringLiteral("GMT")};
    if (utcNames.contains(z.id)) {
        z.zone = icaltimezone_get_utc_timezone();
        z.utc = true;
    } else if (!z.id.isEmpty()) {
        z.zone = icaltimezone_get_builtin_timezone(z.id.toUtf8().constData());
    }
    return z;
}

namespace {

// One change of a zone's offset: its wall time on the clock before it (as a VTIMEZONE's
// DTSTART and RDATE give it), the observance it comes from, and whether that observance's
// rule goes on without end.
struct Onset {
    icaltimetype wall;
    long long utc;  // seconds, for ordering onsets of different observances
    icalcomponent* observance;
    bool ongoing;
};

icaltimetype floatingWall(icaltimetype t) {
    t.zone = nullptr;
    t.is_date = 0;
    return t;
}

// By the day number: libical's own conversion gives nothing before 1902.
long long utcSeconds(const icaltimetype& wall, int offsetFrom) {
    const long long day = QDate(wall.year, wall.month, wall.day).toJulianDay();
    return day * 86400 + wall.hour * 3600 + wall.minute * 60 + wall.second - offsetFrom;
}

// The onsets of one observance before `until` (wall time). A rule without end is followed only
// up to `until`; a bounded rule ends at its UNTIL, which RFC 5545 gives in UTC and which is
// compared here on the clock before the change, as the rule's own times are.
void onsetsOf(icalcomponent* obs, const icaltimetype& until, std::vector<Onset>& out) {
    icalproperty* ps = icalcomponent_get_first_property(obs, ICAL_DTSTART_PROPERTY);
    icalproperty* pf = icalcomponent_get_first_property(obs, ICAL_TZOFFSETFROM_PROPERTY);
    if (!ps || !pf) return;
    const int from = icalproperty_get_tzoffsetfrom(pf);
    const icaltimetype start = floatingWall(icalproperty_get_dtstart(ps));
    auto add = [&](const icaltimetype& t, bool ongoing) {
        if (icaltime_compare(t, until) < 0) out.push_back({t, utcSeconds(t, from), obs, ongoing});
    };
    icalproperty* pr = icalcomponent_get_first_property(obs, ICAL_RRULE_PROPERTY);
    if (!pr) add(start, false);
    if (pr) {
        icalrecurrencetype rule = icalproperty_get_rrule(pr);
        const bool ongoing = icaltime_is_null_time(rule.until) && rule.count == 0;
        if (!icaltime_is_null_time(rule.until) && icaltime_is_utc(rule.until)) {
            icaltime_adjust(&rule.until, 0, 0, 0, from);
            rule.until = floatingWall(rule.until);
        }
        if (icalrecur_iterator* it = icalrecur_iterator_new(rule, start)) {
            // A zone changes its clock a few times a year; the bound only guards against a
            // rule that runs far more often.
            int n = 0;
            for (icaltimetype t = icalrecur_iterator_next(it);
                 !icaltime_is_null_time(t) && icaltime_compare(t, until) < 0 && n < 100000;
                 t = icalrecur_iterator_next(it), ++n)
                add(floatingWall(t), ongoing);
            icalrecur_iterator_free(it);
        }
    }
    for (icalproperty* p = icalcomponent_get_first_property(obs, ICAL_RDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(obs, ICAL_RDATE_PROPERTY)) {
        const icaldatetimeperiodtype v = icalproperty_get_rdate(p);
        add(floatingWall(icaltime_is_null_time(v.time) ? v.period.start : v.time), false);
    }
}

// The definition of one zone for the years `firstYear` to `lastYear` (both in 1 to kOpenEnd).
Component makeZoneDefinition(const LocalZone& zone, int firstYear, int lastYear) {
    icalcomponent* builtin = icaltimezone_get_component(zone.zone);
    if (!builtin) return nullptr;
    // Read from a copy: libical's own zone keeps its iterators for its conversions.
    const Component known(icalcomponent_new_clone(builtin));
    const icaltimetype begin = wallTime(QDate(firstYear, 1, 1), 0, false);
    const icaltimetype end = wallTime(QDate(lastYear, 12, 31).addDays(1), 0, false);
    // A rule without end is written as that rule from its first onset in the span (or the last
    // before it): its onsets are followed two years into the span, which holds that one, or
    // to its own first onset when that comes later.
    const icaltimetype twoYearsIn =
        lastYear - firstYear >= 2 ? wallTime(QDate(firstYear + 2, 1, 1), 0, false) : end;

    std::vector<Onset> onsets;
    std::vector<icalcomponent*> observances;
    for (icalcompiter i = icalcomponent_begin_component(known.get(), ICAL_ANY_COMPONENT);
         icalcompiter_deref(&i); icalcompiter_next(&i)) {
        icalcomponent* obs = icalcompiter_deref(&i);
        const icalcomponent_kind kind = icalcomponent_isa(obs);
        if (kind != ICAL_XSTANDARD_COMPONENT && kind != ICAL_XDAYLIGHT_COMPONENT) continue;
        observances.push_back(obs);
        icalproperty* pr = icalcomponent_get_first_property(obs, ICAL_RRULE_PROPERTY);
        const bool ongoing = pr && icaltime_is_null_time(icalproperty_get_rrule(pr).until) &&
                             icalproperty_get_rrule(pr).count == 0;
        icaltimetype until = end;
        if (ongoing) {
            icalproperty* ps = icalcomponent_get_first_property(obs, ICAL_DTSTART_PROPERTY);
            icaltimetype afterFirst =
                ps ? floatingWall(icalproperty_get_dtstart(ps)) : icaltime_null_time();
            icaltime_adjust(&afterFirst, 1, 0, 0, 0);
            until = icaltime_compare(afterFirst, twoYearsIn) > 0 ? afterFirst : twoYearsIn;
            if (icaltime_compare(until, end) > 0) until = end;
        }
        onsetsOf(obs, until, onsets);
    }
    std::stable_sort(onsets.begin(), onsets.end(),
                     [](const Onset& a, const Onset& b) { return a.utc < b.utc; });
    // From the onset in force when the span begins (the last one before it) to its end.
    std::size_t first = 0;
    for (std::size_t k = 0; k < onsets.size(); ++k)
        if (icaltime_compare(onsets[k].wall, begin) <= 0) first = k;

    Component vtz(icalcomponent_new_vtimezone());
    icalcomponent_add_property(vtz.get(), icalproperty_new_tzid(zone.id.toUtf8().constData()));
    icalcomponent_add_property(vtz.get(), icalproperty_new_x(zone.id.toUtf8().constData()));
    icalproperty_set_x_name(icalcomponent_get_first_property(vtz.get(), ICAL_X_PROPERTY),
                            "X-LIC-LOCATION");
    for (icalcomponent* obs : observances) {
        icalcomponent* written = nullptr;
        for (std::size_t k = first; k < onsets.size(); ++k) {
            const Onset& o = onsets[k];
            if (o.observance != obs) continue;
            if (!written) {
                written = icalcomponent_new(icalcomponent_isa(obs));
                for (const icalproperty_kind kind :
                     {ICAL_TZNAME_PROPERTY, ICAL_TZOFFSETFROM_PROPERTY, ICAL_TZOFFSETTO_PROPERTY})
                    if (icalproperty* p = icalcomponent_get_first_property(obs, kind))
                        icalcomponent_add_property(written, icalproperty_new_clone(p));
                icalcomponent_add_property(written, icalproperty_new_dtstart(o.wall));
                if (o.ongoing) {
                    icalcomponent_add_property(
                        written, icalproperty_new_clone(
                                     icalcomponent_get_first_property(obs, ICAL_RRULE_PROPERTY)));
                    break;  // the rule gives every later onset
                }
            } else {
                icaldatetimeperiodtype v{};
                v.time = o.wall;
                v.period = icalperiodtype_null_period();
                icalcomponent_add_property(written, icalproperty_new_rdate(v));
            }
        }
        if (written) icalcomponent_add_component(vtz.get(), written);
    }
    return vtz;
}

}  // namespace

Component zoneDefinition(const LocalZone& zone, int firstYear, int lastYear) {
    if (!zone.zone || zone.utc) return nullptr;
    firstYear = std::clamp(firstYear, 1, kOpenEnd);
    lastYear = std::clamp(lastYear, firstYear, kOpenEnd);
    // Following a zone's rules through its history costs a millisecond or more, and an upload
    // asks for the same few years once per event: each definition is made once. Uploads and an
    // export may ask from two threads at once.
    static std::mutex mutex;
    static std::map<std::tuple<QString, int, int>, Component> made;
    const std::lock_guard<std::mutex> lock(mutex);
    const auto key = std::make_tuple(zone.id, firstYear, lastYear);
    auto it = made.find(key);
    if (it == made.end()) {
        if (made.size() >= 256) made.clear();
        it = made.emplace(key, makeZoneDefinition(zone, firstYear, lastYear)).first;
    }
    return Component(it->second ? icalcomponent_new_clone(it->second.get()) : nullptr);
}

void removeUnusedZones(icalcomponent* calendar) {
    QSet<QByteArray> named;
    std::vector<icalcomponent*> zones;
    for (icalcompiter i = icalcomponent_begin_component(calendar, ICAL_ANY_COMPONENT);
         icalcompiter_deref(&i); icalcompiter_next(&i)) {
        icalcomponent* c = icalcompiter_deref(&i);
        if (icalcomponent_isa(c) == ICAL_VTIMEZONE_COMPONENT) {
            zones.push_back(c);
            continue;
        }
        for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p;
             p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY))
            if (icalparameter* tz = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER))
                named.insert(QByteArray(icalparameter_get_tzid(tz)));
    }
    for (icalcomponent* z : zones) {
        icalproperty* p = icalcomponent_get_first_property(z, ICAL_TZID_PROPERTY);
        if (p && named.contains(QByteArray(icalproperty_get_tzid(p)))) continue;
        icalcomponent_remove_component(calendar, z);
        icalcomponent_free(z);
    }
}

QString databaseIdentity(store::Database& db) {
    store::Recordset rs = db.openRecordset(QStringLiteral("SELECT 値 FROM 識別子 ;"));
    if (!rs.empty() && !rs.firstText(0).isEmpty()) return rs.firstText(0);
    return renewDatabaseIdentity(db);
}

QString renewDatabaseIdentity(store::Database& db) {
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    store::Transaction tx(db);
    db.execute(QStringLiteral("DELETE FROM 識別子 ;"));
    db.execute(QStringLiteral("INSERT INTO 識別子 (値) VALUES (?) ;"), {id});
    tx.commit();
    return id;
}

namespace {

// What follows the first row's ID in every UID of this database.
QByteArray uidTail(const QString& identity) {
    return '-' + identity.toUtf8() + "@kromo";
}

}  // namespace

QString appointmentUid(const QString& identity, const store::Appointment& a) {
    return QString::fromUtf8(QByteArray::number(a.firstId()) + uidTail(identity));
}

namespace {

// What the VEVENT of one appointment holds, as libical takes it.
struct EventValues {
    QByteArray uid;
    icaltimetype start, end;
    QByteArray summary, summaryCopy;  // the copy only when the text form would alter it
    bool hasDescription = false;
    QByteArray description, descriptionCopy;
    QByteArray flag;
    // An appointment of no length has no DTEND: RFC 5545 wants one after DTSTART, and a
    // DTSTART with a time alone is an event that takes no time.
    bool hasEnd = true;
};

QDate qdateOf(const std::chrono::year_month_day& d) {
    return QDate(int(d.year()), unsigned(d.month()), unsigned(d.day()));
}

EventValues eventValues(const store::Appointment& a, QByteArray uid) {
    if (!a.first().date.ok() || !a.last().date.ok()) throw Error("日付が正しくありません");
    const QDate d1 = qdateOf(a.first().date), d2 = qdateOf(a.last().date);
    const std::optional<int> t1 = a.startMinutes(), t2 = a.endMinutes();
    if (!t1 || !t2) throw Error("時間が正しくありません");
    EventValues v;
    v.uid = std::move(uid);
    if (a.allDay()) {
        v.start = wallTime(d1, 0, true);
        v.end = wallTime(d2.addDays(1), 0, true);
    } else {
        v.start = wallTime(d1, *t1, false);
        v.end = wallTime(d2, *t2, false);
        v.hasEnd = icaltime_compare(v.start, v.end) != 0;
    }
    v.summary = a.title.toUtf8();
    if (!survivesTextForm(a.title)) v.summaryCopy = QUrl::toPercentEncoding(a.title);
    if (!a.remarks.isEmpty()) {
        v.hasDescription = true;
        v.description = a.remarks.toUtf8();
        if (!survivesTextForm(a.remarks)) v.descriptionCopy = QUrl::toPercentEncoding(a.remarks);
    }
    // A colour no writer of ours makes goes out as the fourth, the colour it is shown in.
    v.flag = QByteArray::number(a.color >= 1 && a.color <= 4 ? a.color : 4);
    return v;
}

// Makes the VEVENTs of appointments one after another from one component and one set of
// properties whose values are set anew for each event, those that not every event has
// attached only while they are used: writing ten years of appointments then costs libical
// no allocation of components, properties or time values for each event.
class EventWriter {
  public:
    explicit EventWriter(const LocalZone& zone)
        : zone_(zone), tzid_(zone.id.toUtf8()), ev_(icalcomponent_new_vevent()) {
        const icaltimetype now = stampNow();
        uid_ = icalproperty_new_uid("");
        stamp_ = icalproperty_new_dtstamp(now);
        start_ = icalproperty_new_dtstart(now);
        end_ = icalproperty_new_dtend(now);
        summary_ = icalproperty_new_summary("");
        for (icalproperty* p : {uid_, stamp_, start_, end_, summary_})
            icalcomponent_add_property(ev_.get(), p);
        summaryCopy_ = newX(kSummaryProperty);
        description_ = icalproperty_new_description("");
        descriptionCopy_ = newX(kDescriptionProperty);
        flag_ = newX(kFlagProperty);
    }
    ~EventWriter() {
        detach();
        for (icalproperty* p : {summaryCopy_, description_, descriptionCopy_, flag_})
            icalproperty_free(p);
    }
    EventWriter(const EventWriter&) = delete;
    EventWriter& operator=(const EventWriter&) = delete;

    // The text of the event, appended to `out`.
    void append(const EventValues& v, QByteArray& out) {
        fill(v);
        char* text = icalcomponent_as_ical_string_r(ev_.get());
        out += text;
        icalmemory_free_buffer(text);
        detach();
    }
    // The event as a component of its own.
    Component component(const EventValues& v) {
        fill(v);
        Component c(icalcomponent_new_clone(ev_.get()));
        detach();
        return c;
    }

  private:
    static icalproperty* newX(const char* name) {
        icalproperty* p = icalproperty_new_x("");
        icalproperty_set_x_name(p, name);
        return p;
    }

    void fill(const EventValues& v) {
        icalvalue_set_text(icalproperty_get_value(uid_), v.uid.constData());
        setTime(stamp_, icalproperty_set_dtstamp, stampNow());
        const bool zoned = !v.start.is_date && zone_.zone && !zone_.utc;
        setTime(start_, icalproperty_set_dtstart, v.start);
        setTime(end_, icalproperty_set_dtend, v.end);
        for (icalproperty* p : {start_, end_}) {
            if (zoned && !zoned_)
                icalproperty_add_parameter(p, icalparameter_new_tzid(tzid_.constData()));
            else if (!zoned && zoned_)
                icalproperty_remove_parameter_by_kind(p, ICAL_TZID_PARAMETER);
        }
        zoned_ = zoned;
        if (!v.hasEnd) {
            icalcomponent_remove_property(ev_.get(), end_);
            endRemoved_ = true;
        }
        icalvalue_set_text(icalproperty_get_value(summary_), v.summary.constData());
        if (!v.summaryCopy.isNull()) attachX(summaryCopy_, v.summaryCopy);
        if (v.hasDescription) {
            icalvalue_set_text(icalproperty_get_value(description_), v.description.constData());
            attach(description_);
            if (!v.descriptionCopy.isNull()) attachX(descriptionCopy_, v.descriptionCopy);
        }
        attachX(flag_, v.flag);
    }

    // A time in the local zone's form, set in place while its kind (date or date-time) stays.
    void setTime(icalproperty* p, void (*set)(icalproperty*, icaltimetype), icaltimetype t) {
        if (!t.is_date && zone_.utc) t = icaltime_set_timezone(&t, icaltimezone_get_utc_timezone());
        icalvalue* value = icalproperty_get_value(p);
        if (t.is_date && icalvalue_isa(value) == ICAL_DATE_VALUE)
            icalvalue_set_date(value, t);
        else if (!t.is_date && icalvalue_isa(value) == ICAL_DATETIME_VALUE)
            icalvalue_set_datetime(value, t);
        else
            set(p, t);
    }

    void attach(icalproperty* p) {
        icalcomponent_add_property(ev_.get(), p);
        attached_.push_back(p);
    }
    void attachX(icalproperty* p, const QByteArray& value) {
        icalvalue_set_x(icalproperty_get_value(p), value.constData());
        attach(p);
    }
    void detach() {
        for (icalproperty* p : attached_) icalcomponent_remove_property(ev_.get(), p);
        attached_.clear();
        if (endRemoved_) {
            // Back in its place before SUMMARY, so that every event lists its lines alike.
            icalcomponent_remove_property(ev_.get(), summary_);
            icalcomponent_add_property(ev_.get(), end_);
            icalcomponent_add_property(ev_.get(), summary_);
            endRemoved_ = false;
        }
    }

    const LocalZone& zone_;
    const QByteArray tzid_;
    Component ev_;
    icalproperty *uid_, *stamp_, *start_, *end_, *summary_;                // always in ev_
    icalproperty *summaryCopy_, *description_, *descriptionCopy_, *flag_;  // in ev_ when used
    std::vector<icalproperty*> attached_;
    bool zoned_ = false;       // whether DTSTART and DTEND carry TZID now
    bool endRemoved_ = false;  // DTEND left out of the event being written
};

}  // namespace

Component toVEvent(const store::Appointment& a, const QString& uid, const LocalZone& zone) {
    return EventWriter(zone).component(eventValues(a, uid.toUtf8()));
}

std::vector<std::vector<store::AppointmentRow>> toRows(icalcomponent* calendar,
                                                       icalcomponent* event,
                                                       const std::vector<icalcomponent*>& overrides,
                                                       const LocalZone& zone, QDate lastDay,
                                                       int cap, const ExpansionBounds& bounds) {
    std::vector<std::vector<store::AppointmentRow>> out;
    for (EventOccurrence& o : toOccurrences(calendar, event, overrides, zone, lastDay, cap, bounds))
        out.push_back(std::move(o.rows));
    return out;
}

namespace {

bool startsBefore(const Occurrence& a, const Occurrence& b) {
    return icaltime_compare(a.start, b.start) < 0;
}
bool startSame(const Occurrence& a, const Occurrence& b) {
    return icaltime_compare(a.start, b.start) == 0;
}

// The starts that the EXDATEs of `event` take away.
Instances excludedStarts(icalcomponent* calendar, icalcomponent* event) {
    Instances excluded;
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY)) {
        const icaltimetype ex = zonedValue(calendar, p, icalproperty_get_exdate(p));
        if (!icaltime_is_null_time(ex)) excluded.insert(ex);
    }
    return excluded;
}

// The occurrences of a recurring event (each `length` seconds of wall time long) that its
// rules and dates make up to `lastDay` (local), its own start first, in time order, one per
// start, without those it excludes. Rules are expanded from two days before bounds.firstDay
// when set. More than `cap` raise CapError.
std::vector<Occurrence> seriesOccurrences(icalcomponent* calendar, icalcomponent* event,
                                          const Span& master, qint64 length, const LocalZone& zone,
                                          QDate lastDay, int cap, const ExpansionBounds& bounds) {
    std::vector<Occurrence> occurrences;
    RecurrenceIdLines ids(startZoneOf(event));
    auto add = [&](const icaltimetype& start) {
        if (static_cast<int>(occurrences.size()) >= cap) throw capError(cap);
        occurrences.push_back({start, wallAdded(start, length), event, ids.of(start)});
    };

    add(master.start);
    StepCounter steps(bounds.steps);
    // Zones differ by less than a day: two days either side hold every local day wanted.
    const icaltimetype end = wallDay(master.start, lastDay.addDays(2));
    const QDate earliest = bounds.firstDay.addDays(-2);
    const icaltimetype from = bounds.firstDay.isValid() && earliest.year() >= 1
                                  ? wallDay(master.start, earliest)
                                  : master.start;
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
        expandRule(icalproperty_get_rrule(p), master.start, from, end, steps, [&](icaltimetype t) {
            t.zone = master.start.zone;
            const QDate day = toLocal(t, zone).date;
            if (day > lastDay) return false;
            if (icaltime_compare(t, master.start) != 0) add(t);
            return true;
        });
    }
    for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
        const icaldatetimeperiodtype v = icalproperty_get_rdate(p);
        const icaltimetype t =
            zonedValue(calendar, p, icaltime_is_null_time(v.time) ? v.period.start : v.time);
        if (!icaltime_is_null_time(t) && toLocal(t, zone).date <= lastDay) add(t);
    }

    std::sort(occurrences.begin(), occurrences.end(), startsBefore);
    occurrences.erase(std::unique(occurrences.begin(), occurrences.end(), startSame),
                      occurrences.end());
    const Instances excluded = excludedStarts(calendar, event);
    if (!excluded.empty())
        std::erase_if(occurrences, [&](const Occurrence& o) { return excluded.contains(o.start); });
    return occurrences;
}

// An override takes the place of the occurrence of `event` it names, or removes it when
// cancelled. Moved occurrences go to the end, out of time order.
void applyOverrides(icalcomponent* calendar, icalcomponent* event,
                    const std::vector<icalcomponent*>& overrides,
                    std::vector<Occurrence>& occurrences) {
    Instances replaced;
    std::vector<Occurrence> moved;
    for (icalcomponent* ov : overrides) {
        icalproperty* p = icalcomponent_get_first_property(ov, ICAL_RECURRENCEID_PROPERTY);
        if (!p) continue;
        const icaltimetype id = zonedValue(calendar, p, icalproperty_get_recurrenceid(p));
        if (!icaltime_is_null_time(id)) replaced.insert(id);
        if (cancelled(ov)) continue;
        const Span s = spanOf(calendar, ov);
        moved.push_back({s.start, s.end, ov, propertyLine(p)});
    }
    if (!replaced.empty())
        std::erase_if(occurrences, [&](const Occurrence& o) {
            return o.source == event && replaced.contains(o.start);
        });
    for (Occurrence& o : moved) occurrences.push_back(std::move(o));
}

// The rows of each occurrence over the local days it covers, with the title, remarks and
// colour of the component it comes from. More than `cap` rows in all raise CapError.
std::vector<EventOccurrence> rowsOfOccurrences(const std::vector<Occurrence>& occurrences,
                                               icalcomponent* event, const LocalZone& zone,
                                               int cap) {
    std::vector<EventOccurrence> out;
    const QString masterTitle = titleOf(event), masterRemarks = remarksOf(event),
                  masterFlag = flagOf(event);
    int made = 0;
    for (const Occurrence& o : occurrences) {
        const bool own = o.source == event;
        const QString title = own ? masterTitle : titleOf(o.source);
        const QString remarks = own ? masterRemarks : remarksOf(o.source);
        const QString flag = own ? masterFlag : flagOf(o.source);
        std::vector<store::AppointmentRow> rows = splitOverDays(
            toLocal(o.start, zone), toLocal(o.end, zone), title, remarks, flag, cap - made);
        made += static_cast<int>(rows.size());
        if (made > cap) throw capError(cap);
        out.push_back({o.id, std::move(rows)});
    }
    return out;
}

}  // namespace

std::vector<EventOccurrence> toOccurrences(icalcomponent* calendar, icalcomponent* event,
                                           const std::vector<icalcomponent*>& overrides,
                                           const LocalZone& zone, QDate lastDay, int cap,
                                           const ExpansionBounds& bounds) {
    if (cancelled(event)) return {};
    const Span master = spanOf(calendar, event);
    const qint64 length = lengthOf(master);  // also refuses an end before the start
    const bool recurring = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY) ||
                           icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY);
    std::vector<Occurrence> occurrences =
        recurring ? seriesOccurrences(calendar, event, master, length, zone, lastDay, cap, bounds)
                  : std::vector<Occurrence>{{master.start, master.end, event}};
    applyOverrides(calendar, event, overrides, occurrences);
    if (recurring && bounds.firstDay.isValid())
        std::erase_if(occurrences, [&](const Occurrence& o) {
            return toLocal(o.start, zone).date < bounds.firstDay;
        });
    std::sort(occurrences.begin(), occurrences.end(), startsBefore);
    return rowsOfOccurrences(occurrences, event, zone, cap);
}

// ---- Whole files ----

namespace {

// The fewest events a part of an export holds: below twice as many, it is written in one part.
constexpr std::size_t kEventsPerPart = 1000;

// The events of `appointments` appended to `out`, those that cannot be written counted.
void writeEvents(std::span<const store::Appointment> appointments, const QByteArray& tail,
                 const LocalZone& zone, ExportResult& out) {
    EventWriter writer(zone);
    out.text.reserve(out.text.size() + static_cast<qsizetype>(appointments.size()) * 256);
    for (const store::Appointment& a : appointments) {
        EventValues v;
        try {
            v = eventValues(a, QByteArray::number(a.firstId()) + tail);
        } catch (const Error& e) {
            ++out.skipped;
            out.reasons << QStringLiteral("「%1」%2")
                               .arg(oneLine(a.title, 30), QString::fromUtf8(e.what()));
            continue;
        }
        writer.append(v, out.text);
        ++out.events;
    }
}

// The rows an export of `options`' days groups: those of the period and the other days of the
// appointments they are days of, so that an appointment crossing an edge goes out whole, as
// the export of the whole table writes it. Without both bounds, every row.
std::vector<store::StoredRow> rowsForExport(store::Database& db, const ExportOptions& options) {
    if (!options.from || !options.to) return store::allRows(db);
    return store::withOtherDays(db,
                                store::rowsBetween(db, dayKey(*options.from), dayKey(*options.to)));
}

// The appointments of the export: those with a day in its range, or all without one.
std::vector<store::Appointment> appointmentsToExport(store::Database& db,
                                                     const ExportOptions& options) {
    using std::chrono::year_month_day;
    auto dateOf = [](const QDate& d) {
        return year_month_day{std::chrono::year{d.year()}, std::chrono::month{unsigned(d.month())},
                              std::chrono::day{unsigned(d.day())}};
    };
    const std::optional<year_month_day> from =
        options.from ? std::optional(dateOf(*options.from)) : std::nullopt;
    const std::optional<year_month_day> to =
        options.to ? std::optional(dateOf(*options.to)) : std::nullopt;

    std::vector<store::Appointment> chosen;
    for (store::Appointment& a : store::appointmentsOf(db, rowsForExport(db, options))) {
        const bool inRange =
            std::any_of(a.days.begin(), a.days.end(), [&](const store::AppointmentDay& d) {
                return (!from || d.date >= *from) && (!to || d.date <= *to);
            });
        if (inRange) chosen.push_back(std::move(a));
    }
    return chosen;
}

// The calendar's head: its properties and the zone's rules for the years of `chosen`, without
// the END:VCALENDAR line (`end`).
QByteArray calendarHead(const std::vector<store::Appointment>& chosen, const LocalZone& zone,
                        const QByteArray& end) {
    Component cal(icalcomponent_new_vcalendar());
    icalcomponent_add_property(cal.get(), icalproperty_new_prodid("-//kromo//ころもん 1.34//JA"));
    icalcomponent_add_property(cal.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(cal.get(), icalproperty_new_calscale("GREGORIAN"));
    if (!chosen.empty()) {
        // The rules of the years the appointments lie in are all that a reader needs.
        int first = kOpenEnd, last = 1;
        for (const store::Appointment& a : chosen)
            for (const store::AppointmentDay* day : {&a.first(), &a.last()})
                if (day->date.ok()) {
                    const QDate d = qdateOf(day->date);
                    first = std::min(first, d.year());
                    // "2400" of the last day of a year is the next year's first moment.
                    last = std::max(last, d.year() + (d.month() == 12 && d.day() == 31));
                }
        if (first <= last)
            if (Component vtz = zoneDefinition(zone, first, last))
                icalcomponent_add_component(cal.get(), vtz.release());
    }
    char* text = icalcomponent_as_ical_string_r(cal.get());
    QByteArray head(text);
    icalmemory_free_buffer(text);
    if (!head.endsWith(end)) throw Error("カレンダーを書き出せません");
    head.chop(end.size());
    return head;
}

// Appends the events of `chosen` to `result`. Writing the events is the bulk of an export, and
// each stands alone: a long export is written in parts on the machine's cores and joined in
// order, the same text as one pass.
void writeAllEvents(std::vector<store::Appointment>& chosen, const QByteArray& tail,
                    const LocalZone& zone, qsizetype endSize, ExportResult& result) {
    const std::size_t cores = static_cast<std::size_t>(std::max(1, QThread::idealThreadCount()));
    const std::size_t parts = std::clamp<std::size_t>(chosen.size() / kEventsPerPart, 1, cores);
    // The first part is written after the calendar's head, the others apart and then joined.
    std::vector<ExportResult> written(parts - 1);
    std::vector<std::exception_ptr> failures(parts);
    auto writePart = [&](std::size_t i) {
        try {
            const std::size_t begin = chosen.size() * i / parts;
            const std::size_t count = chosen.size() * (i + 1) / parts - begin;
            writeEvents(std::span(chosen).subspan(begin, count), tail, zone,
                        i == 0 ? result : written[i - 1]);
        } catch (...) {
            failures[i] = std::current_exception();
        }
    };
    icaltimezone_get_utc_timezone();  // libical's zones made once, before any other thread
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 1; i < parts; ++i) threads.emplace_back(writePart, i);
        writePart(0);
    }
    for (const std::exception_ptr& f : failures)
        if (f) std::rethrow_exception(f);
    qsizetype size = result.text.size() + endSize;
    for (const ExportResult& w : written) size += w.text.size();
    result.text.reserve(size);
    for (ExportResult& w : written) {
        result.text += w.text;
        w.text.clear();
        result.events += w.events;
        result.skipped += w.skipped;
        result.reasons += w.reasons;
    }
}

}  // namespace

ExportResult exportCalendar(store::Database& db, const ExportOptions& options) {
    const LocalZone zone = localZone(options.zoneId);
    const QString identity = databaseIdentity(db);
    std::vector<store::Appointment> chosen = appointmentsToExport(db, options);
    // The calendar's head and each event are serialised by libical one at a time, so that
    // ten years never stand in memory as one tree of components.
    const QByteArray end = "END:VCALENDAR\r\n";
    ExportResult result;
    result.text = calendarHead(chosen, zone, end);
    writeAllEvents(chosen, uidTail(identity), zone, end.size(), result);
    result.text += end;
    return result;
}

QString remarksOfEvent(icalcomponent* ev) {
    return remarksOf(ev);
}

common::Result<ExportResult> exportToFile(store::Database& db, const QString& path,
                                          const ExportOptions& options) {
    return guarded(kExportFailed, [&] {
        ExportResult r = exportCalendar(db, options);
        platform::writeChosenFile(path, r.text, 0600, {db.path()});
        return r;
    });
}

namespace {

// What the reading of one event of the file gave.
struct WorkResult {
    std::vector<EventOccurrence> occurrences;
    std::optional<SeriesRecord> series;  // the event's, when it repeats
    bool openEnded = false;              // ... without end
    QStringList reasons;
};

// One import's reading of its file: the components found, the events among them, and what
// each event gave. The counters are shared by the threads that read the events.
struct ImportReading {
    explicit ImportReading(const QByteArray& text) : bytes(text) {}

    const QByteArray& bytes;
    std::vector<TextComponent> pieces;
    std::vector<EventText> works;
    LocalZone zone;
    QDate lastDay;
    int cap = 0;
    std::vector<WorkResult> results;
    std::atomic<int> rowsMade{0};
    std::atomic<bool> overCap{false};
};

// The zones of each calendar of the file, as one thread reads them: a VCALENDAR of each
// calendar's VTIMEZONEs, parsed the first time an event of that calendar needs it.
class CalendarZones {
  public:
    explicit CalendarZones(const ImportReading& reading) : reading_(reading) {}

    icalcomponent* of(int calendar) {
        auto it = zones_.find(calendar);
        if (it == zones_.end())
            it = zones_.emplace(calendar, zonesOf(reading_.bytes, reading_.pieces, calendar)).first;
        return it->second.get();
    }

  private:
    const ImportReading& reading_;
    std::map<int, Component> zones_;
};

// The overrides of `work` that libical can read, kept alive in `own`; each one that cannot be
// read adds its reason to `reasons` and is left out.
std::vector<icalcomponent*> parseOverrides(const ImportReading& reading, const EventText& work,
                                           std::vector<Component>& own, QStringList& reasons) {
    std::vector<icalcomponent*> overrides;
    for (std::size_t i : work.overrides) {
        const TextComponent& o = reading.pieces[i];
        Component c = o.refusal ? nullptr : parseEvent(reading.bytes, o);
        if (!c) {
            reasons << refusalText(componentName(o),
                                   o.refusal ? QString::fromUtf8(o.refusal)
                                             : QStringLiteral("iCalendar として読めません"));
            continue;
        }
        overrides.push_back(c.get());
        own.push_back(std::move(c));
    }
    return overrides;
}

// Reads event `w` of the file into its result, spending `steps` and the file's cap. An event
// that cannot be read leaves only its reason; passing the cap sets overCap.
void readWork(ImportReading& reading, CalendarZones& zones, std::size_t w, QDate firstDay,
              qint64& steps) {
    const EventText& work = reading.works[w];
    WorkResult& out = reading.results[w];
    const TextComponent& p = reading.pieces[work.event];
    if (p.refusal) {
        out.reasons << refusalText(componentName(p), QString::fromUtf8(p.refusal));
        return;
    }
    const Component ev = parseEvent(reading.bytes, p);
    if (!ev) {
        out.reasons << refusalText(componentName(p), QStringLiteral("iCalendar として読めません"));
        return;
    }
    std::vector<Component> own;
    const std::vector<icalcomponent*> overrides = parseOverrides(reading, work, own, out.reasons);
    try {
        ExpansionBounds bounds{firstDay, &steps};
        auto occurrences =
            toOccurrences(zones.of(p.calendar), ev.get(), overrides, reading.zone, reading.lastDay,
                          reading.cap - reading.rowsMade.load(), bounds);
        int n = 0;
        for (const auto& o : occurrences) n += static_cast<int>(o.rows.size());
        reading.rowsMade += n;
        out.occurrences = std::move(occurrences);
        if (p.rule) {
            out.series = seriesRecord(zones.of(p.calendar), ev.get(), overrides);
            out.openEnded = isOpenEnded(ev.get());
        }
    } catch (const CapError&) {
        reading.overCap = true;
    } catch (const Error& e) {
        out.reasons << refusalText(nameForReasons(ev.get()), QString::fromUtf8(e.what()));
    }
}

// The events of a part of an import: so many that each part has work enough, so few that the
// parts keep every core busy.
constexpr std::size_t kWorksPerPart = 64;

// Reads the events `list` in parts on the cores. Each part reads its events with the zones of
// their calendars, parsed for its own thread, and spends its share of the file's budget: the
// same events are read, or skipped, however many cores there are. Raises CapError when the
// rows pass the cap, and whatever else a part raised.
void readWorks(ImportReading& reading, const std::vector<std::size_t>& list, QDate firstDay) {
    const std::size_t parts = (list.size() + kWorksPerPart - 1) / kWorksPerPart;
    std::vector<std::exception_ptr> failures(parts);
    std::atomic<std::size_t> nextPart{0};
    auto readParts = [&] {
        CalendarZones zones(reading);
        for (std::size_t part = nextPart++; part < parts; part = nextPart++) {
            try {
                const std::size_t begin = part * kWorksPerPart;
                const std::size_t end = std::min(list.size(), begin + kWorksPerPart);
                qint64 steps = kFileSteps * static_cast<qint64>(end - begin) /
                               static_cast<qint64>(list.size());
                for (std::size_t k = begin; k < end && !reading.overCap; ++k)
                    readWork(reading, zones, list[k], firstDay, steps);
            } catch (...) {
                failures[part] = std::current_exception();
            }
        }
    };
    const std::size_t cores = static_cast<std::size_t>(std::max(1, QThread::idealThreadCount()));
    const std::size_t threads = std::min({cores, parts, std::size_t{8}});
    {
        std::vector<std::jthread> pool;
        for (std::size_t i = 1; i < threads; ++i) pool.emplace_back(readParts);
        readParts();
    }
    for (const std::exception_ptr& f : failures)
        if (f) std::rethrow_exception(f);
    // toRows knows only what was left of the cap; the user reads the whole cap.
    if (reading.overCap || reading.rowsMade.load() > reading.cap) throw capError(reading.cap);
}

QDate firstCalendarDay(store::Database& db, QDate today) {
    if (const std::optional<QString> first = store::firstCalendarDay(db))
        if (const auto d = parseDay(*first)) return *d;
    // The first day that the start-up prefill prepares.
    return QDate(today.year(), today.month(), 1);
}

// The first day of the calendar as it will stand after the events `single` are written: the
// first of their months, or the first day already prepared. A rule is expanded from there, so
// that a second import of the same file finds the same occurrences.
QDate firstDayOfRules(store::Database& db, QDate today, const ImportReading& reading,
                      const std::vector<std::size_t>& single) {
    QDate firstDay = firstCalendarDay(db, today);
    // Day keys of eight digits sort as their days do: only a key before the earliest so far
    // is read as a day.
    QString earliest;
    for (std::size_t w : single)
        for (const EventOccurrence& o : reading.results[w].occurrences)
            for (const store::AppointmentRow& r : o.rows)
                if ((earliest.isEmpty() || r.date < earliest) && parseDay(r.date))
                    earliest = r.date;
    if (const auto d = parseDay(earliest); d && *d < firstDay)
        firstDay = QDate(d->year(), d->month(), 1);
    return firstDay;
}

QString rowKey(const store::AppointmentRow& r) {
    const QChar sep(0x1f);
    return r.date + sep + r.start + sep + r.end + sep + r.title + sep + r.remarks + sep + r.flag;
}

// Rows already there, counted: each can stand for one equal row of the file, so two equal
// appointments of one file both arrive, and a second import of it adds nothing.
QHash<QString, int> rowsBefore(store::Database& db) {
    QHash<QString, int> before;
    for (const store::StoredRow& r : store::allRows(db)) ++before[rowKey(r.row)];
    return before;
}

// The rows of `results` that `before` does not already stand for, in their order, each
// taken from `before` once; `isNew` says of every row of `results`, in order, whether it is one.
std::vector<const store::AppointmentRow*> newRowsOf(const std::vector<WorkResult>& results,
                                                    QHash<QString, int>& before,
                                                    std::vector<bool>& isNew) {
    std::vector<const store::AppointmentRow*> fresh;
    std::size_t rows = 0;
    for (const WorkResult& work : results)
        for (const EventOccurrence& o : work.occurrences) rows += o.rows.size();
    fresh.reserve(rows);
    isNew.reserve(rows);
    for (const WorkResult& work : results)
        for (const EventOccurrence& o : work.occurrences)
            for (const store::AppointmentRow& r : o.rows) {
                if (!before.isEmpty()) {
                    auto it = before.find(rowKey(r));
                    if (it != before.end() && *it > 0) {
                        --*it;
                        isNew.push_back(false);
                        continue;
                    }
                }
                isNew.push_back(true);
                fresh.push_back(&r);
            }
    return fresh;
}

// Writes the rows of `results` that `before` does not already stand for, counting events and
// rows in `result` and the months written in `months`. An occurrence over several days is
// recorded as one appointment; the new rows of a repeating event wait, with their series, to
// go to a synchronised calendar as one event.
void writeNewRows(store::Database& db, std::vector<WorkResult>& results,
                  QHash<QString, int>& before, ImportResult& result, QSet<QString>& months) {
    std::vector<bool> isNew;
    const std::vector<qint64> ids = store::insertRowsFrom(db, newRowsOf(results, before, isNew));
    std::size_t row = 0, written = 0;
    std::vector<UploadPending> uploads;
    std::vector<std::vector<qint64>> overDays;
    QString month;             // of the row written last
    std::vector<qint64> days;  // of the occurrence being written
    for (WorkResult& work : results) {
        bool eventNew = false;
        // Rows that were there already belong where they did.
        std::vector<SeriesRow> seriesRows;
        for (EventOccurrence& o : work.occurrences) {
            bool anyNew = false;
            days.clear();
            const QString occurrence = work.series ? QString::fromUtf8(o.recurrenceId) : QString();
            for (store::AppointmentRow& r : o.rows) {
                if (!isNew[row++]) continue;
                const qint64 id = ids[written++];
                days.push_back(id);
                // The rows of an event come in day order: most share the month of the one
                // before.
                if (month.isNull() || QStringView(r.date).left(6) != month) {
                    month = r.date.left(6);
                    months.insert(month);
                }
                // Written: the row itself is needed only by the series it waits with.
                if (work.series) seriesRows.push_back({id, occurrence, std::move(r)});
                anyNew = true;
                ++result.rows;
            }
            // A new row alone has no record to change.
            if (days.size() > 1) overDays.push_back(days);
            ++(anyNew ? result.added : result.existing);
            eventNew = eventNew || anyNew;
        }
        if (!work.occurrences.empty()) ++(eventNew ? result.events : result.eventsExisting);
        if (!seriesRows.empty()) uploads.push_back({&*work.series, std::move(seriesRows)});
        work.occurrences.clear();
    }
    store::recordAppointmentsDays(db, overDays);
    recordUploadsPending(db, uploads);
}

}  // namespace

ImportResult importCalendar(store::Database& db, const QByteArray& bytes,
                            const ImportOptions& options) {
    ImportReading reading(bytes);
    reading.pieces = splitText(bytes).components;
    reading.works = eventsOf(reading.pieces);
    reading.zone = localZone(options.zoneId);
    reading.lastDay = store::lastPreparedDay(db, options.today);
    reading.cap = options.cap;
    reading.results.resize(reading.works.size());
    icaltimezone_get_utc_timezone();  // libical's zones made once, before any other thread

    // Events without a rule first: the rules are expanded from the first day they leave.
    std::vector<std::size_t> single, repeating;
    for (std::size_t w = 0; w < reading.works.size(); ++w)
        (reading.pieces[reading.works[w].event].rule ? repeating : single).push_back(w);
    readWorks(reading, single, {});
    readWorks(reading, repeating, firstDayOfRules(db, options.today, reading, single));

    ImportResult result;
    for (const WorkResult& r : reading.results) result.reasons += r.reasons;
    result.unreadable = static_cast<int>(result.reasons.size());

    QHash<QString, int> before = rowsBefore(db);
    store::Transaction tx(db);
    QSet<QString> months;
    writeNewRows(db, reading.results, before, result, months);
    result.months << store::ensureMonths(db, months, options.holidays);
    // Series without an end are kept, so that months built later get their occurrences too.
    for (const WorkResult& r : reading.results)
        if (r.series && r.openEnded) recordSeries(db, *r.series, reading.lastDay);
    expandOpenSeries(db, result.months, reading.zone);
    tx.commit();
    return result;
}

common::Result<ImportResult> importFile(store::Database& db, const QString& path,
                                        const ImportOptions& options) {
    using common::Status;
    const auto unreadable = [](const char* why) {
        return Status::failure(Status::Kind::Io, kImportFailed + QString::fromUtf8(why));
    };
    const auto file = platform::openRegular(path, kMaxFileBytes);
    if (!file) {
        if (errno == EFBIG) return unreadable("ファイルが大きすぎます");
        if (errno == EINVAL) return unreadable("通常のファイルではありません");
        return unreadable("ファイルを開けません");
    }
    const std::optional<QByteArray> bytes = platform::readExactly(file->fd, file->size);
    ::close(file->fd);
    if (!bytes) return unreadable("ファイルを読めません");
    return guarded(kImportFailed, [&] { return importCalendar(db, *bytes, options); });
}

namespace {

QString reasonsText(const QStringList& reasons) {
    QStringList shown = reasons.mid(0, 3);
    if (reasons.size() > 3) shown << QStringLiteral("ほか %1 件").arg(reasons.size() - 3);
    return shown.join(QStringLiteral("、"));
}

}  // namespace

QString exportMessage(const ExportResult& r) {
    QString text = QStringLiteral("予定を %1 件書き出しました").arg(r.events);
    if (r.skipped > 0)
        text += QStringLiteral("（%1 件は書き出せませんでした: %2）")
                    .arg(r.skipped)
                    .arg(reasonsText(r.reasons));
    return text + QStringLiteral("。");
}

QString importMessage(const ImportResult& r) {
    QStringList parts;
    if (r.eventsExisting > 0)
        parts << QStringLiteral("%1 件は既にありました").arg(r.eventsExisting);
    if (r.unreadable > 0) {
        parts << QStringLiteral("%1 件は読めませんでした: %2")
                     .arg(r.unreadable)
                     .arg(reasonsText(r.reasons));
    }
    // An event over several days, or repeating, writes a row for each of its days: the user
    // counts the appointments, and sees the rows when they differ.
    QString text = QStringLiteral("予定を %1 件").arg(r.events);
    if (r.rows != r.events) text += QStringLiteral("（日ごとの行 %1）").arg(r.rows);
    text += QStringLiteral("読み込みました");
    if (!parts.isEmpty())
        text += QStringLiteral("（") + parts.join(QStringLiteral("。")) + QStringLiteral("）");
    return text + QStringLiteral("。");
}

}  // namespace interop
