// The HTTP side of CalDAV: one request at a time to a calendar collection, with the user's
// login, a bounded wait and a bounded size, and the WebDAV multistatus answers read into plain
// values as they arrive.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkRequest;
class QXmlStreamReader;

namespace interop::dav {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// The most a multistatus answer may hold, and the most any other answer or one event's text
// within a multistatus may hold. Far more than a calendar of 200,000 rows needs; a server that
// sends more is stopped there, not read to its end.
constexpr qint64 kMaxMultiStatusBytes = qint64{64} << 20;
constexpr qint64 kMaxEventBytes = qint64{4} << 20;

// What a request came back with. `status` is the HTTP status, or 0 when no whole answer
// arrived (no connection, the deadline passed, an answer over its size cap, a refused TLS
// handshake, the connection lost in the middle); `error` then says why.
struct Response {
    int status = 0;
    QByteArray body;      // empty when the answer went to a MultiStatusReader
    QByteArray etag;      // the ETag header, quotes kept, as servers compare it; empty when invalid
    QByteArray location;  // the Location header (of a redirect, which is never followed here)
    QString error;
    bool tooLarge = false;  // stopped at the size cap
    bool stopped = false;   // asked to stop (Client::setStop): not sent, or broken off
    // The client's budget for all its requests (Client::setBudget) ran out: not sent, or
    // broken off. The caller says what it was doing; `error` names the bound.
    enum class Budget { Kept, Time, Bytes } budget = Budget::Kept;
    bool ok() const { return status >= 200 && status < 300; }
};

// One resource of a multistatus answer.
struct Item {
    QString href;             // as the server wrote it (a path, percent-encoded)
    int status = 0;           // 200 for a present resource, 404 for one removed (sync-collection)
    QByteArray etag;          // quotes kept; empty when the server gave none or an invalid one
    QByteArray calendarData;  // the iCalendar text, when the request asked for it
    // Why the resource cannot be used as the server gave it (an invalid ETag, a text over
    // kMaxEventBytes), in Japanese; empty when it can.
    QString refusal;
    // The resourcetype's and the current-user-privilege-set's elements, each as
    // "{namespace}name" ("{urn:ietf:params:xml:ns:caldav}calendar", "{DAV:}write"), when the
    // request asked for them.
    QStringList resourceTypes;
    QStringList privileges;
    // The collection's properties that say what it is and where the user's calendars are:
    // its name and colour ("#RRGGBB" or "#RRGGBBAA", as the server wrote it), the component
    // names its supported-calendar-component-set allows ("VEVENT"; nothing when the server
    // did not give the property, which then allows every component), the hrefs of
    // current-user-principal and calendar-home-set, each as the server wrote it.
    QString displayName;
    QString calendarColor;
    std::optional<QStringList> supportedComponents;
    QString currentUserPrincipal;
    QStringList calendarHomeSet;
};

struct MultiStatus {
    std::vector<Item> items;
    QString syncToken;  // empty unless the answer carried one
};

// True for an entity tag as HTTP writes it: an optional "W/", then a quoted string of visible
// ASCII characters other than the quote. Only such a tag is ever sent back in a header.
bool validEtag(const QByteArray& etag);

// Reads a multistatus answer as it arrives, piece by piece; nothing of it is kept but the
// values read.
class MultiStatusReader {
  public:
    MultiStatusReader();
    ~MultiStatusReader();
    MultiStatusReader(const MultiStatusReader&) = delete;
    MultiStatusReader& operator=(const MultiStatusReader&) = delete;

    void addData(const QByteArray& data);
    // After the last piece: true, with the values in `out`, for a whole WebDAV multistatus
    // document; false, leaving `out` as it was, otherwise.
    bool finish(MultiStatus& out);

  private:
    enum class Text {
        None,
        Href,
        Status,
        Etag,
        CalendarData,
        SyncToken,
        DisplayName,
        CalendarColor,
        CollectedHref
    };
    // What is gathered inside a property that holds elements: their names (resourcetype,
    // privileges), the names of CalDAV comp elements, or the texts of DAV:href elements.
    enum class Collect { Names, Components, Hrefs };
    void collect(Collect what, QStringList* into, int below);
    // Reads as far as the data added allows, a token at a time.
    void read();
    // A piece of the text of the value being read, kept up to its bound.
    void takeText(QStringView piece);
    // A start tag: which value it opens, or which names or hrefs it gathers.
    void startElement();
    // An end tag: a value, a propstat or a response is complete.
    void endElement();
    void endText();

