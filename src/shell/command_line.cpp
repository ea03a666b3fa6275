// The command table and the two iCalendar commands behind it.
#include "shell/command_line.h"

#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QMap>
#include <QUrl>
#include <atomic>
#include <functional>
#include <optional>
#include <variant>

#include <signal.h>
#include <unistd.h>

#include "common/date.h"
#include "interop/caldav_discovery.h"
#include "interop/caldav_sync.h"
#include "interop/color_calendars.h"
#include "interop/ical.h"
#include "interop/subscription.h"
#include "model/months.h"
#include "platform/instance_lock.h"
#include "platform/keyring.h"
#include "platform/program_folder.h"
#include "platform/textfile.h"
#include "settings/settings.h"
#include "settings/sync_settings.h"
#include "shell/pdf_command.h"
#include "shell/single_instance.h"
#include "store/dbcheck.h"
#include "store/open_database.h"

namespace shell {

namespace {

// One parsed command line: its positional arguments and its options with their values.
struct Invocation {
    QStringList positional;
    QMap<QString, QString> options;
    QString programFolder;
};

struct Output {
    QTextStream& out;
    QTextStream& err;
};

// The boxes of the checks shared with the window's start, as lines on standard error.
class StreamDialogs : public platform::Dialogs {
  public:
    explicit StreamDialogs(QTextStream& err) : err_(err) {}
    void message(QWidget*, const QString& text) override { err_ << text << Qt::endl; }
    bool ask(QWidget*, const QString&) override { return false; }
    std::optional<int> chooseColor(QWidget*, int) override { return std::nullopt; }
    std::optional<QString> openFile(QWidget*, const QString&, const QString&) override {
        return std::nullopt;
    }

  private:
    QTextStream& err_;
};

// A command put wrongly: the words shown above the usage, and exit code 2. Nothing was tried.
common::Status wrongUse(QString reason) {
    return common::Status::failure(common::Status::Kind::Usage, std::move(reason));
}

// A command's exit code, or the wrong use that kept it from running.
using Exit = common::Result<int>;

struct Command {
    QString name;              // "--export"
    QString synopsis;          // what follows the name in the usage
    QString description;       // one line for --help
    int positional;            // how many positional arguments it takes
    QStringList valueOptions;  // options that take one value each
    QStringList flagOptions;   // options that take no value
    bool needsDatabase;        // takes the lock and opens the database
    std::function<Exit(const Invocation&, store::Database*, Output&)> run;
};

// The day of option `name`, none when it is not given, or a wrong use when it is no date.
common::Result<std::optional<QDate>> dayOption(const Invocation& inv, const QString& name) {
    if (!inv.options.contains(name)) return std::optional<QDate>();
    const auto ymd = common::parseDateKey(inv.options.value(name));
    if (!ymd)
        return wrongUse(QStringLiteral("%1 には YYYYMMDD の日付を指定してください。").arg(name));
    return std::optional<QDate>(
        QDate(int(ymd->year()), unsigned(ymd->month()), unsigned(ymd->day())));
}

// The Settings the program would start with: param.ini's over the defaults of the folder.
settings::Settings storedSettings(const QString& folder) {
    settings::Settings s = settings::defaultSettings(folder);
    if (const auto ini =
            platform::readFile(folder + QStringLiteral("/param.ini"), settings::kMaxIniBytes))
        settings::readSettings(*ini, s);
    return s;
}

Exit exportCommand(const Invocation& inv, store::Database* db, Output& o) {
    const auto from = dayOption(inv, QStringLiteral("--from"));
    if (!from) return from.status();
    const auto to = dayOption(inv, QStringLiteral("--to"));
    if (!to) return to.status();
    interop::ExportOptions options;
    options.from = *from;
    options.to = *to;
    if (options.from && options.to && *options.from > *options.to)
        return wrongUse(QStringLiteral("--from の日付が --to の日付より後です。"));
    // A period's months are built as the window builds them, so that a series without an end
    // leaves the file with its occurrences of those days too.
    if (options.from && options.to) {
        const common::Status built =
            model::preparePeriod(*db, *options.from, *options.to,
                                 settings::holidayRulesOf(storedSettings(inv.programFolder)));
        if (!built.isOk()) {
            o.err << QStringLiteral("書き出せませんでした: ") << built.message() << Qt::endl;
            return kFailed;
        }
    }
    const common::Result<interop::ExportResult> r =
        interop::exportToFile(*db, inv.positional[0], options);
    if (!r) {
        o.err << r.status().message() << Qt::endl;
        return kFailed;
    }
    o.out << interop::exportMessage(*r) << Qt::endl;
    return kDone;
}

Exit importCommand(const Invocation& inv, store::Database* db, Output& o) {
    interop::ImportOptions options;
    options.holidays = settings::holidayRulesOf(storedSettings(inv.programFolder));
    const common::Result<interop::ImportResult> r =
        interop::importFile(*db, inv.positional[0], options);
    if (!r) {
        o.err << r.status().message() << Qt::endl;
        return kFailed;
    }
    o.out << interop::importMessage(*r) << Qt::endl;
    return kDone;
}

// Set by Ctrl-C (SIGINT) while a synchronisation runs. A signal handler reaches nothing but
// such a flag, so this one lives for the whole process; a lock-free atomic is safe to set there.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onInterrupt(int) {
    interrupted.store(true);
}

// While it lives, Ctrl-C stops the synchronisation instead of ending the program at once; a
// second Ctrl-C ends it as before (SA_RESETHAND).
class InterruptStopsSync {
  public:
    InterruptStopsSync() {
        interrupted.store(false);
        struct sigaction sa {};
        sa.sa_handler = onInterrupt;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        sigaction(SIGINT, &sa, &before_);
    }
    ~InterruptStopsSync() { sigaction(SIGINT, &before_, nullptr); }
    InterruptStopsSync(const InterruptStopsSync&) = delete;
    InterruptStopsSync& operator=(const InterruptStopsSync&) = delete;

