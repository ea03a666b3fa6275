// The walk from an address of a CalDAV server to the user's calendars (RFC 6764's well-known
// address, RFC 5397's current-user-principal, RFC 4791's calendar-home-set).
#include "interop/caldav_discovery.h"

#include <QCollator>
#include <QDeadlineTimer>
#include <QSet>
#include <algorithm>
#include <optional>

#include "interop/dav_client.h"

namespace interop::caldav {

namespace {

using dav::Client;
using dav::Item;
using dav::MultiStatus;
using dav::Response;

const QByteArray kFindBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<D:propfind xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\" "
    "xmlns:A=\"http://apple.com/ns/ical/\"><D:prop><D:resourcetype/><D:displayname/>"
    "<D:current-user-principal/><C:calendar-home-set/><C:supported-calendar-component-set/>"
    "<A:calendar-color/></D:prop></D:propfind>";
const QString kCalendarType = QStringLiteral("{urn:ietf:params:xml:ns:caldav}calendar");
const QString kCollectionType = QStringLiteral("{DAV:}collection");
// A chain of redirects longer than this is a loop or a misconfigured server.
constexpr int kMaxRedirects = 5;

const QString kWrongLogin = QStringLiteral("ユーザー名またはパスワードが正しくありません。");
const QString kNoHome = QStringLiteral(
    "このアドレスからはカレンダーが見つかりません（CalDAV "
    "サーバーのアドレスか確かめてください）。");

int portOf(const QUrl& u) {
    return u.port(u.scheme() == QLatin1String("https") ? 443 : 80);
}

// The password goes only where the user pointed: the same scheme, host and port.
bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           portOf(a) == portOf(b);
}

QString originText(const QUrl& u) {
    return u
        .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery |
                  QUrl::RemoveFragment)
        .toDisplayString();
}

QString otherServer(const QUrl& u) {
    return QStringLiteral(
               "サーバーが別のサーバー（%1）を示したため、パスワードを送らずに止めました。")
        .arg(originText(u));
}

QString failure(const Response& r, int deadlineMs) {
    if (r.budget == Response::Budget::Time)
        return QStringLiteral(
                   "サーバーの応答に時間がかかりすぎるため、カレンダーの検索を %1 秒で止めました。")
            .arg(deadlineMs / 1000);
    if (r.status == 0) return QStringLiteral("接続できませんでした: %1").arg(r.error);
    if (r.status == 401) return kWrongLogin;
    if (r.status == 403)
        return QStringLiteral("カレンダーを読む権限がありません（サーバーが拒否しました）。");
    return QStringLiteral("サーバーがエラーを返しました（HTTP %1）。").arg(r.status);
}

// A collection's path with the "/" it ends in, decoded, so that two spellings compare equal.
QString pathKey(const QUrl& u) {
    QString p = u.path(QUrl::FullyDecoded);
    if (!p.endsWith(QLatin1Char('/'))) p += QLatin1Char('/');
    return p;
}

QUrl asCollection(QUrl u) {
    if (!u.path().endsWith(QLatin1Char('/'))) u.setPath(u.path() + QLatin1Char('/'));
    return u;
}

