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
#include <functional>
#include <optional>
#include <utility>

namespace interop::dav {

namespace {

const QString kStoppedText = QStringLiteral("同期を中止しました。");

QString budgetText(Response::Budget b) {
    return b == Response::Budget::Time ? QStringLiteral("時間の上限に達しました。")
                                       : QStringLiteral("受信量の上限に達しました。");
}
// How often a request in flight looks whether it is to stop: well within the second a user
// waits for a stop to show.
constexpr int kStopPollMs = 50;
// What Qt holds of an answer before we read it: the answer is read as it arrives, so that
// neither Qt's buffer nor ours grows past the cap.
constexpr qint64 kReadBufferBytes = qint64{1} << 20;

// Elements are matched by namespace address and local name, so the prefix a server picks ("D:",
// "d:" or none) makes no difference.
const QString kDav = QStringLiteral("DAV:");
const QString kCalDav = QStringLiteral("urn:ietf:params:xml:ns:caldav");
const QString kAppleIcal = QStringLiteral("http://apple.com/ns/ical/");

// "HTTP/1.1 404 Not Found" → 404.
int statusOfLine(const QString& line) {
    // A line without a second word, or with one that is no number, gives 0; a propstat with that
    // status is not merged.
    const QStringList parts = line.simplified().split(QLatin1Char(' '));
    return parts.size() >= 2 ? parts[1].toInt() : 0;
}

// What ended a wait for an answer before it was whole.
struct Interruption {
    bool timedOut = false;
    bool stopped = false;
};

// Runs the event loop until `reply` finishes, calling `take` as its bytes arrive. After `waitMs`
// it calls `onDeadline` and aborts the reply; when `stopAsked` is given and turns true, it
// aborts a reply not yet whole.
Interruption awaitReply(QNetworkReply* reply, int waitMs, const std::function<void()>& take,
                        const std::function<void()>& onDeadline,
                        const std::function<bool()>& stopAsked) {
    Interruption why;
    QEventLoop loop;
    // Set again once the answer has begun: the first setting can reach Qt's network thread
    // before that thread has started the request, and is then lost.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop,
                     [reply] { reply->setReadBufferSize(kReadBufferBytes); });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, take);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // One deadline for the whole request: the transfer timeout counts only silence, and a
    // server that sends a byte now and then would otherwise hold the run for as long as it
    // likes.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [&] {
        why.timedOut = true;
        onDeadline();
        reply->abort();
    });
    deadline.start(waitMs);
    // The flag is set in another thread (or a signal handler), which cannot touch the reply:
    // this thread looks at it while it waits.
    QTimer stopCheck;
    if (stopAsked) {
        QObject::connect(&stopCheck, &QTimer::timeout, reply, [&] {
            // An answer already whole stays whole: what the server confirmed is kept.
            if (!stopAsked() || reply->isFinished()) return;
            why.stopped = true;
            reply->abort();
        });
        stopCheck.start(kStopPollMs);
    }
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    return why;
}

// Fills in what the finished `reply` says: its status, or 0 with the words for the user when
// the answer is not whole (`toReader`: its body was for a multistatus reader).
void readEnd(Response& out, QNetworkReply* reply, const Interruption& why, bool toReader) {
    const QNetworkReply::NetworkError error = reply->error();
    // A failure of the connection itself (below 200 in Qt's numbering; the HTTP statuses come
    // after) means the answer is not whole, whatever its status line said.
    const bool cut =
        why.timedOut || why.stopped || out.tooLarge || out.budget != Response::Budget::Kept ||
        (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied);
    out.status = cut ? 0 : reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray etag = reply->rawHeader("ETag");
    if (validEtag(etag)) out.etag = etag;
    out.location = reply->rawHeader("Location");
    if (out.status != 0) return;
    out.body.clear();
    out.stopped = why.stopped;
    if (why.stopped)
        out.error = kStoppedText;
    else if (out.budget != Response::Budget::Kept)
        out.error = budgetText(out.budget);
    else if (out.tooLarge)
        out.error = QStringLiteral("サーバーの応答が大きすぎます（上限 %1 MB）。")
                        .arg((toReader ? kMaxMultiStatusBytes : kMaxEventBytes) >> 20);
    else if (why.timedOut || error == QNetworkReply::OperationCanceledError ||
             error == QNetworkReply::TimeoutError)
        out.error = QStringLiteral("サーバーが時間内に応答しませんでした。");
    else
        out.error =
            QStringLiteral("サーバーに接続できませんでした（%1）。").arg(reply->errorString());
}

}  // namespace

