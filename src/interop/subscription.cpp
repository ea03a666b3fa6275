// Fetching subscribed calendars and keeping their rows in step with the files.
#include "interop/subscription.h"

#define SQLITE_HAS_CODEC 1

#include <libical/ical.h>
#include <sqlcipher/sqlite3.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QTimer>
#include <map>

#include "interop/dav_client.h"
#include "interop/ical_reader.h"
#include "store/appointment_days.h"
#include "store/guarded.h"
#include "store/open_database.h"
#include "store/schedule.h"

namespace interop::subscription {

namespace {

bool allowed(const QUrl& url) {
    // The same rule as for a password: a file read over plain http from elsewhere could be
    // anyone's.
    return url.isValid() && !url.host().isEmpty() && dav::safeToSendPassword(url);
}

// A header value as it was received, sent back only when it is plain visible text.
bool plainHeader(const QByteArray& value) {
    if (value.isEmpty() || value.size() > 200) return false;
    for (char c : value)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

struct Fetched {
    int status = 0;  // 0: no whole answer; `error` says why
    QByteArray body, etag, lastModified;
    QString error;
};

Fetched fetch(const QUrl& url, const QByteArray& etag, const QByteArray& lastModified,
              const Options& options) {
    Fetched out;
    QNetworkAccessManager net;
    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                     QNetworkRequest::UserVerifiedRedirectPolicy);
    req.setMaximumRedirectsAllowed(kMaxRedirects);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setTransferTimeout(options.timeoutMs);
    if (dav::validEtag(etag)) req.setRawHeader("If-None-Match", etag);
    if (plainHeader(lastModified)) req.setRawHeader("If-Modified-Since", lastModified);
    QNetworkReply* reply = net.get(req);
    reply->setReadBufferSize(qint64{1} << 20);
    bool timedOut = false, tooLarge = false, refusedRedirect = false;
    const auto take = [&] {
        if (tooLarge || !reply->isOpen()) return;
        const QByteArray piece = reply->readAll();
        if (out.body.size() + piece.size() > options.maxBytes) {
            tooLarge = true;
            out.body.clear();
            reply->abort();
            return;
        }
        out.body += piece;
    };
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::redirected, &loop, [&](const QUrl& target) {
        if (allowed(target)) {
            emit reply->redirectAllowed();
        } else {
            refusedRedirect = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, take);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // One deadline for the whole fetch: a server that trickles a byte now and then would
    // otherwise hold the run as long as it likes.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [&] {
        timedOut = true;
        reply->abort();
    });
    deadline.start(options.timeoutMs);
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    take();
    const QNetworkReply::NetworkError error = reply->error();
    const bool cut =
        timedOut || tooLarge || refusedRedirect ||
        (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied);
    out.status = cut ? 0 : reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (out.status == 0) {
        out.body.clear();
        if (tooLarge)
            out.error = QStringLiteral("ファイルが大きすぎます（上限 %1 MB）。")
                            .arg(options.maxBytes >> 20);
        else if (refusedRedirect)
            out.error = QStringLiteral("安全でないアドレスへの転送は受け付けません。");
        else if (timedOut || error == QNetworkReply::OperationCanceledError ||
                 error == QNetworkReply::TimeoutError)
            out.error = QStringLiteral("サーバーが時間内に応答しませんでした。");
        else if (error == QNetworkReply::TooManyRedirectsError)
            out.error = QStringLiteral("転送が多すぎます。");
        else
            out.error =
                QStringLiteral("サーバーに接続できませんでした（%1）。").arg(reply->errorString());
    }
    const QByteArray tag = reply->rawHeader("ETag");
    if (dav::validEtag(tag)) out.etag = tag;
    const QByteArray modified = reply->rawHeader("Last-Modified");
    if (plainHeader(modified)) out.lastModified = modified;
    delete reply;
    return out;
}

}  // namespace