  private:
    struct sigaction before_ {};
};

// How far the synchronisation has come, on one line of the terminal that is rewritten in place
// (「同期中… 120/7300」), and taken away before the result is printed. Only when standard
// error is a terminal: a script reading the output gets exactly what it got before.
class TerminalProgress {
  public:
    explicit TerminalProgress(QTextStream& err) : err_(err), on_(isatty(STDERR_FILENO) == 1) {}
    ~TerminalProgress() { clear(); }
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    void show(int done, int total) {
        if (!on_) return;
        const QByteArray line =
            QStringLiteral("\r同期中… %1/%2\x1b[K").arg(done).arg(total).toUtf8();
        if (line == shown_) return;
        err_.flush();
        put(line);
        shown_ = line;
    }
    void clear() {
        if (shown_.isEmpty()) return;
        put("\r\x1b[K");
        shown_.clear();
    }

  private:
    static void put(const QByteArray& bytes) {
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t n = ::write(STDERR_FILENO, bytes.constData() + at, bytes.size() - at);
            if (n <= 0) return;  // a terminal gone away takes no progress
            at += n;
        }
    }
    QTextStream& err_;
    const bool on_;
    QByteArray shown_;  // the line on the terminal now
};

// The param.ini a first start writes in `folder` (createSettingsFile's, then the keys every start
// appends), so that a folder never started gets the same file as one started first, and the
// account can be registered in it. Fails as settings::rewriteSettingsFile does.
common::Status writeFirstStartIni(const QString& folder) {
    if (common::Status made = settings::createSettingsFile(folder); !made.isOk()) return made;
    QStringList appended;
    for (const settings::Key& k : settings::kKeys)
        if (k.written == settings::Written::Appended)
            appended << QString() << settings::keyLine(k) << QLatin1String(k.defaultValue);
    return settings::rewriteSettingsFile(folder, {}, appended);
}

// One calendar a line, as --calendars lists them: its address, a tab, its name. A name the
// server gave with a tab, a line break or a backslash in it has them written as \t, \n, \r
// and \\, so that a script reading the list still gets one calendar a line.
QString calendarLine(const interop::caldav::FoundCalendar& c) {
    QString name;
    name.reserve(c.name.size());
    for (const QChar ch : c.name) {
        if (ch == QLatin1Char('\\'))
            name += QStringLiteral("\\\\");
        else if (ch == QLatin1Char('\t'))
            name += QStringLiteral("\\t");
        else if (ch == QLatin1Char('\n'))
            name += QStringLiteral("\\n");
        else if (ch == QLatin1Char('\r'))
            name += QStringLiteral("\\r");
        else
            name += ch;
    }
    return c.url.toString() + QLatin1Char('\t') + name + QLatin1Char('\n');
}