bool validEtag(const QByteArray& etag) {
    const QByteArray tag = etag.startsWith("W/") ? etag.mid(2) : etag;
    if (tag.size() < 2 || !tag.startsWith('"') || !tag.endsWith('"')) return false;
    // Looks at the bytes between the quotes. W/"a1" passes, "" passes with nothing to look at, and
    // "a b" fails on its space (0x20). Line breaks fail as well, so a tag cannot end the header
    // line it is put in.
    for (qsizetype i = 1; i + 1 < tag.size(); ++i) {
        const auto c = static_cast<unsigned char>(tag[i]);
        if (c < 0x21 || c > 0x7e || c == '"') return false;
    }
    return true;
}

MultiStatusReader::MultiStatusReader() : xml_(std::make_unique<QXmlStreamReader>()) {}

// Defined here, where QXmlStreamReader is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
MultiStatusReader::~MultiStatusReader() = default;

void MultiStatusReader::addData(const QByteArray& data) {
    // Once the root has closed or the document has failed, further bytes are dropped rather than
    // piled up in the XML reader.
    if (failed_ || closed_) return;
    xml_->addData(data);
    read();
}

// Meant to be called once: the result is moved out, not copied. Without any data the root never
// closed, so the answer is false.
bool MultiStatusReader::finish(MultiStatus& out) {
    read();
    // Fed piece by piece, the reader cannot tell the end of the data from a pause in it: the
    // document is whole once its root element has closed.
    if (failed_ || !closed_) return false;
    out = std::move(result_);
    return true;
}

void MultiStatusReader::read() {
    QXmlStreamReader& r = *xml_;
    while (!failed_ && !closed_) {
        const QXmlStreamReader::TokenType token = r.readNext();
        if (token == QXmlStreamReader::Invalid) {
            // The rest of the document has not arrived yet; anything else is not XML.
            if (r.error() != QXmlStreamReader::PrematureEndOfDocumentError) failed_ = true;
            return;
        }
        if (token == QXmlStreamReader::EndDocument) return;
        if (token == QXmlStreamReader::Characters)
            takeText(r.text());
        else if (token == QXmlStreamReader::StartElement)
            startElement();
        else if (token == QXmlStreamReader::EndElement)
            endElement();
    }
}

void MultiStatusReader::takeText(QStringView piece) {
    if (text_ == Text::None) return;
    const qint64 limit = text_ == Text::CalendarData ? kMaxEventBytes : 64 * 1024;
    if (buffer_.size() + piece.size() > limit) {
        // Kept no further: an event this large is refused, a longer name is no name.
        if (text_ == Text::CalendarData)
            propstat_.refusal =
                QStringLiteral("予定が大きすぎます（上限 %1 MB）").arg(kMaxEventBytes >> 20);
        else
            failed_ = true;
        buffer_.clear();
        text_ = Text::None;
        return;
    }
    buffer_ += piece;
}