common::Result<std::vector<store::AppointmentRow>> readRows(const QByteArray& bytes,
                                                            const QString& color, QDate lastDay,
                                                            const Options& options,
                                                            QStringList& unreadable,
                                                            std::vector<std::size_t>* starts) {
    using common::Status;
    const auto notACalendar = [](const QString& why) {
        return Status::failure(Status::Kind::Io,
                               QStringLiteral("カレンダーとして読めません: %1。").arg(why));
    };
    const LocalZone zone = localZone(options.zoneId);
    qint64 steps = kFileSteps;
    ReadEvents read;
    // The reader of the file's text raises; its reason stops here.
    try {
        read = readEvents(bytes, zone, lastDay, options.cap, &steps);
    } catch (const CapError&) {
        return notACalendar(
            QStringLiteral("予定が %1 件を超えるため、読み込みを中止しました").arg(options.cap));
    } catch (const Error& e) {
        return notACalendar(QString::fromUtf8(e.what()));
    }
    // An empty calendar is more likely a server's passing fault than every appointment
    // cancelled at once: the rows stay.
    if (read.events == 0)
        return Status::failure(
            Status::Kind::Io,
            QStringLiteral("ファイルに予定がありません。予定はそのままにしました。"));
    unreadable = read.reasons;
    std::vector<store::AppointmentRow> out;
    for (std::vector<EventOccurrence>& event : read.occurrences) {
        boundRemarks(event);
        for (EventOccurrence& o : event) {
            if (starts) starts->push_back(out.size());
            for (store::AppointmentRow& r : o.rows) {
                r.flag = color;
                out.push_back(std::move(r));
            }
        }
    }
    // A file whose every event fails is more likely broken than emptied: its rows stay.
    if (out.empty() && !unreadable.isEmpty())
        return notACalendar(QStringLiteral("読める予定がありません（%1）")
                                .arg(unreadable.mid(0, 3).join(QStringLiteral("、"))));
    return out;
}

namespace {

QString rowKey(const store::AppointmentRow& r) {
    const QChar sep(0x1f);
    return r.date + sep + r.start + sep + r.end + sep + r.title + sep + r.remarks + sep + r.flag;
}

void recordFailure(store::Database& db, qint64 id, const QString& reason) {
    db.execute(QStringLiteral("UPDATE 購読 SET 状態 = ? WHERE ID = ? ;"), {reason, id});
}

// list's work, which raises store::Error.
std::vector<Subscription> listRaising(store::Database& db) {
    std::vector<Subscription> out;
    for (const store::Row& row : db.openRecordset(
             QStringLiteral("SELECT k.ID, k.アドレス, k.色, k.ETag, k.最終更新, k.状態, (SELECT "
                            "COUNT(*) FROM 購読行 "
                            "b WHERE b.購読ID = k.ID) FROM 購読 k ORDER BY k.アドレス ;")))
        out.push_back({std::get<qint64>(row.field(0)), QUrl(row.text(1)), row.text(2),
                       row.text(3).toLatin1(), row.text(4).toLatin1(), row.text(5),
                       row.text(6).toInt()});
    return out;
}

std::optional<Subscription> find(store::Database& db, const QUrl& url) {
    for (const Subscription& s : listRaising(db))
        if (s.url == url) return s;
    return std::nullopt;
}

// The IDs of the rows of スケジュール that subscription `id` wrote, in ID order.
std::vector<qint64> rowIdsOf(store::Database& db, qint64 id) {
    std::vector<qint64> ids;
    for (const store::Row& row : db.openRecordset(
             QStringLiteral("SELECT 行ID FROM 購読行 WHERE 購読ID = ? ORDER BY 行ID ;"), {id}))
        ids.push_back(std::get<qint64>(row.field(0)));
    return ids;
}

// Writes the rows of `fresh` for subscription `id`: rows it held that the file no longer has
// go, rows new to it come, the rest stay; the new days of one occurrence (`starts` as rowsOf
// gives it) are recorded as one appointment. In the caller's transaction.
void writeRows(store::Database& db, qint64 id, const std::vector<store::AppointmentRow>& fresh,
               const std::vector<std::size_t>& starts, const store::HolidayRules holidays,
               Outcome& out) {
    QHash<QString, int> wanted;
    for (const store::AppointmentRow& r : fresh) ++wanted[rowKey(r)];
    const std::vector<qint64> linked = rowIdsOf(db, id);
    const std::vector<store::StoredRow> held = store::rowsWithIds(db, linked);
    // Links to rows that are gone for any reason are dropped first.
    QSet<qint64> there;
    for (const store::StoredRow& r : held) there.insert(r.id);
    for (qint64 rowId : linked)
        if (!there.contains(rowId))
            db.execute(QStringLiteral("DELETE FROM 購読行 WHERE 行ID = ? ;"), {rowId});
    std::vector<qint64> stale;
    for (const store::StoredRow& r : held) {
        auto it = wanted.find(rowKey(r.row));
        if (it != wanted.end() && *it > 0) {
            --*it;
            ++out.kept;
        } else {
            stale.push_back(r.id);
        }
    }
    for (qint64 rowId : stale) {
        store::deleteRow(db, rowId);
        db.execute(QStringLiteral("DELETE FROM 購読行 WHERE 行ID = ? ;"), {rowId});
    }
    out.removed = static_cast<int>(stale.size());
    QSet<QString> months;
    std::size_t nextStart = 0;
    std::vector<qint64> days;
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        if (nextStart < starts.size() && starts[nextStart] <= i) {
            while (nextStart < starts.size() && starts[nextStart] <= i) ++nextStart;
            // A new row alone has no record to change.
            if (days.size() > 1) store::recordAppointmentDays(db, days);
            days.clear();
        }
        const store::AppointmentRow& r = fresh[i];
        auto it = wanted.find(rowKey(r));
        if (*it == 0) continue;
        --*it;
        const qint64 rowId = store::insertRow(db, r);
        days.push_back(rowId);
        db.execute(QStringLiteral("INSERT INTO 購読行 (行ID, 購読ID) VALUES (?, ?) ;"),
                   {rowId, id});
        months.insert(r.date.left(6));
        ++out.added;
    }
    if (days.size() > 1) store::recordAppointmentDays(db, days);
    store::ensureMonths(db, months, holidays);
}

