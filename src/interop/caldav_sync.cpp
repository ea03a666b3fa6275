// One synchronisation run: list what changed on the server, bring it in, then send what
// changed here, recording each confirmed step.
#include "interop/caldav_sync.h"
#include "interop/color_calendars.h"
#include "interop/open_series.h"

#include <libical/ical.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <QUuid>
#include <QXmlStreamReader>
#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>
#include <variant>

#include "interop/dav_client.h"
#include "interop/ical.h"
#include "interop/ical_reader.h"
#include "interop/sync_state.h"
#include "store/appointment_days.h"
#include "store/calendar.h"
#include "store/schedule.h"

namespace interop::caldav {

namespace {

using dav::Client;
using dav::MultiStatus;
using dav::Response;

// Why a run ends before its last step. Each step hands one back instead of going on, and the
// run, which alone decides, turns it into its result.
struct Halt {
    enum class Cause {
        Failed,      // a request or a bound of the run failed it; `message` is for the user
        Asked,       // Options::stop: the summary says so, no message of its own
        OverBudget,  // the run's time or bytes ran out; `message` is what it was doing
        AskFirst,    // appointments here would be deleted that the user must first agree to
    };
    Cause cause = Cause::Failed;
    QString message;
    int status = 0;  // the HTTP status that failed the run, 0 for any other cause
    Response::Budget budget = Response::Budget::Kept;  // which bound ran out, for OverBudget
};

// What a step hands back: its value, or the Halt that ends the run.
template <class T = std::monostate>
class [[nodiscard]] Step {
  public:
    Step() = default;
    Step(T value) : v_(std::move(value)) {}
    Step(Halt halt) : v_(std::move(halt)) {}
    // Null when the step went on.
    const Halt* halt() const { return std::get_if<Halt>(&v_); }
    T& operator*() { return std::get<T>(v_); }
    const T& operator*() const { return std::get<T>(v_); }
    T* operator->() { return &std::get<T>(v_); }
    const T* operator->() const { return &std::get<T>(v_); }

  private:
    std::variant<T, Halt> v_;
};
// A step with nothing to hand back but how it ended.
using Done = Step<>;

// Above this many deletions in one run (and a quarter of the appointments linked), ask first.
constexpr int kDeletionsWithoutAsking = 10;
// How many titles a message names.
constexpr int kTitlesNamed = 3;

// Only these answers mean the server stored what we sent (or removed what we asked it to): a
// 207 to a PUT carries a refusal inside it, and other 2xx answers promise nothing.
bool putTaken(const Response& r) {
    return r.status == 200 || r.status == 201 || r.status == 204;
}
bool deleteTaken(const Response& r) {
    return r.status == 200 || r.status == 204 || r.status == 404;
}
// Answers about the whole run (no connection, the login, the calendar gone) rather than about
// the one event sent.
bool stopsTheRun(const Response& r) {
    return r.status == 0 || r.status == 401 || r.status == 403 || r.status == 404;
}

// Where the user mends what stopped a run, after its cause.
QString whereToMend(int status) {
    if (status == 401)
        return QStringLiteral(
            "「各種設定」の「同期…」で開く「同期の設定」で、ユーザー名とパスワードを確かめて"
            "ください。");
    if (status == 404)
        return QStringLiteral("「同期の設定」でカレンダーのアドレスを確かめてください。");
    return {};
}

const QByteArray kXmlHead = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
// A collection of calendar events, as its resourcetype names it (a plain WebDAV collection, a
// calendar home or an address book is not one).
const char kCalendarType[] = "{urn:ietf:params:xml:ns:caldav}calendar";

// The key of a member of the collection: its decoded path, with a relative href resolved
// against the collection. Nothing for an href outside the collection, which is never fetched,
// written or deleted with the user's login, and for the collection or a folder in it.
std::optional<QString> eventKey(const dav::Client& c, const QString& href) {
    const QUrl u = c.member(href);
    if (u.isEmpty()) return std::nullopt;
    const QString path = u.path(QUrl::FullyDecoded);
    if (path.endsWith(QLatin1Char('/'))) return std::nullopt;
    return path;
}

// A row as last synchronised.
struct Snapshot {
    qint64 id = 0;
    QString occurrence;  // the RECURRENCE-ID line of a recurring event's occurrence, or empty
    store::AppointmentRow row;
};

struct EventState {
    QString href;  // decoded path on the server
    QString uid;
    QByteArray etag;
    QByteArray ics;
    std::vector<Snapshot> rows;
};

QString info(store::Database& db, const QString& key) {
    store::Recordset rs =
        db.openRecordset(QStringLiteral("SELECT 値 FROM 同期情報 WHERE 項目 = ? ;"), {key});
    return rs.empty() ? QString() : rs.firstText(0);
}
QString info(store::Database& db, const char* key) {
    return info(db, QString::fromLatin1(key));
}

void setInfo(store::Database& db, const QString& key, const QString& value) {
    db.execute(QStringLiteral("INSERT OR REPLACE INTO 同期情報 (項目, 値) VALUES (?, ?) ;"),
               {key, value});
}
void setInfo(store::Database& db, const char* key, const QString& value) {
    setInfo(db, QString::fromLatin1(key), value);
}

// The ETag of every event we know, by href: what a full listing is compared with.
std::map<QString, QByteArray> knownEtags(store::Database& db, const QString& prefix) {
    std::map<QString, QByteArray> out;
    const QString where = inCalendar(QStringLiteral("href"), prefix);
    for (const store::Row& row :
         db.openRecordset(QStringLiteral("SELECT href, etag FROM 同期予定 %1;")
                              .arg(where.isEmpty() ? QString() : QStringLiteral("WHERE") + where),
                          prefixParams(prefix)))
        out[row.text(0)] = row.text(1).toUtf8();
    return out;
}

// One event as the last run left it, or nothing when we know no event at `href`.
std::optional<EventState> loadEvent(store::Database& db, const QString& href) {
    store::Recordset rs = db.openRecordset(
        QStringLiteral("SELECT uid, etag, ics FROM 同期予定 WHERE href = ? ;"), {href});
    if (rs.empty()) return std::nullopt;
    EventState e{href, rs.firstText(0), rs.firstText(1).toUtf8(), rs.firstText(2).toUtf8(), {}};
    for (SeenRow& r : rowsAsSeen(db, href))
        e.rows.push_back({r.id, std::move(r.occurrence), std::move(r.row)});
    return e;
}

// The rows here that no event accounts for: appointments new since the last run (each is
// marked, as every row that is not linked stays marked). Rows of a subscribed calendar are not
// this book's to send.
std::vector<store::StoredRow> unlinkedRows(store::Database& db) {
    std::vector<store::StoredRow> out;
    const QSet<qint64> subscribed = subscribedRows(db);
    for (store::StoredRow& r : rowsNotLinked(db))
        if (!subscribed.contains(r.id)) out.push_back(std::move(r));
    return out;
}

void dropEvent(store::Database& db, const QString& href) {
    unlinkEvent(db, href);
    db.execute(QStringLiteral("DELETE FROM 同期予定 WHERE href = ? ;"), {href});
}

void saveEvent(store::Database& db, const EventState& e) {
    dropEvent(db, e.href);
    db.execute(QStringLiteral("INSERT INTO 同期予定 (href, uid, etag, ics) VALUES (?, ?, ?, ?) ;"),
               {e.href, e.uid, QString::fromUtf8(e.etag), QString::fromUtf8(e.ics)});
    for (const Snapshot& s : e.rows) linkRow(db, s.id, e.href, s.occurrence, s.row);
}

using store::deleteRow;
using store::insertRow;

// Where this database is synchronised from: the machine and the file.
QString placeOf(const store::Database& db) {
    const QFileInfo file(db.path());
    return QString::fromLatin1(QSysInfo::machineUniqueId()) + QLatin1Char(':') +
           (file.canonicalFilePath().isEmpty() ? file.absoluteFilePath()
                                               : file.canonicalFilePath());
}

// "12-abc@kromo" → "12-abc_kromo.ics": a resource name that needs no escaping anywhere.
QString resourceName(const QString& uid) {
    QString name = uid;
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    return name + QStringLiteral(".ics");
}

// ---- iCalendar text ----

// A whole VCALENDAR, owned as every libical component here is.
using Calendar = Component;

// The text of a server's resource through the bounded reader: libical never sees a component
// nested too deep or over a bound, which one hostile event would otherwise use to crash every
// later run. Null, with the reason in `why`, when it cannot be read.
Calendar parseCalendar(const QByteArray& text, QString* why = nullptr) {
    return readCalendarObject(text, why);
}

QByteArray textOf(icalcomponent* cal) {
    char* s = icalcomponent_as_ical_string_r(cal);
    QByteArray out(s);
    free(s);
    return out;
}

// A VCALENDAR holding `event` (taken over) and the VTIMEZONE of the local zone.
QByteArray calendarWith(Component event, const LocalZone& zone) {
    Calendar cal(icalcomponent_new_vcalendar());
    icalcomponent_add_property(cal.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(cal.get(), icalproperty_new_prodid("-//kromo//kromo//JA"));
    const int first = icalcomponent_get_dtstart(event.get()).year;
    const icaltimetype end = icalcomponent_get_dtend(event.get());
    if (Component tz = zoneDefinition(zone, first, icaltime_is_null_time(end) ? first : end.year))
        icalcomponent_add_component(cal.get(), tz.release());
    icalcomponent_add_component(cal.get(), event.release());
    return textOf(cal.get());
}

icalcomponent* masterOf(icalcomponent* cal) {
    for (icalcomponent* e = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); e;
         e = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT))
        if (!icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY)) return e;
    return nullptr;
}

std::vector<icalcomponent*> overridesOf(icalcomponent* cal) {
    std::vector<icalcomponent*> out;
    for (icalcomponent* e = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); e;
         e = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT))
        if (icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY)) out.push_back(e);
    return out;
}

// An event of `cal` as the user knows it, for a message: its title, else its UID.
QString eventName(icalcomponent* cal) {
    icalcomponent* e = masterOf(cal);
    if (!e) e = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT);
    const char* s = e ? icalcomponent_get_summary(e) : nullptr;
    if (!s || !*s) s = e ? icalcomponent_get_uid(e) : nullptr;
    QString name = s && *s ? QString::fromUtf8(s) : QStringLiteral("（件名なし）");
    name.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return name.size() > 30 ? name.left(30) + QStringLiteral("…") : name;
}

QString uidOf(icalcomponent* cal) {
    icalcomponent* e = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT);
    const char* uid = e ? icalcomponent_get_uid(e) : nullptr;
    return uid ? QString::fromUtf8(uid) : QString();
}

// ---- Keeping what other clients wrote ----