    std::unique_ptr<QXmlStreamReader> xml_;
    MultiStatus result_;
    bool sawRoot_ = false, closed_ = false, failed_ = false, inResponse_ = false,
         inPropstat_ = false;
    int depth_ = 0;
    Item item_;      // the response being read
    Item propstat_;  // the values of the propstat being read, with its own status
    Text text_ = Text::None;
    QString buffer_;
    // Inside a resourcetype or a privilege set: the names of the elements `collectBelow_`
    // levels below the one at depth `collectDepth_` are gathered into `collected_`.
    QStringList* collected_ = nullptr;
    Collect collect_ = Collect::Names;
    int collectDepth_ = 0, collectBelow_ = 0;
    QStringList principals_;  // the hrefs of a current-user-principal being read
};

// Reads a whole 207 answer at once. Returns false, leaving `out` as it was, when `xml` is not a
// WebDAV multistatus document.
bool parseMultiStatus(const QByteArray& xml, MultiStatus& out);

// A connection to one calendar collection. Requests are made synchronously in the calling
// thread (which runs a local event loop while it waits), so a caller that must not block a
// window runs the client in a thread of its own; a client belongs to the thread that made it.
class Client {
  public:
    // `collection` is the collection's address ending in "/". The password is sent only in
    // the Authorization header, never logged.
    Client(const QUrl& collection, const QString& user, const QString& password,
           int timeoutMs = 30000);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    const QUrl& collection() const { return collection_; }
    // `href` (a path from a multistatus answer, or a name within the collection) made into a
    // full address on the collection's server.
    QUrl resolve(const QString& href) const;
    // `href` (absolute, a path, or relative to the collection) resolved against the
    // collection; an empty address when it names the collection itself or anything outside
    // it (another server, scheme or port, a path not under the collection's, a "." or ".."
    // segment however it is encoded).
    QUrl member(const QString& href) const;

    // One request, answered within the client's deadline for the whole request (the first
    // byte to the last). A 207 answer goes, as it arrives, to `into` when one is given (at most
    // kMaxMultiStatusBytes); any other answer into Response::body (at most kMaxEventBytes).
    Response send(const QByteArray& verb, const QUrl& url, const QByteArray& body = {},
                  const Headers& headers = {}, MultiStatusReader* into = nullptr);
    Response propfind(const QUrl& url, int depth, const QByteArray& body,
                      MultiStatusReader* into = nullptr);
    Response report(const QUrl& url, const QByteArray& body, MultiStatusReader* into = nullptr);
    Response get(const QUrl& url);
    // With an empty `ifMatch` the resource must not exist yet (If-None-Match: *). An `ifMatch`
    // that is no valid ETag is refused before anything is sent (status 0).
    Response put(const QUrl& url, const QByteArray& ics, const QByteArray& ifMatch);
    Response remove(const QUrl& url, const QByteArray& ifMatch);

    // Once `*stop` is true, no request is sent any more and the one in flight is broken off
    // within a tenth of a second; each comes back with status 0 and Response::stopped. The
    // flag may be set from any thread (or a signal handler) and must outlive the client.
    void setStop(const std::atomic<bool>* stop) { stop_ = stop; }

    // Bounds for the whole of this client's work, beside each request's own: once `deadline`
    // has passed, or more than `maxBytes` bytes of answers have come in since the client was
    // made (negative: no such bound), no request is sent any more and the one in flight is
    // broken off; each comes back with status 0 and Response::budget saying which ran out.
    void setBudget(const QDeadlineTimer& deadline, qint64 maxBytes) {
        budgetDeadline_ = deadline;
        budgetBytes_ = maxBytes;
    }
    // Bytes of answers received since the client was made.
    qint64 receivedBytes() const { return receivedBytes_; }

    // Milliseconds spent waiting for answers since the client was made.
    qint64 waitedMs() const { return waitedMs_; }
    // Requests sent since the client was made.
    int requests() const { return requests_; }

  private:
    // The answer for a request that is not sent at all (no encryption, a stop asked, the budget
    // spent); nothing when it may go.
    std::optional<Response> refusal(const QUrl& url) const;
    bool stopAsked() const { return stop_ && stop_->load(); }
    bool bytesSpent() const { return budgetBytes_ >= 0 && receivedBytes_ > budgetBytes_; }
    QNetworkRequest request(const QUrl& url, const Headers& headers) const;

    QUrl collection_;
    QByteArray authorization_;
    int timeoutMs_;
    qint64 waitedMs_ = 0;
    int requests_ = 0;
    QDeadlineTimer budgetDeadline_{QDeadlineTimer::Forever};
    qint64 budgetBytes_ = -1;
    qint64 receivedBytes_ = 0;
    const std::atomic<bool>* stop_ = nullptr;
    std::unique_ptr<QNetworkAccessManager> net_;
};

// True when the address may carry a password: https, or plain http to this machine only.
bool safeToSendPassword(const QUrl& url);

}  // namespace interop::dav