struct Read {
    Fetched fetched;
    std::vector<store::AppointmentRow> rows;
    std::vector<std::size_t> starts;  // each occurrence's first row
    QStringList unreadable;
    common::Status status;  // ok when the rows can be used
};

Read readFile(store::Database& db, const QUrl& url, const QString& color, const QByteArray& etag,
              const QByteArray& lastModified, const Options& options) {
    Read r;
    r.fetched = fetch(url, etag, lastModified, options);
    using common::Status;
    if (r.fetched.status == 0) {
        r.status = Status::failure(Status::Kind::Unavailable, r.fetched.error);
    } else if (r.fetched.status == 304) {
        if (etag.isEmpty() && lastModified.isEmpty())
            r.status =
                Status::failure(Status::Kind::Unavailable,
                                QStringLiteral("サーバーがファイルを送りませんでした（304）。"));
    } else if (r.fetched.status != 200) {
        r.status =
            Status::failure(Status::Kind::Unavailable,
                            QStringLiteral("サーバーがファイルを渡しませんでした（HTTP %1）。")
                                .arg(r.fetched.status));
    } else {
        common::Result<std::vector<store::AppointmentRow>> rows =
            readRows(r.fetched.body, color, store::lastPreparedDay(db, options.today), options,
                     r.unreadable, &r.starts);
        r.status = rows.status();
        if (rows) r.rows = *rows;
    }
    return r;
}

QString outcomeText(const Outcome& o) {
    const QString where = o.url.toDisplayString();
    if (!o.ok())
        return QStringLiteral("%1: 更新できませんでした。%2").arg(where, o.status.message());
    if (o.notModified) return QStringLiteral("%1: 変更はありません。").arg(where);
    // One arg() for all: an address holding "%2" (an escaped slash) stays as it is.
    QString text = QStringLiteral("%1: %2 件の予定を追加し、%3 件を削除しました。")
                       .arg(where, QString::number(o.added), QString::number(o.removed));
    text += o.note;
    return text;
}

}  // namespace