QUrl resolved(const QUrl& base, const QString& href) {
    return base.resolved(QUrl(href)).adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

// RFC 4791 5.2.3: without the property a calendar takes every kind of component.
bool takesEvents(const Item& i) {
    return !i.supportedComponents || i.supportedComponents->contains(QLatin1String("VEVENT"));
}

FoundCalendar calendarOf(const Item& i, const QUrl& url) {
    QString name = i.displayName;
    if (name.isEmpty()) {
        const QStringList segments =
            url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        name = segments.value(segments.size() - 1);
    }
    return {asCollection(url), name, i.calendarColor};
}

// One PROPFIND's answer, after the redirects that were followed.
struct Answer {
    Response response;
    QUrl url;  // where the answer came from
    MultiStatus ms;
    bool parsed = false;
    QString refused;  // why a redirect was not followed; the rest is then empty
    // The entry of the resource asked about: the item at its path, else the first.
    const Item* self() const {
        if (!parsed) return nullptr;
        for (const Item& i : ms.items)
            if (pathKey(resolved(url, i.href)) == pathKey(url)) return &i;
        return ms.items.empty() ? nullptr : &ms.items.front();
    }
};

class Finder {
  public:
    Finder(const QUrl& origin, const QString& user, const QString& password, int timeoutMs,
           int deadlineMs)
        : origin_(origin), client_(origin, user, password, timeoutMs) {
        client_.setBudget(QDeadlineTimer(deadlineMs), -1);
    }

    Answer ask(QUrl url, int depth) {
        Answer a;
        for (int hop = 0;; ++hop) {
            a.response = client_.propfind(url, depth, kFindBody);
            const int s = a.response.status;
            if (s != 301 && s != 302 && s != 303 && s != 307 && s != 308) break;
            const QUrl target = resolved(url, QString::fromUtf8(a.response.location));
            if (a.response.location.isEmpty() || !target.isValid()) break;
            if (!sameOrigin(target, origin_)) {
                a.refused = QStringLiteral(
                                "%1 が別の場所（%2）へ転送しているため、"
                                "パスワードを送らずに止めました。")
                                .arg(url.path(), originText(target));
                return a;
            }
            if (hop == kMaxRedirects) {
                a.refused = QStringLiteral("サーバーの転送が多すぎます（%1）。").arg(url.path());
                return a;
            }
            url = target;
        }
        a.url = url;
        a.parsed = a.response.status == 207 && dav::parseMultiStatus(a.response.body, a.ms);
        return a;
    }

  private:
    QUrl origin_;
    Client client_;
};

// The address the search begins at, without its login, query and fragment; or why it cannot
// be asked.
common::Result<QUrl> startingAddress(const QUrl& start) {
    using common::Status;
    const QUrl given = start.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery |
                                      QUrl::RemoveFragment | QUrl::NormalizePathSegments);
    if (!given.isValid() || given.host().isEmpty() ||
        (given.scheme() != QLatin1String("https") && given.scheme() != QLatin1String("http"))) {
        return Status::failure(
            Status::Kind::Usage,
            QStringLiteral(
                "サーバーのアドレスを http:// または https:// で始めて入力してください。"));
    }
    if (!dav::safeToSendPassword(given)) {
        return Status::failure(
            Status::Kind::Usage,
            QStringLiteral("暗号化されていない接続（http）ではパスワードを送れません。"));
    }
    return given;
}

// The homes a principal names, as many as there may be: the first few on the server asked are
// read, and one elsewhere is kept only to say why it was not.
class Homes {
  public:
    explicit Homes(const QUrl& origin) : origin_(origin) {}

    void add(const QUrl& home) {
        if (!sameOrigin(home, origin_)) {
            if (!elsewhere_.isValid()) elsewhere_ = home;
        } else if (urls_.size() < kHomesAsked && !keys_.contains(pathKey(home))) {
            keys_.insert(pathKey(home));
            urls_ << home;
        }
    }
    void addAll(const Answer& a, const Item& self) {
        for (const QString& href : self.calendarHomeSet) add(resolved(a.url, href));
    }
    // Without the origin check of add: the collection given, when the server names no home.
    void addGiven(const QUrl& collection) { urls_ << collection; }

    bool none() const { return urls_.isEmpty() && !elsewhere_.isValid(); }
    const QList<QUrl>& urls() const { return urls_; }
    const QUrl& elsewhere() const { return elsewhere_; }

  private:
    QUrl origin_;
    QList<QUrl> urls_;
    QSet<QString> keys_;
    QUrl elsewhere_;
};