// The password of --sync: standard input's first line, or the keyring's for the account `s`.
std::optional<QString> syncPassword(const Invocation& inv, const settings::SyncSettings& s,
                                    Output& o) {
    if (inv.options.contains(QStringLiteral("--password-stdin"))) {
        QTextStream in(stdin);
        return in.readLine();
    }
    const common::Result<QString> stored = platform::readPassword(settings::keyringKey(s));
    if (!stored) {
        o.err << QStringLiteral("パスワードを読めません: ") << stored.status().message()
              << QStringLiteral("（--password-stdin で渡すこともできます）") << Qt::endl;
        return std::nullopt;
    }
    return *stored;
}

// The calendar an address given to --sync stands for: itself when the server calls it a
// calendar that takes events, else the only such calendar found from it (the server's root, a
// principal, a home). Several are listed with their addresses for the user to choose from, and
// nothing is sent to a collection that is no calendar. The exit status when there is none.
std::variant<QString, int> calendarOf(const settings::SyncSettings& s, const QString& password,
                                      Output& o) {
    using interop::caldav::AddressKind;
    const common::Result<AddressKind> kind =
        interop::caldav::addressKind(QUrl(s.url), s.user, password);
    // A server that cannot be asked now is the run's to report, as for a registered address:
    // nothing can be sent to it either.
    if (!kind || *kind == AddressKind::Calendar) return s.url;
    const common::Result<interop::caldav::Discovery> found =
        *kind == AddressKind::TaskList
            ? common::Result<interop::caldav::Discovery>(
                  interop::caldav::Discovery{{}, false, true})
            : interop::caldav::discoverCalendars(QUrl(s.url), s.user, password);
    if (!found) {
        o.err << QStringLiteral("同期先のカレンダーを確かめられませんでした: ")
              << found.status().message() << Qt::endl;
        return int(kFailed);
    }
    if (found->startIsCalendar) return s.url;
    if (found->startIsTaskList) {
        o.err << QStringLiteral("%1 は予定を入れられないカレンダー（タスクだけのもの）です。")
                     .arg(s.url)
              << Qt::endl;
        return int(kFailed);
    }
    if (found->calendars.empty()) {
        o.err << QStringLiteral("%1 から予定を入れられるカレンダーが見つかりませんでした。")
                     .arg(s.url)
              << Qt::endl;
        return int(kFailed);
    }
    if (found->calendars.size() == 1) {
        const interop::caldav::FoundCalendar& only = found->calendars.front();
        o.out << QStringLiteral("カレンダー「%1」（%2）と同期します。")
                     .arg(only.name, only.url.toString())
              << Qt::endl;
        return only.url.toString();
    }
    for (const interop::caldav::FoundCalendar& c : found->calendars) o.out << calendarLine(c);
    o.out.flush();
    o.err << QStringLiteral(
                 "%1 にはカレンダーが %2 個あります。同期するカレンダーのアドレスを "
                 "--url に指定してください。")
                 .arg(s.url)
                 .arg(found->calendars.size())
          << Qt::endl;
    return int(kWrongUse);
}

// Puts the account typed with --url and --user, if any, into `s`; or says why the typed address
// cannot be used.
common::Status takeTypedAccount(const Invocation& inv, settings::SyncSettings& s) {
    const QString url = QStringLiteral("--url"), user = QStringLiteral("--user");
    if (inv.options.contains(user)) s.user = inv.options.value(user);
    if (!inv.options.contains(url)) return common::Status::ok();
    const settings::CollectionAddress address =
        settings::splitCollectionAddress(inv.options.value(url));
    if (address.url.isEmpty())
        return wrongUse(
            QStringLiteral("--url には http または https のアドレスを指定してください。"));
    // The address goes into param.ini: a password never does, and a user name written
    // into it is the account's.
    if (address.password)
        return wrongUse(
            QStringLiteral("--url のアドレスにパスワードを含めないでください"
                           "（パスワードは --password-stdin で渡せます）。"));
    if (!address.user.isEmpty()) {
        if (inv.options.contains(user) && s.user != address.user)
            return wrongUse(QStringLiteral("--url のユーザー名「%1」と --user の「%2」が"
                                           "違います。")
                                .arg(address.user, s.user));
        s.user = address.user;
    }
    s.url = address.url;
    return common::Status::ok();
}

