// Two-way synchronisation of the schedule with one CalDAV calendar collection: appointments
// go up as events, events come down as rows, and what each side looked like at the last
// synchronisation is kept in tables of our own, so that each run moves only the changes and a
// change on both sides keeps both versions.
//
// State, in the database beside the appointments (no column of スケジュール changes):
// - 同期情報 (項目, 値): the collection the state belongs to ("collection"), the server's
//   sync-token ("token"), and "1" in "readonly" when the collection is shared with this user
//   for reading only (its events are then only brought in). Another collection address starts
//   afresh.
// - 同期予定 (href, uid, etag, ics): each event of the collection that corresponds to
//   appointments here, with its ETag and its text as last seen on the server.
// - 同期行 (行ID, href, 発生, and the six values of スケジュール): each row of スケジュール that
//   belongs to such an event, with what it held at the last synchronisation and, for a row of
//   a recurring event, the occurrence it stands for (its RECURRENCE-ID line; empty otherwise).
// - 同期変更 (行ID): rows of スケジュール written since a run last found them as 同期行 records
//   them, marked by triggers on スケジュール whoever writes; every row not linked stays marked.
//   A run compares and sends only marked rows, so its own cost does not grow with the schedule.
// - 同期情報 also keeps the collection's own identity ("identity"), where the server gives one.
// - 取込繰り返し and 取込繰り返し行 (open_series.h): the repeating events of imported files that
//   are not on the server yet. A run puts each up as one event with its rule, exceptions and
//   overrides and links its rows to it; until then those rows never go up on their own.
//
// - 同期移動 (元, 先): events being moved to another calendar of the same server because their
//   appointments' colour now goes there (元 the event's href in its old calendar, 先 in the
//   new one): recorded before the new calendar is written, cleared once the old one no longer
//   holds the event.
// With colours bound to calendars, each calendar but the account's own keeps its token,
// identity and read-only mark under "token", "identity" and "readonly" followed by a space and
// its path, and every calendar of such a run its read-only mark under "readonly PATH" as well.
//
// Every step that the server has confirmed is recorded at once, so a run that ends early (no
// network, a refused login, the program killed) leaves a state that the next run completes:
// nothing is lost and nothing is sent or brought in twice.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <functional>
#include <vector>

#include "interop/ical.h"
#include "store/calendar.h"
#include "store/database.h"

