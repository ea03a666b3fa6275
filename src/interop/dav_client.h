// The HTTP side of CalDAV: one request at a time to a calendar collection, with the user's
// login, a bounded wait, and the WebDAV multistatus answers read into plain values.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <memory>
#include <vector>

class QNetworkAccessManager;

namespace interop::dav {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// What a request came back with. `status` is the HTTP status, or 0 when no answer arrived
// (no connection, a timeout, a refused TLS handshake); `error` then says why.
struct Response {
    int status = 0;
    QByteArray body;
    QByteArray etag;  // the ETag header, quotes kept, as servers compare it
    QString error;
    bool ok() const { return status >= 200 && status < 300; }
};

// One resource of a multistatus answer.
struct Item {
    QString href;             // as the server wrote it (a path, percent-encoded)
    int status = 0;           // 200 for a present resource, 404 for one removed (sync-collection)
    QByteArray etag;          // quotes kept
    QByteArray calendarData;  // the iCalendar text, when the request asked for it
};

struct MultiStatus {
    std::vector<Item> items;
    QString syncToken;  // empty unless the answer carried one
};

// Reads a 207 answer. Returns false, leaving `out` as it was, when `xml` is not a WebDAV
// multistatus document.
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

    Response send(const QByteArray& verb, const QUrl& url, const QByteArray& body = {},
                  const Headers& headers = {});
    Response propfind(const QUrl& url, int depth, const QByteArray& body);
    Response report(const QUrl& url, const QByteArray& body);
    Response get(const QUrl& url);
    // With an empty `ifMatch` the resource must not exist yet (If-None-Match: *).
    Response put(const QUrl& url, const QByteArray& ics, const QByteArray& ifMatch);
    Response remove(const QUrl& url, const QByteArray& ifMatch);

    // Milliseconds spent waiting for answers since the client was made.
    qint64 waitedMs() const { return waitedMs_; }
    // Requests sent since the client was made.
    int requests() const { return requests_; }

  private:
    QUrl collection_;
    QByteArray authorization_;
    int timeoutMs_;
    qint64 waitedMs_ = 0;
    int requests_ = 0;
    std::unique_ptr<QNetworkAccessManager> net_;
};

// True when the address may carry a password: https, or plain http to this machine only.
bool safeToSendPassword(const QUrl& url);

}  // namespace interop::dav
