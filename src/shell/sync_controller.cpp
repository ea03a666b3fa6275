// The main window's synchronisation and subscription runs: when they start, what they say,
// and the second run that carries out the answer to the deletion question.
#include "shell/sync_controller.h"

#include <QTimer>
#include <QUrl>

#include "interop/background_sync.h"
#include "interop/color_calendars.h"
#include "platform/keyring.h"
#include "settings/settings.h"
#include "settings/sync_settings.h"

namespace {

// Where to register an account, for a 同期 pressed before there is one.
const QString kNoAccount =
    QStringLiteral("同期先が登録されていません。「各種設定」の「同期…」で登録してください。");
const QString kNoDatabaseToSync =
    QStringLiteral("データベースが開かれていないため、同期できません。");

}  // namespace

namespace shell {

std::optional<Telling> syncTelling(const interop::caldav::Result& r, bool userStarted) {
    // A stop the user asked for is no failure, and nothing is told.
    if (r.stopped) return std::nullopt;
    if (userStarted || !r.complete() || r.conflicts > 0) return Telling{r.message, !r.ok};
    return std::nullopt;
}

QString subscriptionTelling(const interop::subscription::RunResult& r, bool userStarted,
                            bool hasAccount) {
    QString text;
    if (userStarted && (!r.ok() || !hasAccount))
        text = r.message;
    else if (!userStarted && !r.newFailures.isEmpty())
        text = QStringLiteral("購読しているカレンダー:\n") + r.newFailures.join(QLatin1Char('\n'));
    return text;
}

SyncController::SyncController(Session& session, platform::Platform& p, SyncFront front,
                               QObject* parent)
    : QObject(parent),
      session_(session),
      p_(p),
      front_(std::move(front)),
      sync_(std::make_unique<interop::caldav::BackgroundSync>()) {}

SyncController::~SyncController() {
    // Waits for a synchronisation still going; its result is not shown any more.
    sync_.reset();
}

bool SyncController::syncing() const {
    return sync_->running();
}

bool SyncController::stop() {
    if (!sync_->running()) return false;
    sync_->stop();
    return true;
}

void SyncController::leave() {
    left_ = true;
    // A run going ends within a second instead of holding the program's end; what the server
    // confirmed is kept.
    sync_->stop();
}

void SyncController::pageRefreshed() {
    if (session_.settings.syncOnRefresh == QLatin1String("1")) startSync(false);
    refreshSubscriptions(false);
}

void SyncController::runByHand() {
    // Subscriptions need no account: without one, 同期 refreshes only them. The two runs go one
    // after the other, so that neither finds the database file locked by the other's writes.
    if (!hasSubscriptions() || !settings::fromSettings(session_.settings).url.isEmpty()) {
        if (subscriptions_ && subscriptions_->running())
            syncAfterSubscriptions_ = true;
        else
            startSync(true);
    }
    refreshSubscriptions(true);
}

bool SyncController::hasSubscriptions() {
    if (!session_.db) return false;
    const auto subscribed = interop::subscription::list(*session_.db);
    return subscribed && !subscribed->empty();
}

void SyncController::refreshSubscriptions(bool userStarted) {
    if (!userStarted && showingSubscriptionResult_) return;
    if (!hasSubscriptions()) return;
    if (!subscriptions_)
        subscriptions_ = std::make_unique<interop::subscription::BackgroundRefresh>();
    if (subscriptions_->running()) {
        // The run going tells its result as one the user started.
        subscriptionsAsked_ = subscriptionsAsked_ || userStarted;
        return;
    }
    if (sync_->running() || syncStarting_) {
        // After the synchronisation: it is asked again until that run has ended.
        subscriptionsAsked_ = subscriptionsAsked_ || userStarted;
        if (!subscriptionsWaiting_) {
            subscriptionsWaiting_ = true;
            QTimer::singleShot(100, this, [this] {
                subscriptionsWaiting_ = false;
                refreshSubscriptions(subscriptionsAsked_);
            });
        }
        return;
    }
    interop::subscription::Options options;
    options.holidays = settings::holidayRulesOf(session_.settings);
    options.today = p_.clock.today();
    subscriptionsAsked_ = userStarted;
    subscriptions_->start(
        session_.db->path(),
        [this](const interop::subscription::RunResult& r) {
            const bool asked = subscriptionsAsked_;
            subscriptionsAsked_ = false;
            subscriptionsDone(r, asked);
        },
        options);
}

void SyncController::subscriptionsDone(const interop::subscription::RunResult& r,
                                       bool userStarted) {
    if (syncAfterSubscriptions_) {
        syncAfterSubscriptions_ = false;
        startSync(true);
    }
    if (r.changed && session_.db) front_.pageChanged();
    const QString text = subscriptionTelling(
        r, userStarted, !settings::fromSettings(session_.settings).url.isEmpty());
    if (text.isEmpty()) return;
    showingSubscriptionResult_ = true;
    front_.tell({text, false});
    showingSubscriptionResult_ = false;
}

void SyncController::startSync(bool userStarted) {
    // Reading the keyring waits in an event loop of its own, in which the auto-refresh's wait
    // may end; the flag keeps such a refresh from starting a run beside this one.
    if (sync_->running() || syncStarting_) return;
    if (!userStarted && showingSyncResult_) return;
    const settings::SyncSettings s = settings::fromSettings(session_.settings);
    if (s.url.isEmpty()) {
        if (userStarted) front_.tell({kNoAccount, false});
        return;
    }
    if (!session_.db) {
        if (userStarted) front_.tell({kNoDatabaseToSync, true});
        return;
    }
    syncStarting_ = true;
    front_.preparing();
    std::optional<QString> password = platform::readPassword(settings::keyringKey(s)).optional();
    // Without the keyring a run the user starts asks each time; the timer's runs, which must
    // not ask, use the password typed last.
    if (!password && !userStarted && !typedPassword_.isEmpty()) password = typedPassword_;
    if (!password && userStarted) {
        password = front_.askPassword(QStringLiteral("%1 のパスワードを入力してください。")
                                          .arg(s.user.isEmpty() ? s.url : s.user));
        if (password) typedPassword_ = *password;
    }
    syncStarting_ = false;
    // The database may have been closed while the keyring or the user was answering.
    if (!password || !session_.db) {
        front_.launched(false);
        return;
    }
    launchSync({QUrl(s.url), s.user, *password, interop::caldav::colorBindings(s.colors)},
               userStarted, interop::caldav::Missing::Ask);
}

void SyncController::launchSync(const interop::caldav::Account& account, bool userStarted,
                                interop::caldav::Missing missing) {
    // Months that events from the server need are built by the holidays the user chose.
    interop::caldav::Options options;
    options.holidays = settings::holidayRulesOf(session_.settings);
    options.today = p_.clock.today();
    options.missing = missing;
    options.counted = [this](int done, int total) { front_.counted(done, total); };
    syncAccount_ = account;
    const bool started = sync_->start(
        session_.db->path(), account,
        [this, userStarted](const interop::caldav::Result& r) { syncDone(r, userStarted); },
        [this](const QString& progress) { front_.progress(progress); }, options);
    front_.launched(started);
}

void SyncController::syncDone(const interop::caldav::Result& r, bool userStarted) {
    front_.ended();
    // The window is closing: nothing is shown any more.
    if (left_) return;
    if (r.missing > 0) {
        // Nothing was written: the run waits for the user's word, also when the timer
        // started it, since every later run would stop at the same place.
        showingSyncResult_ = true;
        const bool deleteHere = front_.ask(interop::caldav::missingQuestion(r));
        showingSyncResult_ = false;
        if (session_.db && !sync_->running())
            launchSync(syncAccount_, userStarted,
                       deleteHere ? interop::caldav::Missing::Delete
                                  : interop::caldav::Missing::SendAgain);
        return;
    }
    syncAccount_ = {};
    if (r.localChanged && session_.db) front_.pageChanged();
    // A stop the user asked for is no failure: the password stays.
    if (r.stopped) return;
    if (!r.ok) typedPassword_.clear();
    if (const std::optional<Telling> told = syncTelling(r, userStarted)) {
        showingSyncResult_ = true;
        front_.tell(*told);
        showingSyncResult_ = false;
    }
}

}  // namespace shell