// One search for the calendars, step by step: the candidates for a principal or a home, the
// principal's homes, then the calendars each home lists. A step returns why the search stops,
// or nothing to go on.
class Walk {
  public:
    Walk(const QUrl& given, const QString& user, const QString& password, int timeoutMs,
         int deadlineMs)
        : given_(given),
          deadlineMs_(deadlineMs),
          finder_(given, user, password, timeoutMs, deadlineMs),
          homes_(given) {}

    common::Result<Discovery> run() {
        if (auto why = askCandidates()) return stopped(*why);
        if (auto why = askPrincipal()) return stopped(*why);
        // A server that names no home: the collection given may be one.
        if (homes_.none() && givenCollection_.isValid()) homes_.addGiven(givenCollection_);
        if (homes_.none() && givenCalendar_.empty() && !out_.startIsTaskList)
            return stopped(refused_.isEmpty() ? kNoHome : refused_);
        if (auto why = readHomes()) return stopped(*why);
        // A calendar given by its address is listed even when it lives outside the user's
        // homes (one shared by another user).
        for (const FoundCalendar& c : givenCalendar_) add(c);
        sortByName();
        return out_;
    }

  private:
    static common::Result<Discovery> stopped(const QString& why) {
        return common::Status::failure(common::Status::Kind::Unavailable, why);
    }
    QString failure(const Response& r) const { return caldav::failure(r, deadlineMs_); }
    // A server that cannot be reached or refuses the login ends the search at any step.
    static bool fatal(const Response& r) { return r.status == 0 || r.status == 401; }

    // The address as given first (it may be a principal, a home or a calendar), then the
    // well-known address, then the root, which many servers answer with the principal.
    QList<QUrl> candidates() {
        QUrl wellKnown = given_, root = given_;
        wellKnown.setPath(QStringLiteral("/.well-known/caldav"));
        root.setPath(QStringLiteral("/"));
        // Typed as a collection ("…/caldav/", as the window and the command line write
        // addresses), it is still the well-known name, which a server may know only without
        // the slash.
        if (pathKey(given_) == pathKey(wellKnown)) given_ = wellKnown;
        atRoot_ = given_.path().isEmpty() || given_.path() == QLatin1String("/");
        QList<QUrl> list;
        if (!atRoot_) list << given_;
        if (given_ != wellKnown) list << wellKnown;
        list << root;
        return list;
    }

    std::optional<QString> askCandidates() {
        for (const QUrl& candidate : candidates()) {
            const Answer a = finder_.ask(candidate, 0);
            if (!a.refused.isEmpty()) {
                refused_ = a.refused;
                continue;
            }
            if (fatal(a.response)) return failure(a.response);
            const bool isGiven = !atRoot_ && candidate == given_;
            if (isGiven && a.response.status == 404) out_.startMissing = true;
            const Item* self = a.self();
            if (!self) continue;
            if (isGiven) noteGiven(a, *self);
            if (!self->currentUserPrincipal.isEmpty())
                principal_ = resolved(a.url, self->currentUserPrincipal);
            homes_.addAll(a, *self);
            if (principal_.isValid() || !homes_.none()) break;
        }
        return std::nullopt;
    }

    // The address given may itself be a calendar, a list of to-dos or a collection (maybe a
    // home).
    void noteGiven(const Answer& a, const Item& self) {
        if (self.resourceTypes.contains(kCalendarType)) {
            if (takesEvents(self)) {
                out_.startIsCalendar = true;
                givenCalendar_.push_back(calendarOf(self, a.url));
            } else {
                out_.startIsTaskList = true;
            }
        } else if (self.resourceTypes.contains(kCollectionType)) {
            givenCollection_ = asCollection(a.url);
        }
    }