// The properties this program writes into an event (DTSTAMP is renewed with them); every other
// property and component of the server's version is kept as it was.
bool ownProperty(icalproperty* p) {
    switch (icalproperty_isa(p)) {
        case ICAL_DTSTART_PROPERTY:
        case ICAL_DTEND_PROPERTY:
        case ICAL_DURATION_PROPERTY:
        case ICAL_SUMMARY_PROPERTY:
        case ICAL_DESCRIPTION_PROPERTY:
        case ICAL_DTSTAMP_PROPERTY:
            return true;
        case ICAL_X_PROPERTY: {
            const char* name = icalproperty_get_x_name(p);
            for (const char* own : {"X-KROMO-FLAG", "X-KROMO-SUMMARY", "X-KROMO-DESCRIPTION"})
                if (name && qstricmp(name, own) == 0) return true;
            return false;
        }
        default:
            return false;
    }
}

void removeProperties(icalcomponent* ev, bool (*which)(icalproperty*)) {
    std::vector<icalproperty*> gone;
    for (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(ev, ICAL_ANY_PROPERTY))
        if (which(p)) gone.push_back(p);
    for (icalproperty* p : gone) {
        icalcomponent_remove_property(ev, p);
        icalproperty_free(p);
    }
}

bool recurrenceRule(icalproperty* p) {
    const icalproperty_kind k = icalproperty_isa(p);
    return k == ICAL_RRULE_PROPERTY || k == ICAL_RDATE_PROPERTY || k == ICAL_EXDATE_PROPERTY ||
           k == ICAL_EXRULE_PROPERTY;
}

// Other clients compare SEQUENCE to tell a newer version of an event from an older one.
void raiseSequence(icalcomponent* ev) {
    if (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_SEQUENCE_PROPERTY))
        icalproperty_set_sequence(p, icalproperty_get_sequence(p) + 1);
    else
        icalcomponent_add_property(ev, icalproperty_new_sequence(1));
    if (icalproperty* p = icalcomponent_get_first_property(ev, ICAL_LASTMODIFIED_PROPERTY))
        icalproperty_set_lastmodified(
            p, icaltime_current_time_with_zone(icaltimezone_get_utc_timezone()));
}

const QString kPlaceLine = QStringLiteral("場所: ");

// The remarks of an event with a LOCATION end in a line "場所: …" (so the place is seen
// here). Written back, that line goes into LOCATION again, not a second time into
// DESCRIPTION: an unchanged line leaves LOCATION as it is, an edited one sets it, and remarks
// whose last line is no longer a place take LOCATION away. Returns the remarks without it.
QString takePlace(icalcomponent* ev, const QString& remarks) {
    icalproperty* loc = icalcomponent_get_first_property(ev, ICAL_LOCATION_PROPERTY);
    if (!loc) return remarks;
    auto before = [&](qsizetype at) {
        QString rest = remarks.left(at);
        if (rest.endsWith(QLatin1Char('\n'))) rest.chop(1);
        if (rest.endsWith(QLatin1Char('\r'))) rest.chop(1);
        return rest.isEmpty() ? QStringLiteral(" ") : rest;
    };
    // The place as it came in, possibly of several lines.
    const QString unchanged = kPlaceLine + QString::fromUtf8(icalproperty_get_location(loc));
    if (remarks.endsWith(unchanged)) {
        const qsizetype at = remarks.size() - unchanged.size();
        if (at == 0 || remarks[at - 1] == QLatin1Char('\n')) return before(at);
    }
    const qsizetype at = remarks.lastIndexOf(QLatin1Char('\n')) + 1;
    if (remarks.mid(at).startsWith(kPlaceLine)) {
        const QString place = remarks.mid(at + kPlaceLine.size()).trimmed();
        if (place.isEmpty()) {
            icalcomponent_remove_property(ev, loc);
            icalproperty_free(loc);
        } else {
            icalproperty_set_location(loc, place.toUtf8().constData());
        }
        return before(at);
    }
    icalcomponent_remove_property(ev, loc);
    icalproperty_free(loc);
    return remarks;
}

