// Read-only subscriptions to published calendars: the .ics file at an address is fetched,
// its events are kept as rows of スケジュール in the subscription's colour, and those rows follow
// the file as it changes. Nothing of them is ever sent anywhere or changed here.
//
// State, in the database beside the appointments:
// - 購読 (ID, アドレス, 色, ETag, 最終更新, 状態): each subscription, with the address fetched
//   (webcal:// written as https://), its colour "1" to "4", the ETag and Last-Modified of the
//   file as last read (sent back as If-None-Match / If-Modified-Since), and why its last
//   refresh failed (empty after one that did not).
// - 購読行 (行ID, 購読ID): each row of スケジュール that belongs to a subscription.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <vector>

#include "common/status.h"
#include "interop/background_run.h"
#include "interop/ical.h"
#include "store/calendar.h"
#include "store/database.h"

namespace interop::subscription {

// The largest file a subscription reads, and the longest one fetch may take.
constexpr qint64 kMaxFileBytes = qint64{32} << 20;
constexpr int kTimeoutMs = 30000;
// The most redirects one fetch follows.
constexpr int kMaxRedirects = 5;

struct Options {
    QString zoneId;  // empty: the system's zone
    QDate today = QDate::currentDate();
    int timeoutMs = kTimeoutMs;
    qint64 maxBytes = kMaxFileBytes;
    int cap = kImportCap;  // the most rows one subscription may make
    store::HolidayRules holidays = store::HolidayRules::Law;
};

// The address that is fetched for what the user typed: webcal:// and webcals:// become
// https://, https:// stays, http:// only to this machine. A refusal (Status::Kind::Usage, its
// reason in Japanese) for any other address or one that holds a password.
common::Result<QUrl> fetchAddress(const QString& typed);

struct Subscription {
    qint64 id = 0;
    QUrl url;
    QString color;
    QByteArray etag, lastModified;
    QString failure;  // why the last refresh failed; empty when it did not
    int rows = 0;     // rows of スケジュール it holds
};
// What the user reads when the subscriptions cannot be read from the database, or the database
// refuses to write what a subscription brought.
inline const QString kNotListed = QStringLiteral("購読しているカレンダーを読み出せませんでした。");
inline const QString kNotWritten = QStringLiteral("データベースに書き込めませんでした。");

// Every subscription, by address. Empty for a database that has none. Fails with kNotListed
// (Database) when the engine refuses.
common::Result<std::vector<Subscription>> list(store::Database& db);

// What one refresh of one subscription did.
struct Outcome {
    QUrl url;
    // A failure: the rows were left as they were, and why (Usage for an address or colour that
    // cannot be subscribed, Unavailable for a file the server did not give, Io for one that
    // cannot be read as a calendar, Database for a database that refused).
    common::Status status;
    bool notModified = false;  // the server answered 304
    int added = 0, removed = 0, kept = 0;
    QString note;  // after a success, the events of the file that could not be read; else empty
    bool ok() const { return status.isOk(); }
};

// The rows of every event of a subscribed file's text, each in `color`, read as an import reads
// a file: within its bounds of lines, components and nesting, with one budget of steps for the
// repetition rules of the whole file, and long remarks cut on each day (ical_reader.h). Events
// that cannot be read are named in `unreadable`; each occurrence's days stand one after another,
// and `starts`, when given, gets the index of each occurrence's first row. Fails (Io, in the
// words the user reads) when the text is no calendar, holds no event, holds no event that can be
// read, or more rows than options.cap.
common::Result<std::vector<store::AppointmentRow>> readRows(
    const QByteArray& bytes, const QString& color, QDate lastDay, const Options& options,
    QStringList& unreadable, std::vector<std::size_t>* starts = nullptr);

// Fetches the file at `typed` (see fetchAddress) and, when it can be read, records the
// subscription with `color` ("1" to "4") and its rows; an address already subscribed takes the
// new colour and is refreshed. On failure nothing is recorded and the status says why: kNotWritten
// (Database) when the database refuses (rolled back).
Outcome subscribe(store::Database& db, const QString& typed, const QString& color,
                  const Options& options = {});
// Removes the subscription at `typed` and every row it holds, in one transaction. False when
// there is no such subscription; kNotWritten (Database) when the engine refuses (rolled back).
common::Result<bool> unsubscribe(store::Database& db, const QString& typed);

// subscribe, on a connection of its own to the database file at `databasePath`, so that it can
// run beside a window; it waits its turn while another connection writes. Never raises: a
// database that cannot be opened or refuses is told in the status.
Outcome subscribeFile(const QString& databasePath, const QString& typed, const QString& color,
                      const Options& options = {});

// Refreshes one subscription: the file is fetched with its ETag and Last-Modified; an answer
// 304 changes nothing; a new file replaces the rows that it no longer holds and adds those it
// holds newly, the others staying as they are (with their IDs). A file that cannot be fetched
// or read leaves every row as it was and records why. A database that refuses is kNotWritten
// (Database), rolled back.
Outcome refresh(store::Database& db, const Subscription& s, const Options& options = {});

struct RunResult {
    std::vector<Outcome> outcomes;  // one per subscription, by address
    bool changed = false;           // rows of スケジュール were written: rebuild the page
    // Failures whose reason is not the one recorded for that subscription before this run.
    QStringList newFailures;
    bool ok() const;
    QString message;  // what the user reads, in Japanese; empty when there is no subscription
};
// Refreshes every subscription; one that fails does not stop the others. Never raises.
RunResult refreshAll(store::Database& db, const Options& options = {});

// One refresh of every subscription at a time, in a thread of its own with its own connection
// to the database file; the result comes back to the thread that started it.
class BackgroundRefresh : public QObject {
  public:
    using Done = std::function<void(const RunResult&)>;
    explicit BackgroundRefresh(QObject* parent = nullptr);
    // Waits for a run still going.
    ~BackgroundRefresh() override;
    // False, and nothing started, while a run is going.
    bool start(const QString& databasePath, Done done, const Options& options = {});
    bool running() const { return run_.running(); }
    void wait();

  private:
    BackgroundRun run_;
};

}  // namespace interop::subscription