// Runs the synchronisation of `s` with the terminal's progress and Ctrl+C, and says how it went.
Exit runSync(const Invocation& inv, store::Database* db, const settings::SyncSettings& s,
             const QString& password, Output& o) {
    interop::caldav::Options options;
    options.holidays = settings::holidayRulesOf(storedSettings(inv.programFolder));
    // No one to ask here: deletions that need asking wait for a run that allows them.
    if (inv.options.contains(QStringLiteral("--allow-deletions")))
        options.missing = interop::caldav::Missing::Delete;
    TerminalProgress progress(o.err);
    options.counted = [&progress](int done, int total) { progress.show(done, total); };
    options.stop = &interrupted;
    interop::caldav::Result r;
    {
        const InterruptStopsSync ctrlC;
        r = interop::caldav::synchronise(
            *db, {QUrl(s.url), s.user, password, interop::caldav::colorBindings(s.colors)},
            options);
    }
    progress.clear();
    if (r.stopped) {
        o.err << r.message << Qt::endl;
        return kInterrupted;
    }
    (r.complete() ? o.out : o.err) << r.message << Qt::endl;
    if (r.missing > 0)
        o.err
            << QStringLiteral(
                   "こちらでも削除するときは --allow-deletions を付けてもう一度実行してください。")
            << Qt::endl;
    return r.complete() ? kDone : kFailed;
}

Exit syncCommand(const Invocation& inv, store::Database* db, Output& o) {
    const QString folder = inv.programFolder;
    settings::SyncSettings s = settings::readSyncSettings(
        platform::readFile(folder + QStringLiteral("/param.ini"), settings::kMaxIniBytes)
            .value_or(QByteArray()));
    const QString url = QStringLiteral("--url"), user = QStringLiteral("--user");
    const bool typed = inv.options.contains(url) || inv.options.contains(user);
    if (common::Status taken = takeTypedAccount(inv, s); !taken.isOk()) return taken;
    if (s.url.isEmpty()) {
        o.err << QStringLiteral(
                     "同期先のカレンダーのアドレスが設定されていません（--url で指定できます）。")
              << Qt::endl;
        return kFailed;
    }
    const std::optional<QString> given = syncPassword(inv, s, o);
    if (!given) return kFailed;
    const QString password = *given;
    if (inv.options.contains(url)) {
        // A typed address is registered only once it is known to be a calendar: the server's
        // root or a home stands for the calendar found from it, and an address that is none
        // leaves the registered account as it was.
        const std::variant<QString, int> calendar = calendarOf(s, password, o);
        if (const int* status = std::get_if<int>(&calendar)) return *status;
        s.url = std::get<QString>(calendar);
    }
    if (typed) {
        common::Status saved;
        if (!QFileInfo::exists(folder + QStringLiteral("/param.ini")))
            saved = writeFirstStartIni(folder);
        if (saved.isOk()) saved = settings::writeSyncSettings(folder, s);
        if (!saved.isOk()) {
            o.err << QStringLiteral("同期の設定を保存できませんでした。") << Qt::endl;
            return kFailed;
        }
    }
    return runSync(inv, db, s, password, o);
}

// The password of `--calendars`: standard input's first line, else the keyring's for this
// address and user, else the keyring's for the registered account when it is this user's on
// the same server (the usual case: listing the other calendars of the account in use).
std::optional<QString> calendarsPassword(const Invocation& inv, const settings::SyncSettings& s,
                                         Output& o) {
    if (inv.options.contains(QStringLiteral("--password-stdin"))) {
        QTextStream in(stdin);
        return in.readLine();
    }
    common::Result<QString> stored = platform::readPassword(settings::keyringKey(s));
    if (stored) return *stored;
    const settings::SyncSettings registered = settings::readSyncSettings(
        platform::readFile(inv.programFolder + QStringLiteral("/param.ini"), settings::kMaxIniBytes)
            .value_or(QByteArray()));
    const QUrl a(s.url), b(registered.url);
    if (!registered.url.isEmpty() && registered.user == s.user && a.scheme() == b.scheme() &&
        a.host() == b.host() && a.port() == b.port()) {
        stored = platform::readPassword(settings::keyringKey(registered));
        if (stored) return *stored;
    }
    o.err << QStringLiteral("パスワードを読めません: ") << stored.status().message()
          << QStringLiteral("（--password-stdin で渡すこともできます）") << Qt::endl;
    return std::nullopt;
}