common::Result<QUrl> fetchAddress(const QString& typed) {
    const auto refuse = [](const QString& reason) -> common::Result<QUrl> {
        return common::Status::failure(common::Status::Kind::Usage, reason);
    };
    QUrl url(typed.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("webcal") || scheme == QLatin1String("webcals"))
        url.setScheme(QStringLiteral("https"));
    if (!url.password().isEmpty())
        return refuse(QStringLiteral("アドレスにパスワードを含めないでください。"));
    url.setFragment(QString());
    if (url.path().isEmpty()) url.setPath(QStringLiteral("/"));
    if (!allowed(url))
        return refuse(
            QStringLiteral("webcal://、https:// のアドレスを指定してください"
                           "（http:// はこのコンピューターのサーバーに限ります）。"));
    return url.adjusted(QUrl::NormalizePathSegments);
}

namespace {

// subscribe's work, which raises store::Error.
Outcome subscribeRaising(store::Database& db, const QString& typed, const QString& color,
                         const Options& options) {
    Outcome out;
    const common::Result<QUrl> url = fetchAddress(typed);
    if (!url) {
        out.status = url.status();
        return out;
    }
    out.url = *url;
    if (color.size() != 1 || color < QLatin1String("1") || color > QLatin1String("4")) {
        out.status = common::Status::failure(common::Status::Kind::Usage,
                                             QStringLiteral("色は 1 から 4 で指定してください。"));
        return out;
    }
    const std::optional<Subscription> before = find(db, *url);
    // A subscription asked for again is fetched whole, so the user sees the file as it is now.
    const Read r = readFile(db, *url, color, {}, {}, options);
    if (!r.status.isOk()) {
        out.status = r.status;
        return out;
    }
    store::Transaction tx(db);
    qint64 id;
    if (before) {
        id = before->id;
        db.execute(QStringLiteral("UPDATE 購読 SET 色 = ?, ETag = ?, 最終更新 = ?, 状態 = '' "
                                  "WHERE ID = ? ;"),
                   {color, QString::fromLatin1(r.fetched.etag),
                    QString::fromLatin1(r.fetched.lastModified), id});
    } else {
        db.execute(QStringLiteral("INSERT INTO 購読 (アドレス, 色, ETag, 最終更新) VALUES "
                                  "(?, ?, ?, ?) ;"),
                   {url->toString(QUrl::FullyEncoded), color, QString::fromLatin1(r.fetched.etag),
                    QString::fromLatin1(r.fetched.lastModified)});
        id = db.lastInsertId();
    }
    writeRows(db, id, r.rows, r.starts, options.holidays, out);
    tx.commit();
    if (!r.unreadable.isEmpty())
        out.note = QStringLiteral("（%1 件は読めませんでした: %2）")
                       .arg(r.unreadable.size())
                       .arg(r.unreadable.mid(0, 3).join(QStringLiteral("、")));
    return out;
}

// unsubscribe's work, which raises store::Error.
bool unsubscribeRaising(store::Database& db, const QString& typed) {
    // An address that could no longer be subscribed to is still matched as it was stored.
    const QUrl wanted = fetchAddress(typed).value_or(QUrl(typed.trimmed()));
    const std::optional<Subscription> s = find(db, wanted);
    if (!s) return false;
    store::Transaction tx(db);
    for (qint64 rowId : rowIdsOf(db, s->id)) store::deleteRow(db, rowId);
    db.execute(QStringLiteral("DELETE FROM 購読行 WHERE 購読ID = ? ;"), {s->id});
    db.execute(QStringLiteral("DELETE FROM 購読 WHERE ID = ? ;"), {s->id});
    tx.commit();
    return true;
}

}  // namespace

common::Result<std::vector<Subscription>> list(store::Database& db) {
    return store::guarded([&] { return listRaising(db); }, kNotListed);
}

Outcome subscribe(store::Database& db, const QString& typed, const QString& color,
                  const Options& options) {
    Outcome out;
    const common::Status written =
        store::guarded([&] { out = subscribeRaising(db, typed, color, options); }, kNotWritten);
    if (!written.isOk()) out.status = written;
    return out;
}

common::Result<bool> unsubscribe(store::Database& db, const QString& typed) {
    return store::guarded([&] { return unsubscribeRaising(db, typed); }, kNotWritten);
}