void MultiStatusReader::startElement() {
    const QXmlStreamReader& r = *xml_;
    ++depth_;
    endText();  // a text element holding elements keeps only the text before them
    if (collected_) {
        if (collect_ == Collect::Names && depth_ == collectDepth_ + collectBelow_) {
            *collected_ << QStringLiteral("{%1}%2").arg(r.namespaceUri(), r.name());
        } else if (collect_ == Collect::Components && depth_ == collectDepth_ + 1 &&
                   r.namespaceUri() == kCalDav && r.name() == QLatin1String("comp")) {
            *collected_ << r.attributes().value(QLatin1String("name")).toString().toUpper();
        } else if (collect_ == Collect::Hrefs && r.namespaceUri() == kDav &&
                   r.name() == QLatin1String("href")) {
            text_ = Text::CollectedHref;
        }
        return;
    }
    const bool dav = r.namespaceUri() == kDav;
    const auto name = r.name();
    if (!sawRoot_) {
        if (!dav || name != QLatin1String("multistatus")) failed_ = true;
        sawRoot_ = true;
    } else if (dav && name == QLatin1String("response")) {
        inResponse_ = true;
        item_ = Item{};
    } else if (dav && name == QLatin1String("sync-token") && !inResponse_) {
        text_ = Text::SyncToken;
    } else if (!inResponse_) {
        return;
    } else if (dav && name == QLatin1String("href") && !inPropstat_) {
        text_ = Text::Href;
    } else if (dav && name == QLatin1String("propstat")) {
        inPropstat_ = true;
        propstat_ = Item{};
    } else if (dav && name == QLatin1String("status")) {
        text_ = Text::Status;
    } else if (dav && name == QLatin1String("getetag")) {
        text_ = Text::Etag;
    } else if (r.namespaceUri() == kCalDav && name == QLatin1String("calendar-data")) {
        text_ = Text::CalendarData;
    } else if (dav && name == QLatin1String("resourcetype")) {
        // The types are the elements right inside it.
        collect(Collect::Names, &propstat_.resourceTypes, 1);
    } else if (dav && name == QLatin1String("current-user-privilege-set")) {
        // Each privilege is an element inside a DAV:privilege.
        collect(Collect::Names, &propstat_.privileges, 2);
    } else if (dav && name == QLatin1String("displayname")) {
        text_ = Text::DisplayName;
    } else if (r.namespaceUri() == kAppleIcal && name == QLatin1String("calendar-color")) {
        text_ = Text::CalendarColor;
    } else if (r.namespaceUri() == kCalDav &&
               name == QLatin1String("supported-calendar-component-set")) {
        propstat_.supportedComponents = QStringList();
        collect(Collect::Components, &*propstat_.supportedComponents, 1);
    } else if (dav && name == QLatin1String("current-user-principal")) {
        collect(Collect::Hrefs, &principals_, 0);
    } else if (r.namespaceUri() == kCalDav && name == QLatin1String("calendar-home-set")) {
        collect(Collect::Hrefs, &propstat_.calendarHomeSet, 0);
    }
}

void MultiStatusReader::endElement() {
    const QXmlStreamReader& r = *xml_;
    endText();
    if (collected_ && depth_ == collectDepth_) {
        if (collected_ == &principals_) {
            propstat_.currentUserPrincipal = principals_.value(0);
            principals_.clear();
        }
        collected_ = nullptr;
    }
    if (--depth_ == 0) closed_ = true;
    if (collected_ || r.namespaceUri() != kDav) return;
    if (r.name() == QLatin1String("propstat") && inPropstat_) {
        if (propstat_.status == 200) {
            item_.etag = propstat_.etag;
            item_.calendarData = propstat_.calendarData;
            item_.resourceTypes += propstat_.resourceTypes;
            item_.privileges += propstat_.privileges;
            if (!propstat_.displayName.isEmpty()) item_.displayName = propstat_.displayName;
            if (!propstat_.calendarColor.isEmpty()) item_.calendarColor = propstat_.calendarColor;
            if (propstat_.supportedComponents)
                item_.supportedComponents = propstat_.supportedComponents;
            if (!propstat_.currentUserPrincipal.isEmpty())
                item_.currentUserPrincipal = propstat_.currentUserPrincipal;
            item_.calendarHomeSet += propstat_.calendarHomeSet;
            if (item_.refusal.isEmpty()) item_.refusal = propstat_.refusal;
            if (item_.status == 0) item_.status = 200;
        }
        inPropstat_ = false;
    } else if (r.name() == QLatin1String("response") && inResponse_) {
        if (!item_.href.isEmpty()) result_.items.push_back(std::move(item_));
        item_ = Item{};
        inResponse_ = false;
    }
}

void MultiStatusReader::collect(Collect what, QStringList* into, int below) {
    collect_ = what;
    collected_ = into;
    // read() has already counted the property's own start tag, so this is the depth of the
    // property, not of its parent.
    collectDepth_ = depth_;
    collectBelow_ = below;
}

