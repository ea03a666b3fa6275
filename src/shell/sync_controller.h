// When the synchronisation and the refresh of the subscriptions run, what each run says
// afterwards and what is tried again: the main window's runs, without any widget. The window
// builds the button and the panel, forwards the user's presses and shows what this asks for.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "interop/caldav_sync.h"
#include "interop/subscription.h"
#include "platform/platform.h"
#include "settings/session.h"

namespace interop::caldav {
class BackgroundSync;
}

namespace shell {

// A "メッセージ" box to show after a run: the warning icon for what failed.
struct Telling {
    QString text;
    bool warning = false;
};

// What a finished synchronisation says: a run the user started tells every result, one of the
// auto-refresh only what did not go through and conflicts; a stop the user asked for tells
// nothing. Not called for a run that waits for the deletion question.
std::optional<Telling> syncTelling(const interop::caldav::Result& r, bool userStarted);

// What a finished refresh of the subscriptions says; empty for nothing. A run the user started
// tells a failure, and its whole result when no account is registered (no synchronisation beside
// it speaks); the timer's runs tell only failures whose reason is new.
QString subscriptionTelling(const interop::subscription::RunResult& r, bool userStarted,
                            bool hasAccount);

// What the window does for the runs. Every member is set; each is called in the window's thread.
struct SyncFront {
    // Shows a "メッセージ" box (OK) and returns once it is closed.
    std::function<void(const Telling&)> tell;
    // Asks Yes or No; true for Yes.
    std::function<bool(const QString& question)> ask;
    // Asks for a password; nothing when cancelled.
    std::function<std::optional<QString>(const QString& prompt)> askPassword;
    // A run of the account is being prepared (the keyring or the user asked for the password):
    // 同期 takes no press meanwhile.
    std::function<void()> preparing;
    // The run started (true: the panel shows it) or none did (false: 同期 takes presses again).
    std::function<void(bool started)> launched;
    // How far the run going has come, and the text of its step.
    std::function<void(int done, int total)> counted;
    std::function<void(const QString& step)> progress;
    // The run ended, whatever its result: the panel goes, 同期 comes back.
    std::function<void()> ended;
    // Rows of スケジュール were written by a run: the page is rebuilt.
    std::function<void()> pageChanged;
};

class SyncController : public QObject {
  public:
    SyncController(Session& session, platform::Platform& p, SyncFront front,
                   QObject* parent = nullptr);
    // Waits for the runs still going; their results are not shown any more.
    ~SyncController() override;

    // 「同期」: the synchronisation with the registered account, and the subscriptions. Without
    // an account but with subscriptions, only they are refreshed. The two runs go one after the
    // other, so that neither finds the database file locked by the other's writes.
    void runByHand();
    // A refresh of the page has happened: with "[davauto]" a quiet synchronisation follows,
    // and the subscriptions are refreshed quietly.
    void pageRefreshed();
    // 「中止」: the synchronisation going ends within a second, keeping what the server
    // confirmed, and tells nothing. False when none goes.
    bool stop();
    // The window is closing: the synchronisation going is stopped, and nothing of it (its
    // result, the deletion question) is shown any more.
    void leave();
    bool syncing() const;

  private:
    // Starts one synchronisation in the background with the registered account, unless one
    // is going. `userStarted` runs tell every result and ask for a password that the keyring
    // does not give; the auto-refresh's runs ask nothing and tell only failures and conflicts.
    void startSync(bool userStarted);
    // Starts the run itself with `account`; `missing` says what to do with appointments whose
    // events the server no longer holds when their deletion needs asking.
    void launchSync(const interop::caldav::Account& account, bool userStarted,
                    interop::caldav::Missing missing);
    // A run that held back deletions asks 「サーバーに無い予定が…削除しますか？」 and runs
    // again with the answer: "Yes" deletes them here, "No" sends them to the server again.
    void syncDone(const interop::caldav::Result& r, bool userStarted);
    // Starts one refresh of the subscriptions in the background, unless there is none (or no
    // database) or one is going; while a synchronisation goes, it starts once that has ended.
    void refreshSubscriptions(bool userStarted);
    void subscriptionsDone(const interop::subscription::RunResult& r, bool userStarted);
    bool hasSubscriptions();

    Session& session_;
    platform::Platform& p_;
    SyncFront front_;
    bool left_ = false;
    interop::caldav::Account syncAccount_;  // of the run going or last run
    std::unique_ptr<interop::caldav::BackgroundSync> sync_;
    bool syncStarting_ = false;
    // A result box is open: the timer starts no run meanwhile, so a server that stays away
    // does not pile up one box per refresh while nobody is at the desk.
    bool showingSyncResult_ = false;
    // The password typed last where no keyring keeps it, for the timer's runs; held in memory
    // only, and forgotten when a run with it fails.
    QString typedPassword_;

    bool showingSubscriptionResult_ = false;
    bool subscriptionsAsked_ = false;      // the user asked for the run going or waiting
    bool subscriptionsWaiting_ = false;    // a run waits for the synchronisation to end
    bool syncAfterSubscriptions_ = false;  // 同期 was pressed while a refresh went
    // Last, so that it is destroyed first: it waits for a run still going.
    std::unique_ptr<interop::subscription::BackgroundRefresh> subscriptions_;
};

}  // namespace shell