namespace {

// refresh's work, which raises store::Error.
Outcome refreshRaising(store::Database& db, const Subscription& s, const Options& options) {
    Outcome out;
    out.url = s.url;
    const Read r = readFile(db, s.url, s.color, s.etag, s.lastModified, options);
    if (!r.status.isOk()) {
        out.status = r.status;
        recordFailure(db, s.id, r.status.message());
        return out;
    }
    if (r.fetched.status == 304) {
        out.notModified = true;
        out.kept = s.rows;
        recordFailure(db, s.id, QString());
        return out;
    }
    store::Transaction tx(db);
    writeRows(db, s.id, r.rows, r.starts, options.holidays, out);
    db.execute(
        QStringLiteral("UPDATE 購読 SET ETag = ?, 最終更新 = ?, 状態 = '' WHERE ID = ? ;"),
        {QString::fromLatin1(r.fetched.etag), QString::fromLatin1(r.fetched.lastModified), s.id});
    tx.commit();
    if (!r.unreadable.isEmpty())
        out.note = QStringLiteral("（%1 件は読めませんでした: %2）")
                       .arg(r.unreadable.size())
                       .arg(r.unreadable.mid(0, 3).join(QStringLiteral("、")));
    return out;
}

}  // namespace

Outcome refresh(store::Database& db, const Subscription& s, const Options& options) {
    Outcome out;
    const common::Status written =
        store::guarded([&] { out = refreshRaising(db, s, options); }, kNotWritten);
    if (!written.isOk()) {
        out.url = s.url;
        out.status = written;
    }
    return out;
}

bool RunResult::ok() const {
    for (const Outcome& o : outcomes)
        if (!o.ok()) return false;
    return true;
}

RunResult refreshAll(store::Database& db, const Options& options) {
    RunResult result;
    const common::Result<std::vector<Subscription>> subscriptions = list(db);
    if (!subscriptions) {
        result.outcomes.push_back({});
        result.outcomes.back().status = subscriptions.status();
        result.message = subscriptions.status().message();
        return result;
    }
    QStringList lines;
    for (const Subscription& s : *subscriptions) {
        Outcome o = refresh(db, s, options);
        if (o.added > 0 || o.removed > 0) result.changed = true;
        if (!o.ok() && o.status.message() != s.failure) result.newFailures << outcomeText(o);
        lines << outcomeText(o);
        result.outcomes.push_back(std::move(o));
    }
    if (!lines.isEmpty())
        result.message =
            QStringLiteral("購読しているカレンダー:\n") + lines.join(QLatin1Char('\n'));
    return result;
}

Outcome subscribeFile(const QString& databasePath, const QString& typed, const QString& color,
                      const Options& options) {
    const store::Opened opened = store::openConnection(databasePath);
    if (!opened) {
        Outcome o;
        o.status = common::Status::failure(common::Status::Kind::Database, kNotWritten);
        return o;
    }
    sqlite3_busy_timeout(opened.db->handle(), options.timeoutMs);
    return subscribe(*opened.db, typed, color, options);
}

BackgroundRefresh::BackgroundRefresh(QObject* parent) : QObject(parent) {}

BackgroundRefresh::~BackgroundRefresh() = default;

bool BackgroundRefresh::start(const QString& databasePath, Done done, const Options& options) {
    return run_.start(
        [databasePath, options] {
            // A connection of its own: a connection is never shared between threads. It waits
            // its turn while a synchronisation beside it writes.
            const store::Opened opened = store::openConnection(databasePath);
            if (opened) {
                sqlite3_busy_timeout(opened.db->handle(), options.timeoutMs);
                return refreshAll(*opened.db, options);
            }
            RunResult r;
            r.outcomes.push_back({});
            r.outcomes.back().status = common::Status::failure(
                common::Status::Kind::Database,
                QStringLiteral(
                    "購読しているカレンダーを更新するためにデータベースを開けませんでした。"));
            r.message = r.outcomes.back().status.message();
            r.newFailures << r.message;
            return r;
        },
        done);
}

void BackgroundRefresh::wait() {
    run_.wait();
}

}  // namespace interop::subscription