void MultiStatusReader::endText() {
    const Text t = text_;
    text_ = Text::None;
    if (t == Text::None) return;
    // Taking the text also empties the buffer, so the next text element starts from nothing.
    const QString value = std::exchange(buffer_, QString());
    switch (t) {
        case Text::Href:
            item_.href = value.trimmed();
            break;
        case Text::Status:
            // Inside a propstat it is the status of those properties; directly inside the
            // response (a member removed, in sync-collection) that of the resource.
            (inPropstat_ ? propstat_ : item_).status = statusOfLine(value);
            break;
        case Text::Etag: {
            const QByteArray etag = value.trimmed().toUtf8();
            // An empty tag is neither stored nor refused; it counts as a tag the server did not
            // give.
            if (validEtag(etag)) {
                propstat_.etag = etag;
            } else if (!etag.isEmpty()) {
                propstat_.refusal = QStringLiteral("サーバーの ETag が正しくありません");
            }
            break;
        }
        case Text::CalendarData:
            // Not trimmed, unlike the short values: the event's text is kept as it was written.
            propstat_.calendarData = value.toUtf8();
            break;
        case Text::SyncToken:
            result_.syncToken = value.trimmed();
            break;
        case Text::DisplayName:
            propstat_.displayName = value.trimmed();
            break;
        case Text::CalendarColor:
            propstat_.calendarColor = value.trimmed();
            break;
        case Text::CollectedHref:
            if (collected_ && !value.trimmed().isEmpty()) *collected_ << value.trimmed();
            break;
        case Text::None:
            break;
    }
}

bool parseMultiStatus(const QByteArray& xml, MultiStatus& out) {
    MultiStatusReader reader;
    reader.addData(xml);
    return reader.finish(out);
}

// The header value is built once: user "a" with password "b" gives "Basic YTpi", the Base64 form
// of "a:b" in UTF-8.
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
    // A path such as "/cal/x.ics" replaces the collection's path, while a bare "x.ics" is placed
    // under it, provided the collection's address ends in "/".
    return collection_.resolved(QUrl(href, QUrl::StrictMode));
}

QUrl Client::member(const QString& href) const {
    const QUrl u = resolve(href);
    if (!u.isValid() || u.isRelative()) return {};
    const auto port = [](const QUrl& x) {
        return x.port(x.scheme() == QLatin1String("https") ? 443 : 80);
    };
    if (u.scheme() != collection_.scheme() || u.host() != collection_.host() ||
        port(u) != port(collection_) || u.userInfo() != collection_.userInfo())
        return {};
    // Both paths are compared decoded, so a server that writes "%41" where the collection's
    // address has "A" still matches.
    QString base = collection_.path(QUrl::FullyDecoded);
    if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
    const QString path = u.path(QUrl::FullyDecoded);
    if (!path.startsWith(base) || path.size() == base.size()) return {};
    // resolved() removes dot segments only as written; "%2e%2e" decodes into one as well.
    for (const QStringView segment : QStringView(path).mid(base.size()).split(QLatin1Char('/')))
        if (segment == QLatin1String(".") || segment == QLatin1String("..")) return {};
    return u;
}

std::optional<Response> Client::refusal(const QUrl& url) const {
    Response out;
    if (!safeToSendPassword(url)) {
        out.error = QStringLiteral("暗号化されていない接続（http）ではパスワードを送れません。");
        return out;
    }
    if (stopAsked()) {
        out.stopped = true;
        out.error = kStoppedText;
        return out;
    }
    if (budgetDeadline_.hasExpired() || bytesSpent()) {
        out.budget =
            budgetDeadline_.hasExpired() ? Response::Budget::Time : Response::Budget::Bytes;
        out.error = budgetText(out.budget);
        return out;
    }
    return std::nullopt;
}

QNetworkRequest Client::request(const QUrl& url, const Headers& headers) const {
    QNetworkRequest req(url);
    req.setRawHeader("Authorization", authorization_);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setTransferTimeout(timeoutMs_);
    for (const auto& [name, value] : headers) req.setRawHeader(name, value);
    return req;
}