Exit calendarsCommand(const Invocation& inv, store::Database*, Output& o) {
    for (const char* required : {"--url", "--user"})
        if (!inv.options.contains(QLatin1String(required)))
            return wrongUse(QStringLiteral("--calendars には %1 が要ります。").arg(required));
    const QString url = settings::collectionAddress(inv.options.value(QStringLiteral("--url")));
    if (url.isEmpty())
        return wrongUse(
            QStringLiteral("--url には http または https のアドレスを指定してください。"));
    const settings::SyncSettings s{url, inv.options.value(QStringLiteral("--user")), false};
    const std::optional<QString> password = calendarsPassword(inv, s, o);
    if (!password) return kFailed;
    const common::Result<interop::caldav::Discovery> d =
        interop::caldav::discoverCalendars(QUrl(s.url), s.user, *password);
    if (!d) {
        o.err << QStringLiteral("カレンダーを探せませんでした: ") << d.status().message()
              << Qt::endl;
        return kFailed;
    }
    if (d->calendars.empty()) {
        o.err << QStringLiteral("予定を入れられるカレンダーがサーバーにありません。") << Qt::endl;
        return kFailed;
    }
    for (const interop::caldav::FoundCalendar& c : d->calendars) o.out << calendarLine(c);
    o.out.flush();
    return kDone;
}

interop::subscription::Options subscriptionOptions(const Invocation& inv) {
    interop::subscription::Options options;
    options.holidays = settings::holidayRulesOf(storedSettings(inv.programFolder));
    return options;
}

Exit subscribeCommand(const Invocation& inv, store::Database* db, Output& o) {
    const QString color = inv.options.value(QStringLiteral("--color"));
    if (!inv.options.contains(QStringLiteral("--color")))
        return wrongUse(QStringLiteral("--color で色（1 から 4）を指定してください。"));
    if (color.size() != 1 || color < QLatin1String("1") || color > QLatin1String("4"))
        return wrongUse(QStringLiteral("--color には 1 から 4 を指定してください。"));
    const interop::subscription::Outcome r =
        interop::subscription::subscribe(*db, inv.positional[0], color, subscriptionOptions(inv));
    if (!r.ok()) {
        o.err << QStringLiteral("購読できませんでした: ") << r.status.message() << Qt::endl;
        return kFailed;
    }
    o.out << QStringLiteral("%1 を購読しました（予定 %2 件）。")
                 .arg(r.url.toDisplayString(), QString::number(r.added + r.kept))
          << r.note << Qt::endl;
    return kDone;
}

Exit unsubscribeCommand(const Invocation& inv, store::Database* db, Output& o) {
    const common::Result<bool> removed = interop::subscription::unsubscribe(*db, inv.positional[0]);
    if (!removed) {
        o.err << QStringLiteral("購読をやめられませんでした: ") << removed.status().message()
              << Qt::endl;
        return kFailed;
    }
    if (!*removed) {
        o.err << QStringLiteral("%1 は購読していません。").arg(inv.positional[0]) << Qt::endl;
        return kFailed;
    }
    o.out << QStringLiteral("%1 の購読をやめました。").arg(inv.positional[0]) << Qt::endl;
    return kDone;
}

// --sync: the calendar server's synchronisation, then every subscription. A book with
// subscriptions and no server refreshes only them.
Exit syncRun(const Invocation& inv, store::Database* db, Output& o) {
    const bool noAccount = !inv.options.contains(QStringLiteral("--url")) &&
                           settings::readSyncSettings(
                               platform::readFile(inv.programFolder + QStringLiteral("/param.ini"),
                                                  settings::kMaxIniBytes)
                                   .value_or(QByteArray()))
                               .url.isEmpty();
    // Subscriptions that cannot be read are none: the server's synchronisation still runs.
    const std::vector<interop::subscription::Subscription> subscribed =
        interop::subscription::list(*db).value_or({});
    int synced = kDone;
    if (!noAccount || subscribed.empty()) {
        const Exit run = syncCommand(inv, db, o);
        if (!run) return run;
        synced = *run;
    }
    if (subscribed.empty() || synced == kInterrupted) return synced;
    const interop::subscription::RunResult r =
        interop::subscription::refreshAll(*db, subscriptionOptions(inv));
    (r.ok() ? o.out : o.err) << r.message << Qt::endl;
    return synced != kDone ? synced : r.ok() ? kDone : kFailed;
}