namespace interop::caldav {

// A colour whose appointments go elsewhere than the account's collection.
struct ColorBinding {
    QString color;  // "1" to "4"
    QUrl calendar;  // another calendar of the same server; empty: kept on this machine only
};

struct Account {
    QUrl collection;  // the calendar collection's address, ending in "/"
    QString user;
    QString password;
    // Every colour not named here goes to `collection`. With none, the book synchronises with
    // `collection` alone (unless it once had colours bound, whose events then come back to it).
    std::vector<ColorBinding> bindings = {};
};

// What a run does with the appointments here whose events the server no longer holds, when
// their number or the way the server answered calls for asking first (see Result::missing).
enum class Missing {
    Ask,        // ask: the run writes nothing and reports them in Result::missing
    Delete,     // delete them here
    SendAgain,  // keep them here and put them on the server again
};

struct Options {
    QString zoneId;  // empty: the system's zone
    int timeoutMs = 30000;
    // Told how far a run has come ("送信中 12/7300"); may be empty.
    std::function<void(const QString&)> progress;
    // The rules the missing months of 日付 are built by: the user's choice in param.ini.
    store::HolidayRules holidays = store::HolidayRules::Law;
    // Today, by the program's clock: while 日付 holds no day, events are expanded up to the
    // last day the start-up would prepare from it.
    QDate today = QDate::currentDate();
    // The most rows of スケジュール one run brings in; beyond it the run stops with what it
    // has, and the next run goes on from there.
    int rowCap = kImportCap;
    Missing missing = Missing::Ask;
    // Called after each step of moving an event to another calendar (1: the move recorded, 2:
    // the event written there, 3: its new place recorded, 4: the old one deleted): tests stop
    // a run there, as a kill would, by throwing from it (the one way synchronise raises). May
    // be empty.
    std::function<void(int step)> afterMoveStep = {};
    // Once true (set from any thread, or a signal handler), the run sends no more requests,
    // breaks off the one in flight and ends within a second, keeping what the server confirmed
    // (Result::stopped). May be null; must outlive the run.
    const std::atomic<bool>* stop = nullptr;
    // The whole run's bounds, beside each request's own `timeoutMs` and size caps: a server
    // that answers every request just in time, or pages a listing without end, stops there.
    // What the server confirmed by then stays recorded, and the next run goes on. Fifteen
    // minutes hold a first run of the most rows one run brings in against a slow server (a
    // listing, 1000 fetches of 200 events, the uploads); 512 MB of answers are twice what
    // those rows take as event texts. Tests make them small.
    int runTimeMs = 15 * 60 * 1000;
    qint64 runBytes = qint64{512} << 20;
    // Told how many of the run's downloads and uploads are done, of how many: first once the
    // listing has told what changed (0 of them), then at each event sent and each batch
    // brought in. The total may grow (what another client changed meanwhile) or shrink
    // (appointments found already on the server). May be empty.
    std::function<void(int done, int total)> counted = nullptr;
};

struct Result {
    bool ok = false;  // false: the run stopped early; `message` says why
    int sent = 0;     // new appointments put on the server
    int updated = 0;  // changed appointments written back
    int deletedRemote = 0;
    int received = 0;  // new or changed events brought in
    // Appointments removed here because the server removed their event, or because its new
    // version takes them away (cancelled, no longer an event, a series cut short).
    int deletedLocal = 0;
    int moved = 0;              // events moved to the calendar of their new colour
    int conflicts = 0;          // changed on both sides: both versions kept
    int unreadable = 0;         // events of the server that could not be read (skipped)
    int unsent = 0;             // appointments here that cannot be written as events (skipped)
    bool localChanged = false;  // rows of スケジュール were written: rebuild the page
    // Appointments the server refused (an answer other than 200, 201 or 204 to a PUT, other
    // than 200, 204 or 404 to a DELETE): not recorded as on the server, tried again next run.
    int failed = 0;
    QStringList failedTitles;  // the first few of them
    // With Missing::Ask: appointments linked to events the server no longer holds (or holds in
    // a version that takes them away), which the run would have deleted here but did not,
    // because there are more than ten of them and more than a quarter of those linked, or
    // because the server forgot our sync token or the collection is another one at the same
    // address. The run then wrote nothing at all (`ok` is false); the caller asks and runs
    // again with Missing::Delete or Missing::SendAgain.
    int missing = 0;
    QStringList missingTitles;  // the first few of them
    qint64 serverMs = 0;        // of the run's time, how long it waited for the server
    int requests = 0;           // requests sent to the server
    qint64 bytes = 0;           // bytes of the server's answers received
    bool overBudget = false;    // ended by Options::runTimeMs or runBytes (`ok` is false)
    QString message;            // what the user reads, in Japanese
    bool stopped = false;       // ended by Options::stop (`ok` is false)
    // Everything went through: no stop, no refusal, nothing left to ask.
    bool complete() const { return ok && failed == 0 && missing == 0; }
};

// The question for a run that reported Result::missing: "Yes" deletes them here, "No" sends
// them to the server again.
QString missingQuestion(const Result& r);

// Runs one synchronisation of `db` with the collection, and with the calendars of the colours
// bound to others, each in turn: a calendar that fails is named in the message and the others
// are still synchronised. Never raises: every failure is in the result, with what was done
// before it kept and recorded.
Result synchronise(store::Database& db, const Account& account, const Options& options = {});

// Tries the address and the login: an empty text when the collection's resourcetype says it
// is a calendar, otherwise what is wrong, in Japanese.
QString checkConnection(const Account& account, int timeoutMs = 15000);

}  // namespace interop::caldav