Response Client::send(const QByteArray& verb, const QUrl& url, const QByteArray& body,
                      const Headers& headers, MultiStatusReader* into) {
    if (std::optional<Response> refused = refusal(url)) return *refused;
    // The request's own deadline, or what is left of the client's when that comes first.
    const qint64 left = budgetDeadline_.remainingTime();
    const bool budgetFirst = left >= 0 && left < timeoutMs_;
    const int waitMs = budgetFirst ? static_cast<int>(left) : timeoutMs_;
    QBuffer data;
    data.setData(body);
    data.open(QIODevice::ReadOnly);
    QElapsedTimer waited;
    waited.start();
    ++requests_;
    QNetworkReply* reply = net_->sendCustomRequest(request(url, headers), verb, &data);
    reply->setReadBufferSize(kReadBufferBytes);
    Response out;
    qint64 received = 0;
    std::optional<bool> toReader;  // decided by the status, once it is known
    const auto take = [&] {
        if (!toReader) {
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            if (!status.isValid()) return;
            toReader = into && status.toInt() == 207;
        }
        if (out.tooLarge || out.budget != Response::Budget::Kept || !reply->isOpen()) return;
        const QByteArray piece = reply->readAll();
        if (piece.isEmpty()) return;
        received += piece.size();
        receivedBytes_ += piece.size();
        if (bytesSpent()) {
            out.budget = Response::Budget::Bytes;
            out.body.clear();
            reply->abort();
            return;
        }
        if (received > (*toReader ? kMaxMultiStatusBytes : kMaxEventBytes)) {
            out.tooLarge = true;
            out.body.clear();
            reply->abort();
            return;
        }
        if (*toReader)
            into->addData(piece);
        else
            out.body += piece;
    };
    const auto onDeadline = [&] {
        if (budgetFirst) out.budget = Response::Budget::Time;
    };
    const Interruption why = awaitReply(
        reply, waitMs, take, onDeadline,
        stop_ ? std::function<bool()>([this] { return stopAsked(); }) : std::function<bool()>());
    take();
    waitedMs_ += waited.elapsed();
    readEnd(out, reply, why, toReader.value_or(false));
    reply->deleteLater();
    return out;
}

Response Client::propfind(const QUrl& url, int depth, const QByteArray& body,
                          MultiStatusReader* into) {
    // Depth 0 asks about the resource itself, 1 about its direct members as well.
    return send(
        "PROPFIND", url, body,
        {{"Depth", QByteArray::number(depth)}, {"Content-Type", "application/xml; charset=utf-8"}},
        into);
}

Response Client::report(const QUrl& url, const QByteArray& body, MultiStatusReader* into) {
    return send("REPORT", url, body,
                {{"Depth", "1"}, {"Content-Type", "application/xml; charset=utf-8"}}, into);
}

Response Client::get(const QUrl& url) {
    return send("GET", url);
}

namespace {

// Status stays 0, so callers see it as they see a request that got no answer.
Response refusedEtag() {
    Response out;
    out.error = QStringLiteral("ETag が正しくないため送信しませんでした。");
    return out;
}

}  // namespace

// With ifMatch "a1" in its quotes, the server overwrites only that version and answers 412 if the
// event has changed since. With none, "*" makes it answer 412 if something already exists there,
// so a new event cannot replace another.
Response Client::put(const QUrl& url, const QByteArray& ics, const QByteArray& ifMatch) {
    Headers h{{"Content-Type", "text/calendar; charset=utf-8"}};
    if (ifMatch.isEmpty())
        h.emplaceBack("If-None-Match", "*");
    else if (validEtag(ifMatch))
        h.emplaceBack("If-Match", ifMatch);
    else
        return refusedEtag();
    return send("PUT", url, ics, h);
}

// Unlike put, an empty ifMatch adds no condition: the resource is deleted whatever its version.
Response Client::remove(const QUrl& url, const QByteArray& ifMatch) {
    Headers h;
    if (!ifMatch.isEmpty()) {
        if (!validEtag(ifMatch)) return refusedEtag();
        h.emplaceBack("If-Match", ifMatch);
    }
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