Exit pdfRun(const Invocation& inv, store::Database* db, Output& o) {
    const auto date = dayOption(inv, QStringLiteral("--date"));
    if (!date) return date.status();
    const QString view = inv.options.value(QStringLiteral("--view"), QStringLiteral("period"));
    if (view != QLatin1String("period") && view != QLatin1String("month"))
        return wrongUse(QStringLiteral("--view には period か month を指定してください。"));
    return pdfCommand(inv.programFolder, *db, inv.positional[0], *date, QDate::currentDate(), o.out,
                      o.err, view == QLatin1String("month") ? PdfView::Month : PdfView::Period);
}

Exit helpCommand(const Invocation&, store::Database*, Output& o) {
    o.out << usage();
    return kDone;
}

// Every command of the program, in the order --help lists them. A new command is one row.
const std::vector<Command>& commands() {
    static const std::vector<Command> table = {
        {QStringLiteral("--export"),
         QStringLiteral("FILE [--from YYYYMMDD] [--to YYYYMMDD]"),
         QStringLiteral(
             "予定を iCalendar ファイル FILE に書き出します（日付の範囲を指定できます）"),
         1,
         {QStringLiteral("--from"), QStringLiteral("--to")},
         {},
         true,
         exportCommand},
        {QStringLiteral("--import"),
         QStringLiteral("FILE"),
         QStringLiteral("iCalendar ファイル FILE の予定を読み込みます"),
         1,
         {},
         {},
         true,
         importCommand},
        {QStringLiteral("--sync"),
         QStringLiteral("[--url URL] [--user NAME] [--password-stdin] [--allow-deletions]"),
         QStringLiteral("CalDAV のカレンダーと同期します（--url と --user は設定として登録し、"
                        "--password-stdin はパスワードを標準入力から読みます。サーバーに無い予定を"
                        "一度に多く削除するときは --allow-deletions が要ります）"),
         0,
         {QStringLiteral("--url"), QStringLiteral("--user")},
         {QStringLiteral("--password-stdin"), QStringLiteral("--allow-deletions")},
         true,
         syncRun},
        {QStringLiteral("--calendars"),
         QStringLiteral("--url URL --user NAME [--password-stdin]"),
         QStringLiteral("CalDAV サーバーのアドレス URL（ルートなど、どれでも）からユーザー NAME の"
                        "予定のカレンダーを探し、一行に一つ「アドレス、タブ、名前」を表示します"),
         0,
         {QStringLiteral("--url"), QStringLiteral("--user")},
         {QStringLiteral("--password-stdin")},
         false,
         calendarsCommand},
        {QStringLiteral("--subscribe"),
         QStringLiteral("URL --color N"),
         QStringLiteral("webcal:// または https:// のアドレスの iCalendar ファイルを色 N（1 から "
                        "4）で購読します（予定は同期のたびに更新され、ここでは変更できません）"),
         1,
         {QStringLiteral("--color")},
         {},
         true,
         subscribeCommand},
        {QStringLiteral("--unsubscribe"),
         QStringLiteral("URL"),
         QStringLiteral("URL の購読をやめ、その予定を消します"),
         1,
         {},
         {},
         true,
         unsubscribeCommand},
        {QStringLiteral("--pdf"),
         QStringLiteral("FILE [--date YYYYMMDD] [--view period|month]"),
         QStringLiteral("表示期間の予定の表を PDF ファイル FILE に書き出します（--date の日から、"
                        "指定がなければ今日から。--view month ではその日の月の月表示）"),
         1,
         {QStringLiteral("--date"), QStringLiteral("--view")},
         {},
         true,
         pdfRun},
        {QStringLiteral("--help"),
         QString(),
         QStringLiteral("この説明を表示します"),
         0,
         {},
         {},
         false,
         helpCommand},
    };
    return table;
}