    std::optional<QString> askPrincipal() {
        if (!homes_.none() || !principal_.isValid()) return std::nullopt;
        if (!sameOrigin(principal_, given_)) return otherServer(principal_);
        const Answer p = finder_.ask(principal_, 0);
        if (!p.refused.isEmpty()) return p.refused;
        if (fatal(p.response)) return failure(p.response);
        if (const Item* self = p.self()) homes_.addAll(p, *self);
        return std::nullopt;
    }

    std::optional<QString> readHomes() {
        QString problem =
            homes_.elsewhere().isValid() ? otherServer(homes_.elsewhere()) : QString();
        int homesRead = 0;
        for (const QUrl& home : homes_.urls()) {
            const Answer h = finder_.ask(asCollection(home), 1);
            if (!h.refused.isEmpty()) {
                problem = h.refused;
                continue;
            }
            if (fatal(h.response)) return failure(h.response);
            if (!h.parsed) {
                problem = failure(h.response);
                continue;
            }
            ++homesRead;
            for (const Item& i : h.ms.items) {
                const QUrl url = resolved(h.url, i.href);
                if (!sameOrigin(url, given_) || !i.resourceTypes.contains(kCalendarType) ||
                    !takesEvents(i))
                    continue;
                add(calendarOf(i, url));
            }
        }
        if (homesRead == 0 && givenCalendar_.empty() && !out_.startIsTaskList)
            return problem.isEmpty() ? kNoHome : problem;
        return std::nullopt;
    }

    // A home may list many thousands: each is looked up once, not compared with all before.
    void add(const FoundCalendar& c) {
        if (!found_.contains(pathKey(c.url))) {
            found_.insert(pathKey(c.url));
            out_.calendars.push_back(c);
        }
    }

    void sortByName() {
        QCollator byName(QLocale(QLocale::Japanese, QLocale::Japan));
        byName.setNumericMode(true);
        std::stable_sort(out_.calendars.begin(), out_.calendars.end(),
                         [&](const FoundCalendar& a, const FoundCalendar& b) {
                             const int c = byName.compare(a.name, b.name);
                             return c != 0 ? c < 0 : a.url.toString() < b.url.toString();
                         });
    }

    QUrl given_;
    bool atRoot_ = false;
    int deadlineMs_;
    Finder finder_;
    Discovery out_;
    QString refused_;  // why a candidate's redirect was not followed
    QUrl principal_;
    Homes homes_;
    QUrl givenCollection_;  // the given address when it is a collection (maybe a home)
    std::vector<FoundCalendar> givenCalendar_;
    QSet<QString> found_;
};

}  // namespace

common::Result<Discovery> discoverCalendars(const QUrl& start, const QString& user,
                                            const QString& password, int timeoutMs,
                                            int deadlineMs) {
    const common::Result<QUrl> given = startingAddress(start);
    if (!given.isOk()) return given.status();
    return Walk(*given, user, password, timeoutMs, deadlineMs).run();
}

common::Result<AddressKind> addressKind(const QUrl& url, const QString& user,
                                        const QString& password, int timeoutMs) {
    using common::Status;
    const QUrl given = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery |
                                    QUrl::RemoveFragment | QUrl::NormalizePathSegments);
    if (!dav::safeToSendPassword(given))
        return Status::failure(
            Status::Kind::Usage,
            QStringLiteral("暗号化されていない接続（http）ではパスワードを送れません。"));
    Finder finder(given, user, password, timeoutMs, timeoutMs);
    const Answer a = finder.ask(given, 0);
    if (!a.refused.isEmpty()) return Status::failure(Status::Kind::Unavailable, a.refused);
    if (a.response.status == 0 || a.response.status == 401)
        return Status::failure(Status::Kind::Unavailable, failure(a.response, timeoutMs));
    if (a.response.status == 404) return AddressKind::Missing;
    const Item* self = a.self();
    if (!self || !self->resourceTypes.contains(kCalendarType)) return AddressKind::Other;
    return takesEvents(*self) ? AddressKind::Calendar : AddressKind::TaskList;
}

}  // namespace interop::caldav