// Writes the values of `a` (start, end, title, remarks, colour) into `ev`, a VEVENT of the
// server's version, and raises its SEQUENCE; its UID and everything this program does not
// write (place, alarms, attendees, categories, class, status, other clients' X- properties,
// RECURRENCE-ID) stay. Raises interop::Error when a row holds no valid day or time.
void mergeInto(icalcomponent* ev, store::AppointmentRows a, const QString& uid,
               const LocalZone& zone) {
    // Remarks cut when they came in, and not edited here since, go back whole.
    const QString full = remarksOfEvent(ev);
    if (isCutFrom(a.rows.front().row.remarks, full)) a.rows.front().row.remarks = full;
    const QString remarks = takePlace(ev, a.rows.front().row.remarks);
    for (store::StoredRow& d : a.rows) d.row.remarks = remarks;
    Component fresh = toVEvent(a.appointment(), uid, zone);
    removeProperties(ev, ownProperty);
    for (icalproperty* p = icalcomponent_get_first_property(fresh.get(), ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(fresh.get(), ICAL_ANY_PROPERTY))
        if (ownProperty(p)) icalcomponent_add_property(ev, icalproperty_new_clone(p));
    raiseSequence(ev);
}

// The occurrences of the event in `cal`, each with its rows.
std::vector<EventOccurrence> occurrencesOf(icalcomponent* cal, const LocalZone& zone, QDate lastDay,
                                           int cap, qint64* steps) {
    const ExpansionBounds bounds{{}, steps};
    icalcomponent* master = masterOf(cal);
    std::vector<icalcomponent*> overrides = overridesOf(cal);
    if (!master) {
        // Only overrides of a series we were not given: each stands as an event of its own.
        std::vector<EventOccurrence> out;
        for (icalcomponent* ov : overrides)
            for (EventOccurrence& o : toOccurrences(cal, ov, {}, zone, lastDay, cap, bounds))
                out.push_back(std::move(o));
        return out;
    }
    return toOccurrences(cal, master, overrides, zone, lastDay, cap, bounds);
}

// ---- The server side ----

struct Listing {
    bool full = false;          // every resource listed (else only the changes since the token)
    bool tokenRefused = false;  // full because the server did not take our token
    std::map<QString, QByteArray> present;  // href → ETag
    QSet<QString> removed;
    QString token;
    int outside = 0;  // hrefs outside the collection, ignored
};

// The Halt for a request that failed the run while doing `what`.
Halt haltFor(const Response& r, const QString& what) {
    using Cause = Halt::Cause;
    if (r.stopped) return {Cause::Asked, {}};
    if (r.budget != Response::Budget::Kept) return {Cause::OverBudget, what, 0, r.budget};
    if (r.status == 0) return {Cause::Failed, QStringLiteral("%1: %2").arg(what, r.error)};
    if (r.status == 401)
        return {Cause::Failed,
                QStringLiteral("%1: ユーザー名またはパスワードが正しくありません。").arg(what),
                401};
    // The login was accepted; this user may not do this here (a calendar shared for reading).
    if (r.status == 403)
        return {
            Cause::Failed,
            QStringLiteral("%1: この操作の権限がありません（サーバーが拒否しました）。").arg(what)};
    if (r.status == 404)
        return {Cause::Failed,
                QStringLiteral("%1: カレンダーが見つかりません（アドレスを確かめてください）。")
                    .arg(what),
                404};
    return {Cause::Failed, QStringLiteral("%1: サーバーがエラーを返しました（HTTP %2）。")
                               .arg(what, QString::number(r.status))};
}

// The collection's own entry in a PROPFIND answer: the item at its path, else the first.
const dav::Item* collectionItem(const Client& c, const MultiStatus& ms) {
    const QString path = c.collection().path(QUrl::FullyDecoded);
    for (const dav::Item& i : ms.items) {
        QString key = c.resolve(i.href).path(QUrl::FullyDecoded);
        if (!key.endsWith(QLatin1Char('/'))) key += QLatin1Char('/');
        if (key == path) return &i;
    }
    return ms.items.empty() ? nullptr : &ms.items.front();
}

// Whether this user may change the collection's events, from its current-user-privilege-set.
// A server that does not say is taken at its word when it answers a write.
Step<bool> mayWrite(Client& c) {
    const Response r = c.propfind(c.collection(), 0,
                                  kXmlHead +
                                      "<D:propfind xmlns:D=\"DAV:\"><D:prop>"
                                      "<D:current-user-privilege-set/></D:prop></D:propfind>");
    if (r.status == 0 || r.status == 401 || r.status == 404)
        return haltFor(r, QStringLiteral("変更の一覧を取得できませんでした"));
    MultiStatus ms;
    if (r.status != 207 || !dav::parseMultiStatus(r.body, ms)) return true;
    const dav::Item* item = collectionItem(c, ms);
    if (!item || item->privileges.isEmpty()) return true;
    for (const char* p : {"{DAV:}write", "{DAV:}write-content", "{DAV:}all"})
        if (item->privileges.contains(QLatin1String(p))) return true;
    return false;
}

QByteArray syncBody(const QString& token) {
    return kXmlHead + "<D:sync-collection xmlns:D=\"DAV:\"><D:sync-token>" +
           token.toHtmlEscaped().toUtf8() +
           "</D:sync-token><D:sync-level>1</D:sync-level><D:prop><D:getetag/></D:prop>"
           "</D:sync-collection>";
}

// Sorts the members of a listing into `l`.
void take(const Client& c, const MultiStatus& ms, Listing& l) {
    for (const dav::Item& i : ms.items) {
        const std::optional<QString> key = eventKey(c, i.href);
        if (!key) {
            // The collection itself and folders in it are no events, and nothing wrong.
            const QString path = c.resolve(i.href).path(QUrl::FullyDecoded);
            if (c.member(i.href).isEmpty() && path != c.collection().path(QUrl::FullyDecoded) &&
                path + QLatin1Char('/') != c.collection().path(QUrl::FullyDecoded))
                ++l.outside;
            continue;
        }
        if (i.status == 404 && !l.full)
            l.removed.insert(*key);
        else if (i.status == 200)
            l.present[*key] = i.etag;
    }
}

Step<Listing> list(Client& c, const QString& token) {
    const QString what = QStringLiteral("変更の一覧を取得できませんでした");
    Listing l;
    if (!token.isEmpty()) {
        dav::MultiStatusReader reader;
        const Response r = c.report(c.collection(), syncBody(token), &reader);
        MultiStatus ms;
        if (r.status == 207 && reader.finish(ms)) {
            take(c, ms, l);
            l.token = ms.syncToken;
            return l;
        }
        if (r.status == 0 || r.status == 401) return haltFor(r, what);
        // A token the server no longer knows (403 valid-sync-token, or a 500 from some
        // servers): list everything.
        l.tokenRefused = true;
    }
    l.full = true;
    MultiStatus ms;
    dav::MultiStatusReader reader;
    Response r = c.report(c.collection(), syncBody({}), &reader);
    if (r.status == 207 && reader.finish(ms)) {
        l.token = ms.syncToken;
    } else {
        if (r.status == 0 || r.status == 401) return haltFor(r, what);
        // No sync-collection: compare the ETags of every resource.
        dav::MultiStatusReader all;
        r = c.propfind(c.collection(), 1,
                       kXmlHead +
                           "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:getetag/>"
                           "<D:resourcetype/></D:prop></D:propfind>",
                       &all);
        if (r.status != 207 || !all.finish(ms)) return haltFor(r, what);
    }
    take(c, ms, l);
    return l;
}

// An event's text as fetched, or why it cannot be used.
struct Fetched {
    QByteArray etag, ics;
    QString refusal;
};

// Fetches `hrefs` in one request into `out`. An answer over the cap is asked for again in two
// halves, down to one event, which alone over the cap is refused.
Done fetchBatch(Client& c, const QStringList& hrefs, std::map<QString, Fetched>& out) {
    QByteArray body = kXmlHead +
                      "<C:calendar-multiget xmlns:D=\"DAV:\" "
                      "xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:prop><D:getetag/>"
                      "<C:calendar-data/></D:prop>";
    for (const QString& h : hrefs) {
        QUrl u = c.collection();
        u.setPath(h, QUrl::DecodedMode);
        body += "<D:href>" + u.path(QUrl::FullyEncoded).toHtmlEscaped().toUtf8() + "</D:href>";
    }
    body += "</C:calendar-multiget>";
    dav::MultiStatusReader reader;
    const Response r = c.report(c.collection(), body, &reader);
    if (r.tooLarge) {
        if (hrefs.size() == 1) {
            out[hrefs.front()] = {{}, {}, r.error};
            return {};
        }
        const qsizetype half = hrefs.size() / 2;
        if (Done d = fetchBatch(c, hrefs.first(half), out); d.halt()) return d;
        return fetchBatch(c, hrefs.sliced(half), out);
    }
    MultiStatus ms;
    if (r.status != 207 || !reader.finish(ms))
        return haltFor(r, QStringLiteral("予定を受信できませんでした"));
    for (dav::Item& it : ms.items) {
        const std::optional<QString> key = eventKey(c, it.href);
        if (!key || it.status != 200) continue;
        if (!it.refusal.isEmpty())
            out[*key] = {{}, {}, it.refusal};
        else if (!it.calendarData.isEmpty())
            out[*key] = {it.etag, std::move(it.calendarData), {}};
    }
    return {};
}

// The texts of the resources at `hrefs`, by href; `fetched` is told each batch's size. When the
// run's budget runs out on the way, `spent` holds that Halt and the texts fetched before it are
// returned: brought in, they are what the next run need not fetch again.
using Texts = std::map<QString, Fetched>;
Step<Texts> fetch(Client& c, const QStringList& hrefs, const Options& o,
                  const std::function<void(int)>& fetched, std::optional<Halt>& spent) {
    std::map<QString, Fetched> out;
    constexpr int kBatch = 200;
    for (int i = 0; i < hrefs.size(); i += kBatch) {
        if (o.progress) o.progress(QStringLiteral("受信中 %1/%2").arg(i).arg(hrefs.size()));
        const QStringList batch = hrefs.mid(i, kBatch);
        const std::size_t before = out.size();
        if (const Done d = fetchBatch(c, batch, out); const Halt* h = d.halt()) {
            if (h->cause != Halt::Cause::OverBudget) return *h;
            spent = *h;
            fetched(static_cast<int>(out.size() - before));
            break;
        }
        fetched(static_cast<int>(batch.size()));
    }
    return out;
}

// Asks the server about `hrefs`, events we hold that a listing left out: those it still has go
// into `present` with their ETag; returned are those it answers are not there.
Step<QSet<QString>> confirmGone(Client& c, const QStringList& hrefs,
                                std::map<QString, QByteArray>& present) {
    QSet<QString> gone;
    constexpr int kBatch = 200;
    for (int i = 0; i < hrefs.size(); i += kBatch) {
        QByteArray body = kXmlHead +
                          "<C:calendar-multiget xmlns:D=\"DAV:\" "
                          "xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><D:prop><D:getetag/>"
                          "</D:prop>";
        for (const QString& h : hrefs.mid(i, kBatch)) {
            QUrl u = c.collection();
            u.setPath(h, QUrl::DecodedMode);
            body += "<D:href>" + u.path(QUrl::FullyEncoded).toHtmlEscaped().toUtf8() + "</D:href>";
        }
        body += "</C:calendar-multiget>";
        dav::MultiStatusReader reader;
        const Response r = c.report(c.collection(), body, &reader);
        MultiStatus ms;
        if (r.status != 207 || !reader.finish(ms))
            return haltFor(r, QStringLiteral("サーバーの予定を確かめられませんでした"));
        QSet<QString> answered;
        for (const dav::Item& it : ms.items) {
            const std::optional<QString> key = eventKey(c, it.href);
            if (!key) continue;
            answered.insert(*key);
            if (it.status == 200)
                present[*key] = it.etag;
            else if (it.status == 404)
                gone.insert(*key);
        }
        // Some servers (DAViCal) leave an href they do not know out of a multiget's answer,
        // with no 404: each one left out is asked about on its own.
        for (const QString& h : hrefs.mid(i, kBatch)) {
            if (answered.contains(h)) continue;
            QUrl u = c.collection();
            u.setPath(h, QUrl::DecodedMode);
            dav::MultiStatusReader one;
            const Response p = c.propfind(u, 0,
                                          kXmlHead +
                                              "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:getetag/>"
                                              "</D:prop></D:propfind>",
                                          &one);
            if (p.status == 404 || p.status == 410) {
                gone.insert(h);
                continue;
            }
            MultiStatus single;
            if (p.status == 207 && one.finish(single) && !single.items.empty() &&
                single.items.front().status == 200)
                present[h] = single.items.front().etag;
            else if (p.status == 0 || p.status == 401)
                return haltFor(p, QStringLiteral("サーバーの予定を確かめられませんでした"));
            // Any other answer says neither: the event stays as it is.
        }
    }
    return gone;
}

// What the collection says of itself: its own identity (DAV:resource-id), which a calendar
// deleted and made again at the same address does not keep (empty when the server gives none,
// nothing when it did not answer the question), and whether its resourcetype says it is no
// calendar (a server's root, a home): nothing is ever sent there.
struct CollectionFacts {
    std::optional<QString> identity;
    bool notCalendar = false;
};
Step<CollectionFacts> collectionFacts(Client& c) {
    const Response r =
        c.propfind(c.collection(), 0,
                   kXmlHead +
                       "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:resource-id/><D:resourcetype/>"
                       "</D:prop></D:propfind>");
    if (r.status == 0 || r.status == 401) return haltFor(r, QStringLiteral("接続できませんでした"));
    if (r.status != 207) return CollectionFacts{};
    QXmlStreamReader x(r.body);
    bool inside = false, inType = false;
    // Of the propstat being read: whether it held the resourcetype, a calendar among its kinds,
    // and its status line.
    bool typeHere = false, calendarHere = false;
    QString statusHere;
    bool typed = false, calendar = false;  // the resourcetype as a propstat of 200 gave it
    QString href;
    while (!x.atEnd()) {
        x.readNext();
        const bool dav = x.namespaceUri() == QLatin1String("DAV:");
        if (x.isStartElement() && dav && x.name() == QLatin1String("propstat")) {
            typeHere = calendarHere = false;
            statusHere.clear();
        } else if (x.isEndElement() && dav && x.name() == QLatin1String("propstat")) {
            if (typeHere && statusHere.contains(QLatin1String(" 200"))) {
                typed = true;
                calendar = calendarHere;
            }
        } else if (x.isStartElement() && dav && x.name() == QLatin1String("status") && !inType) {
            statusHere = x.readElementText();
        } else if (x.isStartElement() && dav && x.name() == QLatin1String("resource-id")) {
            inside = true;
        } else if (x.isEndElement() && dav && x.name() == QLatin1String("resource-id")) {
            inside = false;
        } else if (x.isStartElement() && dav && inside && x.name() == QLatin1String("href")) {
            href = x.readElementText().trimmed();
        } else if (x.isStartElement() && dav && x.name() == QLatin1String("resourcetype")) {
            inType = typeHere = true;
        } else if (x.isEndElement() && dav && x.name() == QLatin1String("resourcetype")) {
            inType = false;
        } else if (x.isStartElement() && inType &&
                   x.namespaceUri() == QLatin1String("urn:ietf:params:xml:ns:caldav") &&
                   x.name() == QLatin1String("calendar")) {
            calendarHere = true;
        }
    }
    if (x.hasError()) return CollectionFacts{};
    // Only a resourcetype the server gave, and that names no calendar, is refused: a server that
    // leaves the property out is taken at its word that the address is the calendar.
    return CollectionFacts{std::optional<QString>(href), typed && !calendar};
}

QByteArray etagAfterWrite(Client& c, const QUrl& url, const Response& r) {
    if (!r.etag.isEmpty()) return r.etag;
    // Some servers change what they store and give no ETag: ask for it.
    dav::MultiStatusReader reader;
    const Response p = c.propfind(url, 0,
                                  kXmlHead +
                                      "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:getetag/>"
                                      "</D:prop></D:propfind>",
                                  &reader);
    MultiStatus ms;
    if (p.status == 207 && reader.finish(ms) && !ms.items.empty()) return ms.items.front().etag;
    return {};
}

// ---- The run ----

class Run {
  public:
    Run(store::Database& db, const Account& a, const Options& o,
        const CalendarColors* colors = nullptr)
        : db_(db),
          options_(o),
          client_(a.collection, a.user, a.password, o.timeoutMs),
          zone_(localZone(o.zoneId)),
          colors_(colors),
          prefix_(colors ? client_.collection().path(QUrl::FullyDecoded) : QString()) {
        client_.setStop(o.stop);
        client_.setBudget(QDeadlineTimer(o.runTimeMs), o.runBytes);
    }

    Result go() {
        try {
            if (const Done d = steps(); const Halt* h = d.halt())
                ended(*h);
            else
                result_.ok = true;
        } catch (const store::Error& e) {
            result_.message = QStringLiteral("データベースに書き込めませんでした: %1")
                                  .arg(QString::fromUtf8(e.what()));
        } catch (const interop::Error& e) {
            result_.message = QString::fromUtf8(e.what());
        }
        forgetSettledMarks();
        // A failure leads with its cause; what was done before it follows.
        result_.message = result_.ok || result_.message.isEmpty()
                              ? summary()
                              : result_.message + QLatin1Char('\n') + summary();
        result_.serverMs = client_.waitedMs();
        result_.requests = client_.requests();
        result_.bytes = client_.receivedBytes();
        return result_;
    }

  private:
    Done steps() {
        if (Done d = prepare(); d.halt()) return d;
        Step<bool> byToken = pull({});
        if (byToken.halt()) return *byToken.halt();
        if (Done d = push(); d.halt()) return d;
        // Our own writes moved the server's token on. Listing again from the token taken
        // before them returns those writes (skipped by their ETag) and whatever another
        // client did meanwhile, and leaves us the token after them: a server may leave out
        // of a later listing a member that was made and deleted since the token given.
        if (*byToken && !written_.isEmpty())
            if (const Step<bool> again = pull(written_); again.halt()) return *again.halt();
        return {};
    }

    // The result of a run that ended before its last step.
    void ended(const Halt& h) {
        switch (h.cause) {
            case Halt::Cause::AskFirst:
                break;
            case Halt::Cause::Asked:
                result_.stopped = true;
                break;
            case Halt::Cause::OverBudget:
                result_.overBudget = true;
                result_.message = h.message + QStringLiteral(": ") + budgetSpent(h.budget);
                break;
            case Halt::Cause::Failed:
                result_.message = h.message + whereToMend(h.status);
                break;
        }
    }

    // Which of the run's bounds ran out, and how far the run had come.
    QString budgetSpent(Response::Budget b) const {
        const QString bound =
            b == Response::Budget::Time
                ? (options_.runTimeMs >= 60000
                       ? QStringLiteral("時間（%1 分）").arg(options_.runTimeMs / 60000)
                       : QStringLiteral("時間（%1 秒）").arg(options_.runTimeMs / 1000))
                : QStringLiteral("受信量（%1 MB）").arg(options_.runBytes >> 20);
        if (total_ == 0)
            return QStringLiteral("1 回の同期に使える%1を使い切ったため止めました。").arg(bound);
        return QStringLiteral(
                   "1 回の同期に使える%1を使い切ったため、%2/%3 件のところで止めました。")
            .arg(bound)
            .arg(std::min(done_, total_))
            .arg(total_);
    }

    // ---- Colours bound to calendars ----

    // The name of a state value of this calendar in 同期情報.
    QString key(const char* name) const {
        if (!colors_ || colors_->isDefault) return QString::fromLatin1(name);
        return QString::fromLatin1(name) + QLatin1Char(' ') + prefix_;
    }

    bool inThisCalendar(const QString& href) const {
        return href.startsWith(prefix_) && !href.mid(prefix_.size()).contains(QLatin1Char('/'));
    }

    // The rows among `rows` whose colour goes to this calendar.
    std::vector<store::StoredRow> ownRows(std::vector<store::StoredRow> rows) const {
        if (colors_)
            rows.erase(std::remove_if(rows.begin(), rows.end(),
                                      [&](const store::StoredRow& d) {
                                          return placeOf(*colors_, d.row.flag) != Place::Here;
                                      }),
                       rows.end());
        return rows;
    }

    // Whether the calendar at `dir` was synchronised by this book and may be written: only
    // from such a calendar is an event moved away with the user's login.
    bool writableCalendar(const QString& dir) {
        const QString mark = info(db_, QStringLiteral("readonly ") + dir);
        if (!mark.isEmpty()) return mark == QLatin1String("0");
        // The account's collection as synchronised before colours were bound.
        return QUrl(info(db_, "collection")).path(QUrl::FullyDecoded) == dir &&
               info(db_, "readonly") == QLatin1String("0");
    }

    // The events whose colour (that of their first row) does not say this calendar for those
    // in it (`mine`), or says it or none for those of another calendar that may be written (not
    // `mine`; a calendar no colour goes to any more is not synchronised, so its events leave it
    // by the runs of the others), by href.
    QHash<QString, Place> placesOfEvents(bool mine) {
        QHash<QString, Place> out;
        QHash<QString, bool> writable;
        for (const auto& [href, color] : firstColorOfEvents(db_)) {
            const Place place = placeOf(*colors_, color);
            if (mine) {
                if (inThisCalendar(href) && place != Place::Here) out.insert(href, place);
                continue;
            }
            if (inThisCalendar(href) || place == Place::Elsewhere) continue;
            const QString dir = href.left(href.lastIndexOf(QLatin1Char('/')) + 1);
            auto w = writable.find(dir);
            if (w == writable.end()) w = writable.insert(dir, writableCalendar(dir));
            if (*w) out.insert(href, place);
        }
        return out;
    }

    // The events a move put here before recording them.
    QSet<QString> movesArriving() {
        QSet<QString> out;
        if (!colors_) return out;
        for (const store::Row& row : db_.openRecordset(
                 QStringLiteral("SELECT m.先 FROM 同期移動 m LEFT JOIN 同期予定 p ON p.href = m.先 "
                                "WHERE p.href IS NULL ;")))
            out.insert(row.text(0));
        return out;
    }

    void endMove(const QString& from) {
        db_.execute(QStringLiteral("DELETE FROM 同期移動 WHERE 元 = ? ;"), {from});
    }

    void moveStep(int step) {
        if (options_.afterMoveStep) options_.afterMoveStep(step);
    }

    // Moves here the events of other calendars whose colour now goes here, and finishes the
    // moves a run before left: recorded first, written here, recorded here, deleted there.
    Done moveIn(const QHash<QString, Place>& outside) {
        QSet<QString> wanted;
        for (auto it = outside.begin(); it != outside.end(); ++it)
            if (*it == Place::Here) wanted.insert(it.key());
        std::vector<std::pair<QString, QString>> pending;
        for (const store::Row& row :
             db_.openRecordset(QStringLiteral("SELECT 元, 先 FROM 同期移動 ORDER BY 元 ;")))
            pending.emplace_back(row.text(0), row.text(1));
        for (const auto& [from, to] : pending) {
            if (linkedRowsNow(db_, from).isEmpty()) {
                // Its appointment stands for the event in the new calendar already.
                if (Done d = deleteMoved(from); d.halt()) return d;
            } else if (inThisCalendar(to) && !wanted.contains(from) && !loadEvent(db_, to)) {
                // The colour went back before the move had recorded its event here: what it
                // may have written here goes.
                if (deleteTaken(client_.remove(urlOf(to), {}))) {
                    store::Transaction tx(db_);
                    endMove(from);
                    tx.commit();
                }
            }
        }
        for (const QString& from : wanted)
            if (Done d = moveHere(from, pending); d.halt()) return d;
        return {};
    }

    Done moveHere(const QString& from, const std::vector<std::pair<QString, QString>>& pending) {
        const std::optional<EventState> e = loadEvent(db_, from);
        const QHash<qint64, store::AppointmentRow> now = linkedRowsNow(db_, from);
        if (!e || now.isEmpty()) return {};
        // The name it had, unless this calendar knows an event by it; a move begun before
        // keeps the name it chose.
        QString to = prefix_ + from.section(QLatin1Char('/'), -1);
        if (loadEvent(db_, to))
            to = prefix_ + resourceName(QUuid::createUuid().toString(QUuid::WithoutBraces));
        for (const auto& [f, t] : pending)
            if (f == from && inThisCalendar(t)) to = t;
        {
            store::Transaction tx(db_);
            db_.execute(QStringLiteral("INSERT OR REPLACE INTO 同期移動 (元, 先) VALUES (?, ?) ;"),
                        {from, to});
            tx.commit();
        }
        moveStep(1);
        const bool recurring = std::any_of(e->rows.begin(), e->rows.end(), [](const Snapshot& s) {
            return !s.occurrence.isEmpty();
        });
        QByteArray text;
        if (recurring) {
            text = withOccurrencesChanged(*e, now);
        } else {
            store::AppointmentRows a;
            for (const Snapshot& s : e->rows)
                if (auto it = now.find(s.id); it != now.end()) a.rows.push_back({s.id, *it});
            sortRows(a);
            text = withOursMerged(*e, a);
        }
        const QUrl url = urlOf(to);
        Response r = client_.put(url, text, {});
        // Written there by a run that stopped before recording it: written again.
        if (r.status == 412) r = client_.put(url, text, etagAfterWrite(client_, url, Response{}));
        if (!putTaken(r)) {
            if (stopsTheRun(r))
                return haltFor(r, QStringLiteral("予定を別のカレンダーへ移せませんでした"));
            refused(now.begin()->title);
            return {};
        }
        moveStep(2);
        EventState there{to, e->uid, etagAfterWrite(client_, url, r), text, {}};
        for (const Snapshot& s : e->rows)
            if (auto it = now.find(s.id); it != now.end())
                there.rows.push_back({s.id, s.occurrence, *it});
        {
            store::Transaction tx(db_);
            saveEvent(db_, there);
            tx.commit();
        }
        written_.insert(to);
        moveStep(3);
        return deleteMoved(from);
    }

    // Deletes from another calendar of the server an event whose colour is kept here only; its
    // rows stay, as appointments no calendar takes.
    Done removeLeaving(const QString& href) {
        if (const std::optional<EventState> e = loadEvent(db_, href))
            return deleteOnServer(href, urlOf(href), *e);
        return {};
    }

    // Deletes the event `e` at `url` on the server, as it was when last seen, and forgets it
    // here once the server took the deletion; a change there meanwhile (412) waits for the next
    // run, and a refusal is counted and named.
    Done deleteOnServer(const QString& href, const QUrl& url, const EventState& e) {
        const Response r = client_.remove(url, e.etag);
        if (deleteTaken(r)) {
            store::Transaction tx(db_);
            dropEvent(db_, href);
            tx.commit();
            ++result_.deletedRemote;
        } else if (r.status == 412) {
            ++later_;
        } else if (stopsTheRun(r)) {
            return haltFor(r, QStringLiteral("サーバーの予定を削除できませんでした"));
        } else {
            refused(e.rows.empty() ? QString() : e.rows.front().row.title);
        }
        return {};
    }

    // Deletes the old calendar's copy of a moved event, whose appointment no longer stands for
    // it, and ends the move.
    Done deleteMoved(const QString& from) {
        const std::optional<EventState> e = loadEvent(db_, from);
        if (e && !e->rows.empty()) return {};
        if (e) {
            const Response r = client_.remove(urlOf(from), e->etag);
            if (r.status == 412) {
                // Changed there meanwhile: that calendar's next run brings it in.
                ++later_;
                return {};
            }
            if (!deleteTaken(r)) {
                if (stopsTheRun(r))
                    return haltFor(
                        r, QStringLiteral("移した予定を元のカレンダーから削除できませんでした"));
                refused(QString());
                return {};
            }
        }
        store::Transaction tx(db_);
        db_.execute(QStringLiteral("DELETE FROM 同期予定 WHERE href = ? ;"), {from});
        endMove(from);
        tx.commit();
        if (e) ++result_.moved;
        moveStep(4);
        return {};
    }

    // Between requests (which see the flag themselves): ends the run where no request would.
    Done stopIfAsked() const {
        if (options_.stop && options_.stop->load()) return Halt{Halt::Cause::Asked, {}};
        return {};
    }

    // Sets how many downloads and uploads the run has before it, and tells it.
    void plan(int total) {
        total_ = total;
        tellCount();
    }
    void advance(int n = 1) {
        done_ += n;
        tellCount();
    }
    void tellCount() {
        if (options_.counted) options_.counted(std::min(done_, total_), total_);
    }

    // The marks of the rows this run settled go.
    void forgetSettledMarks() {
        try {
            interop::caldav::forgetSettledMarks(db_);
        } catch (const store::Error&) {
            // The marks are only where to look: one left costs the next run a comparison.
        }
    }

    Done prepare() {
        const QString address = client_.collection().toString(QUrl::RemoveUserInfo);
        // The database synchronised from another machine or file than last time is a copy
        // (or was moved): it takes an identity of its own, or its new appointments would get
        // the UIDs the original gives its own.
        const QString place = placeOf(db_);
        const QString lastPlace = info(db_, "place");
        // The other calendars of a run by colours keep their state beside the account's.
        if ((!colors_ || colors_->isDefault) && info(db_, "collection") != address) {
            // Another calendar: what we knew of the old one says nothing about this one.
            store::Transaction tx(db_);
            unlinkAll(db_);
            db_.execute(QStringLiteral("DELETE FROM 同期予定 ;"));
            db_.execute(QStringLiteral("DELETE FROM 同期情報 ;"));
            markEveryRow(db_);
            setInfo(db_, "collection", address);
            tx.commit();
        }
        const Step<bool> writable = mayWrite(client_);
        if (writable.halt()) return *writable.halt();
        readOnly_ = !*writable;
        setInfo(db_, key("readonly"), readOnly_ ? QStringLiteral("1") : QStringLiteral("0"));
        // Also where the windows and the other calendars' runs look for each calendar's mark.
        if (colors_)
            setInfo(db_, QStringLiteral("readonly ") + prefix_,
                    readOnly_ ? QStringLiteral("1") : QStringLiteral("0"));
        identity_ = databaseIdentity(db_);
        if (!lastPlace.isEmpty() && lastPlace != place) {
            identity_ = renewDatabaseIdentity(db_);
        }
        if (info(db_, "place") != place) setInfo(db_, "place", place);
        // "-": the server gave no identity the first time; it is not asked again.
        const QString knownIdentity = info(db_, key("identity"));
        const Step<CollectionFacts> now = collectionFacts(client_);
        if (now.halt()) return *now.halt();
        if (now->notCalendar)
            return Halt{
                Halt::Cause::Failed,
                QStringLiteral("%1 はカレンダーではありません。同期するカレンダーのアドレスを"
                               "設定してください。")
                    .arg(address)};
        if (knownIdentity != QLatin1String("-") && now->identity) {
            collectionIdentity_ = now->identity->isEmpty() ? QStringLiteral("-") : *now->identity;
            otherCollection_ = !knownIdentity.isEmpty() && knownIdentity != collectionIdentity_;
        }
        lastDay_ = store::lastPreparedDay(db_, options_.today);
        return {};
    }

    // What a listing leaves this run to do, before anything is fetched.
    struct Changes {
        Listing listing;
        QSet<QString> removed;  // events the server no longer holds
        QStringList changed;    // events to fetch: new to us, or with another ETag
        bool capped = false;    // more changed than a run may bring in; the rest waits
    };

    // Lists what changed on the server since the token we hold, and asks it about the events
    // we hold that the listing does not account for; `written` are the events this run put
    // there.
    Step<Changes> listChanges(const QSet<QString>& written) {
        // Another collection at our address: our token says nothing about it.
        Step<Listing> listed =
            list(client_, otherCollection_ ? QString() : info(db_, key("token")));
        if (listed.halt()) return *listed.halt();
        Changes c{std::move(*listed), {}, {}, false};
        const Listing& l = c.listing;
        c.removed = l.removed;
        std::map<QString, QByteArray> present = l.present;
        // Events we hold that the listing does not account for: deleted, or a listing of
        // another collection, or a server that leaves things out. The server is asked.
        QStringList unsure;
        std::map<QString, QByteArray> known;
        if (l.full) {
            known = knownEtags(db_, prefix_);
            for (const auto& [href, etag] : known)
                if (!present.count(href)) unsure << href;
        } else {
            for (const QString& href : written)
                if (!present.count(href) && !c.removed.contains(href)) unsure << href;
        }
        if (!unsure.isEmpty()) {
            const Step<QSet<QString>> gone = confirmGone(client_, unsure, present);
            if (gone.halt()) return *gone.halt();
            c.removed.unite(*gone);
        }
        for (const auto& [href, etag] : present) {
            if (c.removed.contains(href)) continue;
            QByteArray here;
            if (l.full) {
                auto it = known.find(href);
                if (it == known.end()) {
                    c.changed << href;
                    continue;
                }
                here = it->second;
            } else {
                store::Recordset rs = db_.openRecordset(
                    QStringLiteral("SELECT etag FROM 同期予定 WHERE href = ? ;"), {href});
                if (rs.empty()) {
                    c.changed << href;
                    continue;
                }
                here = rs.firstText(0).toUtf8();
            }
            if (here != etag || etag.isEmpty()) c.changed << href;
        }
        if (l.outside > 0) {
            result_.unreadable += l.outside;
            reasons_
                << QStringLiteral("カレンダーの外を指す予定 %1 件を無視しました").arg(l.outside);
        }
        // No more events than rows a run may bring in; the rest waits for the next run.
        c.capped = c.changed.size() > options_.rowCap;
        if (c.capped) c.changed.resize(options_.rowCap);
        return c;
    }

    // Tells the plan of the run the events `changed` to fetch; the first time, with what the
    // push will send: the events changed here (`changedHereBefore`) and the appointments that
    // no event accounts for yet. Rows this pull links to events are dropped from it there.
    void planFetch(const QStringList& changed, const QSet<QString>& changedHereBefore) {
        if (!planned_) {
            planned_ = true;
            const int uploads =
                readOnly_ || !options_.counted
                    ? 0
                    : static_cast<int>(
                          changedHereBefore.size() +
                          store::rowsByAppointment(db_, ownRows(unlinkedRows(db_))).size());
            plan(static_cast<int>(changed.size()) + uploads);
        } else if (!changed.isEmpty()) {
            plan(total_ + static_cast<int>(changed.size()));
        }
    }

    // An event to bring in, read before anything is written.
    struct Incoming {
        QString href;
        QByteArray etag, ics;
        QString uid;
        std::vector<EventOccurrence> occurrences;
        // The occurrences whose rows here the new version takes away (every one, for an
        // event cancelled, moved out of range or no longer an event): a removal here.
        QSet<QString> lost;
    };
    // The events fetched, as read.
    struct Reading {
        std::vector<Incoming> incoming;
        // Removals here by the events' new versions, as the guard names them (date, title).
        std::vector<std::pair<QString, QString>> removedByChange;
        QSet<QString> months;  // the months ("YYYYMM") of their rows
        int rowsIn = 0;
        bool capped = false;  // the row cap reached: the events after wait for the next run
    };

    // Reads the texts fetched for `changed`, in order, up to the rows a run may bring in; an
    // event that cannot be read is counted and named, and the others still come in.
    Step<Reading> readFetched(const QStringList& changed, const Texts& texts,
                              const QSet<QString>& changedHereBefore) {
        Reading out;
        for (const QString& href : changed) {
            // Nothing is written yet: a stop here leaves the state as it was.
            if (Done d = stopIfAsked(); d.halt()) return *d.halt();
            auto t = texts.find(href);
            if (t == texts.end()) continue;  // gone again since the listing
            if (!t->second.refusal.isEmpty()) {
                ++result_.unreadable;
                reasons_ << t->second.refusal;
                continue;
            }
            QString why;
            Calendar cal = parseCalendar(t->second.ics, &why);
            Incoming in{href, t->second.etag, t->second.ics, {}, {}, {}};
            try {
                if (!cal) throw interop::Error(why.toStdString());
                in.uid = uidOf(cal.get());
                in.occurrences = occurrencesOf(cal.get(), zone_, lastDay_,
                                               options_.rowCap - out.rowsIn, &steps_);
                boundRemarks(in.occurrences);
            } catch (const interop::CapError& e) {
                if (out.rowsIn > 0) {
                    // The events before it are brought in; it comes first in the next run.
                    out.capped = true;
                    break;
                }
                ++result_.unreadable;  // alone more than a run may bring in
                reasons_ << QString::fromUtf8(e.what());
                continue;
            } catch (const interop::Error& e) {
                ++result_.unreadable;
                reasons_ << (cal ? refusalText(eventName(cal.get()), QString::fromUtf8(e.what()))
                                 : QString::fromUtf8(e.what()));
                continue;
            }
            for (const EventOccurrence& o : in.occurrences) {
                out.rowsIn += static_cast<int>(o.rows.size());
                for (const store::AppointmentRow& r : o.rows) out.months.insert(r.date.left(6));
            }
            if (!changedHereBefore.contains(href))
                if (const std::optional<EventState> old = loadEvent(db_, href)) {
                    in.lost = lostOccurrences(*old, in.occurrences);
                    if (!in.lost.isEmpty())
                        out.removedByChange.emplace_back(old->rows.front().row.date,
                                                         old->rows.front().row.title);
                }
            out.incoming.push_back(std::move(in));
        }
        return out;
    }

    // Writes, in one transaction, the removals `removed` and the events `incoming` here, and
    // the token and identity of the listing `l` unless `capped` left some of it for the next
    // run. `sendAgain`: the rows of events gone stay, to be sent again.
    void writePulled(const Listing& l, const QSet<QString>& removed,
                     std::vector<Incoming>& incoming, const QSet<QString>& changedHereBefore,
                     bool sendAgain, const QStringList& built, bool capped) {
        // Rows here that no event accounts for, by their five compared values: a first run
        // against a calendar that already holds the same appointments links them. Read only
        // when an event new to us comes in.
        QMultiHash<QString, qint64> unlinked;
        bool anyNew = false;
        for (const Incoming& in : incoming) anyNew |= !loadEvent(db_, in.href).has_value();
        if (anyNew)
            for (const store::StoredRow& r : ownRows(unlinkedRows(db_)))
                unlinked.insert(matchKey(r.row), r.id);

        store::Transaction tx(db_);
        for (const QString& href : removed) {
            const std::optional<EventState> old = loadEvent(db_, href);
            if (!old) continue;
            if (!changedHereBefore.contains(href) && !sendAgain) {
                for (const Snapshot& s : old->rows) deleteRow(db_, s.id);
                if (!old->rows.empty()) {
                    ++result_.deletedLocal;
                    result_.localChanged = true;
                }
            }
            // Changed here (or to be sent again): the rows stay and go up as a new appointment.
            dropEvent(db_, href);
        }
        for (Incoming& in : incoming) {
            const std::optional<EventState> old = loadEvent(db_, in.href);
            EventState e{in.href, in.uid, in.etag, in.ics, {}};
            if (old) {
                if (changedHereBefore.contains(in.href)) {
                    detach(*old, linkedRowsNow(db_, in.href));
                    ++result_.conflicts;
                } else {
                    // Kept to be sent again, the rows of the occurrences taken away stay as
                    // appointments of their own (saveEvent unlinks them).
                    for (const Snapshot& s : old->rows)
                        if (!sendAgain || !in.lost.contains(s.occurrence)) deleteRow(db_, s.id);
                }
                bringIn(e, in.occurrences, nullptr);
                if (!in.lost.isEmpty() && !sendAgain)
                    ++result_.deletedLocal;
                else
                    ++result_.received;
                result_.localChanged = true;
            } else if (bringIn(e, in.occurrences, &unlinked)) {
                ++result_.received;
                result_.localChanged = true;
            }
            saveEvent(db_, e);
            noteSynchronisedEvent(db_, e.href, e.ics, lastDay_);
        }
        expandOpenSeries(db_, built, zone_);
        // A listing not taken whole must be listed again; a full listing without a token leaves
        // none, since an old one would name another state.
        if (!capped && (l.full || !l.token.isEmpty())) setInfo(db_, key("token"), l.token);
        if (!collectionIdentity_.isEmpty()) setInfo(db_, key("identity"), collectionIdentity_);
        // An event moving away that changed or went meanwhile in its old calendar: it stays as
        // that calendar now has it, and the move, whose appointment went ahead, is over.
        if (colors_) {
            for (const QString& href : removed) endMove(href);
            for (const Incoming& in : incoming) endMove(in.href);
        }
        tx.commit();
    }

    // Brings in what changed on the server since the token we hold; `written` are the events
    // this run put there, which a listing must account for. True when the server lists by
    // token. Halts with AskFirst, having written nothing, when the deletions here need the
    // user's word first.
    Step<bool> pull(const QSet<QString>& written) {
        Step<Changes> listed = listChanges(written);
        if (listed.halt()) return *listed.halt();
        Changes& c = *listed;
        const QSet<QString> changedHereBefore = eventsChangedHere(db_, prefix_);
        // An event this run's move put here before it could record it: the move writes it
        // again and records it, so it is not an event of another client.
        const QSet<QString> arriving = movesArriving();
        c.changed.erase(std::remove_if(c.changed.begin(), c.changed.end(),
                                       [&](const QString& h) { return arriving.contains(h); }),
                        c.changed.end());
        planFetch(c.changed, changedHereBefore);
        std::optional<Halt> spent;  // the run's budget ran out while fetching
        const Step<Texts> texts = fetch(
            client_, c.changed, options_, [this](int n) { advance(n); }, spent);
        if (texts.halt()) return *texts.halt();
        // What was fetched comes in, as at the row cap, and the rest waits for the next run.
        bool capped = c.capped || spent.has_value();

        Step<Reading> read = readFetched(c.changed, *texts, changedHereBefore);
        if (read.halt()) return *read.halt();
        capped = capped || read->capped;
        // Asked before anything is written, with the removals the new versions bring counted
        // as the deletions are: a server that cancels every event empties the book no more
        // than one that deletes them.
        const Step<bool> sendAgain =
            guardDeletions(c.removed, changedHereBefore, c.listing.tokenRefused || otherCollection_,
                           read->removedByChange);
        if (sendAgain.halt()) return *sendAgain.halt();
        const QStringList built = buildMissingMonths(read->months);
        writePulled(c.listing, c.removed, read->incoming, changedHereBefore, *sendAgain, built,
                    capped);
        otherCollection_ = false;
        if (spent) return *spent;
        if (capped)
            return Halt{Halt::Cause::Failed,
                        QStringLiteral("サーバーの予定が多すぎるため、%1 行を受け取ったところで"
                                       "受信を止めました（1 回の同期で受け取るのは %2 行まで）。")
                            .arg(read->rowsIn)
                            .arg(options_.rowCap)};
        return !c.listing.token.isEmpty();
    }

    // Decides about the appointments here whose events the server no longer holds: true when
    // they are to be kept and sent again rather than deleted here. Halts with AskFirst when the
    // user must say first: more of them than a slip explains, or a server that forgot our
    // token or is another collection, where "not listed" is not "deleted".
    // `byChange` are the events whose new version takes rows away here (date and title of
    // each): they count as deletions, though only a server's deletion can be doubtful.
    Step<bool> guardDeletions(const QSet<QString>& removed, const QSet<QString>& changedHereBefore,
                              bool doubtful,
                              const std::vector<std::pair<QString, QString>>& byChange) {
        if (options_.missing == Missing::SendAgain) return true;
        if (options_.missing == Missing::Delete) return false;
        std::vector<std::pair<QString, QString>> named = byChange;  // date, title
        int deleted = 0;
        for (const QString& href : removed) {
            if (changedHereBefore.contains(href)) continue;
            const std::optional<EventState> e = loadEvent(db_, href);
            if (!e || e->rows.empty()) continue;
            ++deleted;
            named.emplace_back(e->rows.front().row.date, e->rows.front().row.title);
        }
        const int count = static_cast<int>(named.size());
        if (count == 0) return false;
        doubtful = doubtful && deleted > 0;
        const QString where = inCalendar(QStringLiteral("href"), prefix_);
        store::Recordset rs = db_.openRecordset(
            QStringLiteral("SELECT COUNT(*) FROM 同期予定 %1;")
                .arg(where.isEmpty() ? QString() : QStringLiteral("WHERE") + where),
            prefixParams(prefix_));
        const qint64 linked = std::get<qint64>(rs[0].field(0));
        if (!doubtful && (count <= kDeletionsWithoutAsking || count * 4 <= linked)) return false;
        std::sort(named.begin(), named.end());
        result_.missing = count;
        for (std::size_t i = 0; i < named.size() && i < std::size_t(kTitlesNamed); ++i)
            result_.missingTitles << named[i].second;
        return Halt{Halt::Cause::AskFirst, {}};
    }

    // The occurrences of `old` with rows here that a new version of the event takes away, by
    // their RECURRENCE-ID line (empty for an event that does not repeat): all of them when it
    // brings no row (cancelled, out of range, no longer an event); for a series that keeps
    // some, those it no longer holds when it holds fewer than before (a new UNTIL, COUNT or
    // EXDATE), not a series moved to other days.
    static QSet<QString> lostOccurrences(const EventState& old,
                                         const std::vector<EventOccurrence>& now) {
        QSet<QString> before;
        for (const Snapshot& s : old.rows) before.insert(s.occurrence);
        QSet<QString> after;
        std::size_t rowsAfter = 0;
        for (const EventOccurrence& o : now) {
            after.insert(QString::fromUtf8(o.recurrenceId));
            rowsAfter += o.rows.size();
        }
        if (rowsAfter == 0) return before;
        if (after.size() >= before.size()) return {};
        return before.subtract(after);
    }

    // Writes the rows of the occurrences (or, with `unlinked`, links rows here that are the
    // same) into `e`; true when a row was written.
    bool bringIn(EventState& e, const std::vector<EventOccurrence>& occurrences,
                 QMultiHash<QString, qint64>* unlinked) {
        bool wrote = false;
        for (const EventOccurrence& o : occurrences) {
            std::vector<qint64> same;
            std::vector<qint64> days;  // an occurrence over several days is one appointment
            if (unlinked) {
                for (const store::AppointmentRow& r : o.rows) {
                    auto it = unlinked->find(matchKey(r));
                    if (it == unlinked->end()) break;
                    same.push_back(*it);
                    unlinked->erase(it);
                }
                if (same.size() != o.rows.size()) {
                    // Not all the same: put the partial matches back.
                    for (std::size_t i = 0; i < same.size(); ++i)
                        unlinked->insert(matchKey(o.rows[i]), same[i]);
                    same.clear();
                }
            }
            for (std::size_t i = 0; i < o.rows.size(); ++i) {
                if (!same.empty()) {
                    e.rows.push_back(
                        {same[i], QString::fromUtf8(o.recurrenceId), rowOf(same[i], o.rows[i])});
                    days.push_back(same[i]);
                } else {
                    store::AppointmentRow r = o.rows[i];
                    // Brought in from the calendar of other colours, it takes this one's.
                    if (colors_ && !colors_->pulledColor.isEmpty() &&
                        placeOf(*colors_, r.flag) != Place::Here)
                        r.flag = colors_->pulledColor;
                    e.rows.push_back({insertRow(db_, r), QString::fromUtf8(o.recurrenceId), r});
                    days.push_back(e.rows.back().id);
                    wrote = true;
                }
            }
            // Rows here that the event now accounts for take its days; new rows of one day
            // have no record to change.
            if (!same.empty() || days.size() > 1) store::recordAppointmentDays(db_, days);
        }
        return wrote;
    }

    // The row as stored here (it may differ from the server's in its colour).
    store::AppointmentRow rowOf(qint64 id, const store::AppointmentRow& fallback) {
        return store::readRow(db_, id).value_or(fallback);
    }

    static QString matchKey(const store::AppointmentRow& r) {
        return r.date + QChar(0) + r.start + QChar(0) + r.end + QChar(0) + r.title + QChar(0) +
               r.remarks;
    }

    // The version here of an event changed on both sides stays as an appointment of its own:
    // its rows get new numbers, so it goes up under a new UID beside the server's version.
    void detach(const EventState& e, const QHash<qint64, store::AppointmentRow>& now) {
        std::vector<store::StoredRow> kept;
        for (const Snapshot& s : e.rows)
            if (auto it = now.find(s.id); it != now.end()) kept.push_back({s.id, *it});
        // The days of one appointment stay its days under their new numbers.
        for (const store::AppointmentRows& a : store::rowsByAppointment(db_, std::move(kept))) {
            std::vector<qint64> days;
            for (const store::StoredRow& r : a.rows) {
                days.push_back(insertRow(db_, r.row));
                deleteRow(db_, r.id);
            }
            if (days.size() > 1) store::recordAppointmentDays(db_, days);
        }
    }

    // The months built, for the series kept without an end.
    QStringList buildMissingMonths(const QSet<QString>& months) {
        return store::ensureMonths(db_, months, options_.holidays);
    }

    Done push() {
        // Shared with us for reading: what is here stays here, and nothing is asked of the
        // server that it would refuse.
        if (readOnly_) return {};
        // Before the changes here are looked for: an occurrence of such a series changed or
        // deleted before it went up is then a change of the event, written as for any series.
        if (Done d = sendImportedSeries(); d.halt()) return d;
        // Events whose colour goes elsewhere now: those kept only here leave this calendar,
        // those of another calendar wait for its run, which moves them there.
        QSet<QString> leaving, staying;
        if (colors_) {
            const QHash<QString, Place> outside = placesOfEvents(false);
            if (Done d = moveIn(outside); d.halt()) return d;
            for (auto it = outside.begin(); it != outside.end(); ++it)
                if (*it == Place::Local)
                    if (Done d = removeLeaving(it.key()); d.halt()) return d;
            const QHash<QString, Place> away = placesOfEvents(true);
            for (auto it = away.begin(); it != away.end(); ++it)
                (*it == Place::Local ? leaving : staying).insert(it.key());
        }
        QSet<QString> changed = eventsChangedHere(db_, prefix_);
        changed.unite(leaving);
        changed.subtract(staying);
        int done = 0;
        const int total = static_cast<int>(changed.size());
        if (options_.progress) options_.progress(QStringLiteral("確認中 0/%1").arg(total));
        bool first = true;  // the one before is done when the next begins
        for (const QString& href : changed) {
            if (Done d = stopIfAsked(); d.halt()) return d;
            if (!std::exchange(first, false)) advance();
            if (options_.progress && ++done % 100 == 0)
                options_.progress(QStringLiteral("確認中 %1/%2").arg(done).arg(total));
            std::optional<EventState> e = loadEvent(db_, href);
            if (!e) continue;
            const QUrl url = urlOf(href);
            if (eventKey(client_, url.toString(QUrl::FullyEncoded)) != href) {
                // Recorded before hrefs were checked: never written or deleted with the
                // user's login. Its rows stay, and go up as new appointments.
                store::Transaction tx(db_);
                dropEvent(db_, href);
                tx.commit();
                continue;
            }
            const QHash<qint64, store::AppointmentRow> now = linkedRowsNow(db_, href);
            if (Done d = now.isEmpty() || leaving.contains(href) ? deleteOnServer(href, url, *e)
                                                                 : writeBack(*e, url, now);
                d.halt())
                return d;
        }
        if (!first) advance();

        // Appointments that no event accounts for go up as new events; the rows of a series
        // that could not go up wait for it.
        std::vector<store::StoredRow> unlinked = ownRows(unlinkedRows(db_));
        if (const QSet<qint64> waiting = pendingSeriesRows(db_); !waiting.isEmpty())
            std::erase_if(unlinked,
                          [&](const store::StoredRow& r) { return waiting.contains(r.id); });
        const std::vector<store::AppointmentRows> appointments =
            store::rowsByAppointment(db_, std::move(unlinked));
        int sent = 0;
        plan(done_ + static_cast<int>(appointments.size()));
        for (const store::AppointmentRows& a : appointments) {
            if (Done d = stopIfAsked(); d.halt()) return d;
            if (options_.progress && ++sent % 50 == 0)
                options_.progress(
                    QStringLiteral("送信中 %1/%2").arg(sent).arg(appointments.size()));
            try {
                if (Done d = sendNew(a); d.halt()) return d;
            } catch (const interop::Error& e) {
                // A row whose day or time is no valid one: the others still go up.
                ++result_.unsent;
                unsentReasons_ << QString::fromUtf8(e.what());
            }
            advance();
        }
        return {};
    }

    QUrl urlOf(const QString& href) const {
        QUrl u = client_.collection();
        u.setPath(href, QUrl::DecodedMode);
        return u;
    }

    Done sendNew(const store::AppointmentRows& a) {
        const store::Appointment appointment = a.appointment();
        QString uid = appointmentUid(identity_, appointment);
        QString href;
        QUrl url;
        QByteArray text;
        Response r;
        for (int attempt = 0; attempt < 2; ++attempt) {
            // The name (412) or the UID (409) is already taken on the server: by another copy
            // of this database, or by a client that made the same UID up. The listing before
            // brought that event in (or linked it, had it been this one), so this appointment
            // goes up under a UID of its own.
            if (attempt > 0)
                uid =
                    appointmentUid(QUuid::createUuid().toString(QUuid::WithoutBraces), appointment);
            href = client_.collection().path(QUrl::FullyDecoded) + resourceName(uid);
            url = urlOf(href);
            text = calendarWith(toVEvent(appointment, uid, zone_), zone_);
            r = client_.put(url, text, {});
            if (r.status != 412 && r.status != 409) break;
        }
        if (r.status == 412 || r.status == 409) {
            ++later_;
            return {};
        }
        if (!putTaken(r)) {
            if (stopsTheRun(r)) return haltFor(r, QStringLiteral("予定を送信できませんでした"));
            // Left unrecorded, the appointment is still new here and goes up next run.
            refused(appointment.title);
            return {};
        }
        EventState e{href, uid, etagAfterWrite(client_, url, r), text, {}};
        for (const store::StoredRow& d : a.rows) e.rows.push_back({d.id, QString(), d.row});
        store::Transaction tx(db_);
        saveEvent(db_, e);
        tx.commit();
        written_.insert(href);
        ++result_.sent;
        return {};
    }

    // The repeating events of a file that are not on the server yet go up as they were
    // written: one event with its rule, its exceptions and its changed occurrences, to which
    // every row of theirs is linked.
    Done sendImportedSeries() {
        for (const PendingSeries& s : pendingSeries(db_)) {
            const bool anyLeft = std::any_of(s.rows.begin(), s.rows.end(),
                                             [](const SeriesRow& r) { return r.present; });
            if (!anyLeft) {
                store::Transaction tx(db_);
                if (s.rows.empty())
                    seriesFoundOnCalendar(db_, s.key);  // the listing linked every row
                else
                    forgetPendingSeries(db_, s.key);  // deleted here before it went up
                tx.commit();
                continue;
            }
            if (Done d = stopIfAsked(); d.halt()) return d;
            try {
                if (Done d = sendSeries(s); d.halt()) return d;
            } catch (const interop::Error& e) {
                ++result_.unsent;
                unsentReasons_ << QString::fromUtf8(e.what());
            }
        }
        return {};
    }

    Done sendSeries(const PendingSeries& s) {
        Calendar cal = parseCalendar(s.ics);
        if (!cal || !masterOf(cal.get()))
            throw interop::Error("取り込んだ繰り返し予定が読めません");
        if (!icalcomponent_get_first_property(cal.get(), ICAL_VERSION_PROPERTY))
            icalcomponent_add_property(cal.get(), icalproperty_new_version("2.0"));
        if (!icalcomponent_get_first_property(cal.get(), ICAL_PRODID_PROPERTY))
            icalcomponent_add_property(cal.get(), icalproperty_new_prodid("-//kromo//kromo//JA"));
        // libical notes what it could not read (an empty DESCRIPTION, as Google writes it) as
        // X-LIC-ERROR properties: they are no part of the event.
        icalcomponent_strip_errors(cal.get());
        removeUnusedZones(cal.get());
        addNamedZones(cal.get());
        QString uid = uidOf(cal.get());
        QString href;
        QUrl url;
        QByteArray text;
        Response r;
        for (int attempt = 0; attempt < 2; ++attempt) {
            // As for a new appointment: the name or the UID is taken on the server by an event
            // the listing did not find to be this series.
            if (attempt > 0 || uid.isEmpty()) {
                uid = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("@kromo");
                setUid(cal.get(), uid);
            }
            href = client_.collection().path(QUrl::FullyDecoded) + resourceName(uid);
            url = urlOf(href);
            text = textOf(cal.get());
            r = client_.put(url, text, {});
            if (r.status != 412 && r.status != 409) break;
        }
        if (r.status == 412 || r.status == 409) {
            ++later_;
            return {};
        }
        const QString title = std::find_if(s.rows.begin(), s.rows.end(), [](const SeriesRow& x) {
                                  return x.present;
                              })->row.title;
        if (!putTaken(r)) {
            if (stopsTheRun(r)) return haltFor(r, QStringLiteral("予定を送信できませんでした"));
            if (r.status >= 400 && r.status < 500) {
                // The server will not take the series as the file wrote it: its rows go up as
                // appointments of their own, in this run, rather than never.
                store::Transaction tx(db_);
                forgetPendingSeries(db_, s.key);
                tx.commit();
                return {};
            }
            refused(title);  // tried again next run
            return {};
        }
        // Each row as it was written: a row changed or deleted since differs from it, and the
        // changes here (marked again, as a run may have settled the mark of a row deleted while
        // unlinked) go up as overrides and EXDATEs.
        EventState e{href, uid, etagAfterWrite(client_, url, r), text, {}};
        for (const SeriesRow& row : s.rows) e.rows.push_back({row.id, row.occurrence, row.row});
        store::Transaction tx(db_);
        saveEvent(db_, e);
        for (const SeriesRow& row : s.rows) markRow(db_, row.id);
        seriesUploaded(db_, s.key, href);
        tx.commit();
        written_.insert(href);
        ++result_.sent;
        return {};
    }

    // A definition for each zone the events name that the text does not define, where this
    // machine knows the zone: some readers refuse a TZID without its VTIMEZONE.
    static void addNamedZones(icalcomponent* cal) {
        QSet<QByteArray> defined, named;
        int firstYear = kOpenEnd;
        for (icalcomponent* c = icalcomponent_get_first_component(cal, ICAL_ANY_COMPONENT); c;
             c = icalcomponent_get_next_component(cal, ICAL_ANY_COMPONENT)) {
            if (icalcomponent_isa(c) == ICAL_VTIMEZONE_COMPONENT) {
                if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_TZID_PROPERTY))
                    defined.insert(QByteArray(icalproperty_get_tzid(p)));
                continue;
            }
            firstYear = std::min(firstYear, icalcomponent_get_dtstart(c).year);
            for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p;
                 p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY))
                if (icalparameter* tz = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER))
                    named.insert(QByteArray(icalparameter_get_tzid(tz)));
        }
        for (const QByteArray& tzid : named)
            if (!defined.contains(tzid))
                if (Component tz =
                        zoneDefinition(localZone(QString::fromUtf8(tzid)), firstYear, kOpenEnd))
                    icalcomponent_add_component(cal, tz.release());
    }

    static void setUid(icalcomponent* cal, const QString& uid) {
        const QByteArray u = uid.toUtf8();
        for (icalcomponent* e = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); e;
             e = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT))
            icalcomponent_set_uid(e, u.constData());
    }

    void refused(const QString& title) {
        if (++result_.failed <= kTitlesNamed) result_.failedTitles << title;
    }

    Done writeBack(EventState& e, const QUrl& url,
                   const QHash<qint64, store::AppointmentRow>& now) {
        const bool recurring = std::any_of(e.rows.begin(), e.rows.end(), [](const Snapshot& s) {
            return !s.occurrence.isEmpty();
        });
        QByteArray text;
        if (!recurring) {
            store::AppointmentRows a;
            for (const Snapshot& s : e.rows)
                if (auto it = now.find(s.id); it != now.end()) a.rows.push_back({s.id, *it});
            sortRows(a);
            text = withOursMerged(e, a);
        } else {
            text = withOccurrencesChanged(e, now);
        }
        const Response r = client_.put(url, text, e.etag);
        if (r.status == 412) {
            ++later_;  // changed on the server meanwhile: the next run keeps both
            return {};
        }
        if (!putTaken(r)) {
            if (stopsTheRun(r)) return haltFor(r, QStringLiteral("変更を送信できませんでした"));
            // The state stays as it was, so the change is still a change next run.
            refused(now.begin()->title);
            return {};
        }
        EventState next{e.href, e.uid, etagAfterWrite(client_, url, r), text, {}};
        for (const Snapshot& s : e.rows)
            if (auto it = now.find(s.id); it != now.end())
                next.rows.push_back({s.id, s.occurrence, *it});
        store::Transaction tx(db_);
        saveEvent(db_, next);
        tx.commit();
        written_.insert(e.href);
        ++result_.updated;
        return {};
    }

    static void sortRows(store::AppointmentRows& a) {
        std::sort(a.rows.begin(), a.rows.end(),
                  [](const store::StoredRow& x, const store::StoredRow& y) {
                      return std::tie(x.row.date, x.row.start, x.id) <
                             std::tie(y.row.date, y.row.start, y.id);
                  });
    }

    // The server's text of an event that does not recur with our values of `a` in it.
    QByteArray withOursMerged(const EventState& e, const store::AppointmentRows& a) {
        Calendar cal = parseCalendar(e.ics);
        icalcomponent* master = cal ? masterOf(cal.get()) : nullptr;
        if (!master) return calendarWith(toVEvent(a.appointment(), e.uid, zone_), zone_);
        mergeInto(master, a, e.uid, zone_);
        const icaltimetype end = icalcomponent_get_dtend(master);
        const int first = icalcomponent_get_dtstart(master).year;
        addLocalZone(cal.get(), first, icaltime_is_null_time(end) ? first : end.year);
        return textOf(cal.get());
    }

    // The server's text of a recurring event with each occurrence changed here written as an
    // override (RECURRENCE-ID) and each occurrence deleted here as an EXDATE.
    QByteArray withOccurrencesChanged(const EventState& e,
                                      const QHash<qint64, store::AppointmentRow>& now) {
        Calendar cal = parseCalendar(e.ics);
        icalcomponent* master = cal ? masterOf(cal.get()) : nullptr;
        if (!master) throw interop::Error("サーバーの繰り返し予定が読めません");
        bool masterChanged = false;
        std::map<QString, std::vector<const Snapshot*>> byOccurrence;
        for (const Snapshot& s : e.rows) byOccurrence[s.occurrence].push_back(&s);
        for (const auto& [rid, snaps] : byOccurrence) {
            store::AppointmentRows a;
            bool changed = false;
            for (const Snapshot* s : snaps) {
                auto it = now.find(s->id);
                if (it == now.end()) {
                    changed = true;
                } else {
                    changed |= *it != s->row;
                    a.rows.push_back({s->id, *it});
                }
            }
            if (!changed) continue;
            icalproperty* ridProp = icalproperty_new_from_string(rid.toUtf8().constData());
            if (!ridProp) continue;
            const icaltimetype when = icalproperty_get_recurrenceid(ridProp);
            if (a.rows.empty()) {
                removeOverride(cal.get(), when);
                icalproperty* ex = icalproperty_new_exdate(when);
                copyTzid(ridProp, ex);
                icalcomponent_add_property(master, ex);
                icalproperty_free(ridProp);
                masterChanged = true;
                continue;
            }
            sortRows(a);
            icalcomponent* ov = overrideAt(cal.get(), when);
            if (ov) {
                icalproperty_free(ridProp);
            } else {
                // A new override stands for the whole occurrence: it starts as the series
                // is, so the occurrence keeps the series' place, alarms and attendees.
                ov = icalcomponent_new_clone(master);
                removeProperties(ov, recurrenceRule);
                icalcomponent_add_property(ov, ridProp);
                icalcomponent_add_component(cal.get(), ov);
            }
            mergeInto(ov, a, e.uid, zone_);
        }
        if (masterChanged) raiseSequence(master);
        // The series goes on from its first start; our overrides name the zone by zone_.id.
        addLocalZone(cal.get(), icalcomponent_get_dtstart(master).year, kOpenEnd);
        return textOf(cal.get());
    }

    // Our zone's definition for the years given, unless the text has it already; a definition
    // no event names any more (libical's own, written by an earlier version) goes, since
    // peers refuse the whole object for it.
    void addLocalZone(icalcomponent* cal, int firstYear, int lastYear) const {
        removeUnusedZones(cal);
        if (!hasZone(cal, zone_))
            if (Component tz = zoneDefinition(zone_, firstYear, lastYear))
                icalcomponent_add_component(cal, tz.release());
    }

    static icalcomponent* overrideAt(icalcomponent* cal, const icaltimetype& when) {
        for (icalcomponent* ov : overridesOf(cal)) {
            icalproperty* p = icalcomponent_get_first_property(ov, ICAL_RECURRENCEID_PROPERTY);
            if (p && icaltime_compare(icalproperty_get_recurrenceid(p), when) == 0) return ov;
        }
        return nullptr;
    }

    static void copyTzid(icalproperty* from, icalproperty* to) {
        if (icalparameter* p = icalproperty_get_first_parameter(from, ICAL_TZID_PARAMETER))
            icalproperty_add_parameter(to, icalparameter_new_clone(p));
    }

    static bool hasZone(icalcomponent* cal, const LocalZone& zone) {
        const QByteArray tzid = zone.id.toUtf8();
        for (icalcomponent* c = icalcomponent_get_first_component(cal, ICAL_VTIMEZONE_COMPONENT); c;
             c = icalcomponent_get_next_component(cal, ICAL_VTIMEZONE_COMPONENT)) {
            icalproperty* p = icalcomponent_get_first_property(c, ICAL_TZID_PROPERTY);
            if (p && qstrcmp(icalproperty_get_tzid(p), tzid.constData()) == 0) return true;
        }
        return false;
    }

    static void removeOverride(icalcomponent* cal, const icaltimetype& when) {
        for (icalcomponent* ov : overridesOf(cal)) {
            icalproperty* p = icalcomponent_get_first_property(ov, ICAL_RECURRENCEID_PROPERTY);
            if (p && icaltime_compare(icalproperty_get_recurrenceid(p), when) == 0) {
                icalcomponent_remove_component(cal, ov);
                icalcomponent_free(ov);
            }
        }
    }

    QString summary() const {
        const QString sep = QStringLiteral("、");
        QString s;
        if (result_.missing > 0) {
            return QStringLiteral(
                       "サーバーに無い予定が %1 件あります（%2）。こちらの予定は何も書き換えて"
                       "いません。")
                .arg(result_.missing)
                .arg(result_.missingTitles.join(sep) +
                     (result_.missing > result_.missingTitles.size() ? QStringLiteral("…")
                                                                     : QString()));
        }
        if (result_.stopped) {
            s = QStringLiteral("同期を中止しました。");
            if (result_.sent + result_.updated + result_.deletedRemote + result_.received +
                    result_.deletedLocal >
                0)
                s += QStringLiteral(
                         "済んだ分（送信 %1 件、更新 %2 件、サーバーから削除 %3 件、受信 %4 件、"
                         "こちらで削除 %5 件）は記録してあります。")
                         .arg(result_.sent)
                         .arg(result_.updated)
                         .arg(result_.deletedRemote)
                         .arg(result_.received)
                         .arg(result_.deletedLocal);
            s += QStringLiteral("次回の同期で続きを行います。");
        } else if (result_.ok) {
            s = QStringLiteral(
                    "同期しました（送信 %1 件、更新 %2 件、サーバーから削除 %3 件、受信 %4 件、"
                    "こちらで削除 %5 件）。")
                    .arg(result_.sent)
                    .arg(result_.updated)
                    .arg(result_.deletedRemote)
                    .arg(result_.received)
                    .arg(result_.deletedLocal);
        } else if (result_.sent + result_.updated + result_.deletedRemote + result_.received +
                       result_.deletedLocal >
                   0) {
            s = QStringLiteral(
                "同期を途中で中止しました。済んだ分は記録してあり、次回の同期で続きを"
                "行います。");
        } else {
            s = QStringLiteral("同期を中止しました。");
        }
        if (result_.moved > 0)
            s += QStringLiteral("色の変わった予定 %1 件をそのカレンダーへ移しました。")
                     .arg(result_.moved);
        if (readOnly_)
            s += QStringLiteral("このカレンダーは読み取り専用のため、受信だけを行いました。");
        if (result_.conflicts > 0)
            s += QStringLiteral("%1 件の予定は両方で変更されていたため、両方を残しました。")
                     .arg(result_.conflicts);
        if (later_ > 0)
            s += QStringLiteral("%1 件はサーバー側でも変更されていたため、次回の同期で扱います。")
                     .arg(later_);
        if (result_.failed > 0)
            s += QStringLiteral("送信できなかった予定 %1 件: %2。次回の同期でもう一度送ります。")
                     .arg(result_.failed)
                     .arg(result_.failedTitles.join(sep) +
                          (result_.failed > result_.failedTitles.size() ? QStringLiteral("…")
                                                                        : QString()));
        if (result_.unreadable > 0)
            s += QStringLiteral("%1 件の予定は読めませんでした: %2。")
                     .arg(result_.unreadable)
                     .arg(reasons_.mid(0, 3).join(QStringLiteral("、")));
        if (result_.unsent > 0)
            s += QStringLiteral("%1 件の予定は送信できませんでした: %2。")
                     .arg(result_.unsent)
                     .arg(unsentReasons_.mid(0, 3).join(QStringLiteral("、")));
        return s;
    }

    store::Database& db_;
    Options options_;
    Client client_;
    LocalZone zone_;
    QString identity_;
    QDate lastDay_;
    Result result_;
    QStringList reasons_;
    QStringList unsentReasons_;
    // What the repetition rules of every event brought in by this run may spend together.
    qint64 steps_ = kFileSteps;
    int later_ = 0;
    bool readOnly_ = false;
    QSet<QString> written_;  // events this run put on the server
    // The collection's identity as the server gives it now ("-": none), when it answered.
    QString collectionIdentity_;
    bool otherCollection_ = false;  // the identity differs from the one we knew
    // With colours bound to calendars: this calendar's colours, and the path its events lie
    // in; null and empty for a book of one calendar.
    const CalendarColors* colors_;
    QString prefix_;
    // Options::counted: the downloads and uploads done and before the run.
    int done_ = 0, total_ = 0;
    bool planned_ = false;
};

}  // namespace