common::Result<Invocation> parse(const Command& c, const QStringList& args) {
    Invocation inv;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a.startsWith(QLatin1String("--"))) {
            if (c.flagOptions.contains(a)) {
                if (inv.options.contains(a))
                    return wrongUse(QStringLiteral("%1 が二度あります。").arg(a));
                inv.options.insert(a, QString());
                continue;
            }
            if (!c.valueOptions.contains(a))
                return wrongUse(QStringLiteral("%1 に %2 は指定できません。").arg(c.name, a));
            if (i + 1 >= args.size())
                return wrongUse(QStringLiteral("%1 の値がありません。").arg(a));
            if (inv.options.contains(a))
                return wrongUse(QStringLiteral("%1 が二度あります。").arg(a));
            inv.options.insert(a, args[++i]);
        } else {
            inv.positional << a;
        }
    }
    if (inv.positional.size() != c.positional)
        return wrongUse(
            c.positional == 0 ? QStringLiteral("%1 に引数は要りません。").arg(c.name)
            : c.synopsis.startsWith(QLatin1String("URL"))
                ? QStringLiteral("%1 にはアドレスを一つ指定してください。").arg(c.name)
                : QStringLiteral("%1 にはファイルを一つ指定してください。").arg(c.name));
    return inv;
}

// The database path the program would open: param.ini's, else the folder's data.mdb.
QString databasePath(const QString& folder) {
    return storedSettings(folder).databasePath;
}

}  // namespace

bool needsWebEngine(const QStringList& args) {
    return !args.isEmpty() && args.front() == QLatin1String("--pdf");
}

bool isCommand(const QStringList& args) {
    return !args.isEmpty() && args.front().startsWith(QLatin1String("--"));
}

QString usage() {
    QString text = QStringLiteral("使い方:\n  kromo\n      予定表のウィンドウを開きます\n");
    for (const Command& c : commands()) {
        text += QStringLiteral("  kromo ") + c.name;
        if (!c.synopsis.isEmpty()) text += QLatin1Char(' ') + c.synopsis;
        text += QStringLiteral("\n      ") + c.description + QLatin1Char('\n');
    }
    return text;
}

int runCommand(const QStringList& args, const QString& programFolder, QTextStream& out,
               QTextStream& err) {
    Output o{out, err};
    const Command* command = nullptr;
    for (const Command& c : commands())
        if (!args.isEmpty() && args.front() == c.name) command = &c;
    const Exit outcome = [&]() -> Exit {
        if (!command)
            return wrongUse(QStringLiteral("%1 というコマンドはありません。").arg(args.value(0)));
        common::Result<Invocation> parsed = parse(*command, args);
        if (!parsed) return parsed.status();
        Invocation inv = *parsed;
        inv.programFolder = programFolder;
        if (!command->needsDatabase) return command->run(inv, nullptr, o);
        // The same folders a window start refuses, before anything there is read or written.
        for (const std::optional<QString>& refusal :
             {folderRefusal(programFolder), helperFolderRefusal(platform::helperFolder(
                                                QCoreApplication::applicationDirPath()))}) {
            if (refusal) {
                err << *refusal << Qt::endl;
                return kFailed;
            }
        }
        // The running program owns the database and the folder's files; a command waits its turn.
        const platform::InstanceLock lock(programFolder);
        StreamDialogs toErr(err);
        if (!startAllowed(lock, toErr)) return kFailed;
        const QString path = databasePath(programFolder);
        // The program folder's record of the file last closed cleanly, as at a window start: any
        // other file is first opened by kromo-dbcheck, so one that crashes the engine is refused.
        store::keepCheckRecordIn(programFolder);
        const store::Opened opened =
            store::openDatabase(path, [&](const QString& text) { err << text << Qt::endl; });
        if (!opened) {
            err << opened.status().message() << QStringLiteral("（") << path << QStringLiteral("）")
                << Qt::endl;
            return kFailed;
        }
        return command->run(inv, opened.db.get(), o);
    }();
    if (outcome) return *outcome;
    assert(outcome.status().kind() == common::Status::Kind::Usage);
    err << outcome.status().message() << QLatin1Char('\n') << usage();
    err.flush();
    return kWrongUse;
}

}  // namespace shell
