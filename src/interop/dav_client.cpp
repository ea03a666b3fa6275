// CalDAV requests over Qt Network and the reading of multistatus answers.
#include "interop/dav_client.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QXmlStreamReader>

namespace interop::dav {

namespace {

const QString kDav = QStringLiteral("DAV:");
const QString kCalDav = QStringLiteral("urn:ietf:params:xml:ns:caldav");

// "HTTP/1.1 404 Not Found" → 404.
int statusOfLine(const QString& line) {
    const QStringList parts = line.simplified().split(QLatin1Char(' '));
    return parts.size() >= 2 ? parts[1].toInt() : 0;
}

}  // namespace

bool parseMultiStatus(const QByteArray& xml, MultiStatus& out) {
    QXmlStreamReader r(xml);
    MultiStatus result;
    bool sawRoot = false;
    bool inResponse = false;
    bool inPropstat = false;
    Item item;      // the response being read
    Item propstat;  // the values of the propstat being read, with its own status
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const bool dav = r.namespaceUri() == kDav;
            const auto name = r.name();
            if (!sawRoot) {
                if (!dav || name != QLatin1String("multistatus")) return false;
                sawRoot = true;
            } else if (dav && name == QLatin1String("response")) {
                inResponse = true;
                item = Item{};
            } else if (dav && name == QLatin1String("sync-token") && !inResponse) {
                result.syncToken = r.readElementText().trimmed();
            } else if (!inResponse) {
                continue;
            } else if (dav && name == QLatin1String("href") && !inPropstat) {
                item.href = r.readElementText().trimmed();
            } else if (dav && name == QLatin1String("propstat")) {
                inPropstat = true;
                propstat = Item{};
            } else if (dav && name == QLatin1String("status")) {
                // Inside a propstat it is the status of those properties; directly inside the
                // response (a member removed, in sync-collection) that of the resource.
                const int s = statusOfLine(r.readElementText());
                (inPropstat ? propstat : item).status = s;
            } else if (dav && name == QLatin1String("getetag")) {
                propstat.etag = r.readElementText().trimmed().toUtf8();
            } else if (r.namespaceUri() == kCalDav && name == QLatin1String("calendar-data")) {
                propstat.calendarData = r.readElementText().toUtf8();
            }
        } else if (r.isEndElement() && r.namespaceUri() == kDav) {
            if (r.name() == QLatin1String("propstat") && inPropstat) {
                if (propstat.status == 200) {
                    item.etag = propstat.etag;
                    item.calendarData = propstat.calendarData;
                    if (item.status == 0) item.status = 200;
                }
                inPropstat = false;
            } else if (r.name() == QLatin1String("response") && inResponse) {
                if (!item.href.isEmpty()) result.items.push_back(item);
                inResponse = false;
            }
        }
    }
    if (r.hasError() || !sawRoot) return false;
    out = std::move(result);
    return true;
}

Client::Client(const QUrl& collection, const QString& user, const QString& password, int timeoutMs)
    : collection_(collection),
      authorization_("Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64()),
      timeoutMs_(timeoutMs),
      net_(std::make_unique<QNetworkAccessManager>()) {
    // The login is sent with every request; no cookie or cached credential outlives us.
    net_->setCookieJar(nullptr);
}

Client::~Client() = default;

QUrl Client::resolve(const QString& href) const {
    return collection_.resolved(QUrl(href, QUrl::StrictMode));
}

Response Client::send(const QByteArray& verb, const QUrl& url, const QByteArray& body,
                      const Headers& headers) {
    Response out;
    if (!safeToSendPassword(url)) {
        out.error = QStringLiteral("暗号化されていない接続（http）ではパスワードを送れません。");
        return out;
    }
    QNetworkRequest req(url);
    req.setRawHeader("Authorization", authorization_);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setTransferTimeout(timeoutMs_);
    for (const auto& [name, value] : headers) req.setRawHeader(name, value);
    QBuffer data;
    data.setData(body);
    data.open(QIODevice::ReadOnly);
    QElapsedTimer waited;
    waited.start();
    ++requests_;
    QNetworkReply* reply = net_->sendCustomRequest(req, verb, &data);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A second guard beside the transfer timeout, which counts only silence.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, reply, &QNetworkReply::abort);
    guard.start(timeoutMs_ * 4);
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    waitedMs_ += waited.elapsed();
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.etag = reply->rawHeader("ETag");
    if (out.status == 0) {
        out.error = reply->error() == QNetworkReply::OperationCanceledError ||
                            reply->error() == QNetworkReply::TimeoutError
                        ? QStringLiteral("サーバーが時間内に応答しませんでした。")
                        : QStringLiteral("サーバーに接続できませんでした（%1）。")
                              .arg(reply->errorString());
    }
    reply->deleteLater();
    return out;
}

Response Client::propfind(const QUrl& url, int depth, const QByteArray& body) {
    return send(
        "PROPFIND", url, body,
        {{"Depth", QByteArray::number(depth)}, {"Content-Type", "application/xml; charset=utf-8"}});
}

Response Client::report(const QUrl& url, const QByteArray& body) {
    return send("REPORT", url, body,
                {{"Depth", "1"}, {"Content-Type", "application/xml; charset=utf-8"}});
}

Response Client::get(const QUrl& url) {
    return send("GET", url);
}

Response Client::put(const QUrl& url, const QByteArray& ics, const QByteArray& ifMatch) {
    Headers h{{"Content-Type", "text/calendar; charset=utf-8"}};
    if (ifMatch.isEmpty())
        h.emplaceBack("If-None-Match", "*");
    else
        h.emplaceBack("If-Match", ifMatch);
    return send("PUT", url, ics, h);
}

Response Client::remove(const QUrl& url, const QByteArray& ifMatch) {
    Headers h;
    if (!ifMatch.isEmpty()) h.emplaceBack("If-Match", ifMatch);
    return send("DELETE", url, {}, h);
}

bool safeToSendPassword(const QUrl& url) {
    if (url.scheme() == QLatin1String("https")) return true;
    if (url.scheme() != QLatin1String("http")) return false;
    const QString host = url.host();
    if (host == QLatin1String("localhost")) return true;
    QHostAddress a;
    return a.setAddress(host) && a.isLoopback();
}

}  // namespace interop::dav