QString missingQuestion(const Result& r) {
    return QStringLiteral(
               "サーバーに無い予定が %1 件あります。こちらでも削除しますか？\n（%2）\n"
               "「いいえ」を選ぶと、こちらの予定をサーバーへ送り直します。")
        .arg(r.missing)
        .arg(r.missingTitles.join(QStringLiteral("、")) +
             (r.missing > r.missingTitles.size() ? QStringLiteral("…") : QString()));
}

Result synchronise(store::Database& db, const Account& account, const Options& options) {
    bool colors = !account.bindings.empty();
    try {
        colors = colors || byColors(db, account);
    } catch (const store::Error&) {
        // The run itself says what the database refuses.
    }
    if (colors) return synchroniseByColors(db, account, options);
    return Run(db, account, options).go();
}

Result synchroniseCalendar(store::Database& db, const Account& account, const Options& options,
                           const CalendarColors& colors) {
    return Run(db, account, options, &colors).go();
}

QString checkConnection(const Account& account, int timeoutMs) {
    Client c(account.collection, account.user, account.password, timeoutMs);
    const Response r = c.propfind(
        account.collection, 0,
        kXmlHead + "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:resourcetype/></D:prop></D:propfind>");
    if (r.status == 207) {
        MultiStatus ms;
        const dav::Item* item = dav::parseMultiStatus(r.body, ms) ? collectionItem(c, ms) : nullptr;
        if (item && item->resourceTypes.contains(QLatin1String(kCalendarType))) return {};
        return QStringLiteral("このアドレスはカレンダーではありません。");
    }
    return haltFor(r, QStringLiteral("接続できませんでした")).message;
}

}  // namespace interop::caldav
