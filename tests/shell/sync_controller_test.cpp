// The main window's runs without the window: what a finished synchronisation or refresh of the
// subscriptions says, and when a run starts, asks for a password or stays quiet.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>

#include "shell/sync_controller.h"
#include "support/fakes.h"
#include "support/testutil.h"

using testing_support::Env;

namespace {

// No session bus: no keyring answers, so the password is asked for.
const bool kNoKeyring = [] {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kromo-test-bus");
    return true;
}();

interop::caldav::Result syncResult(bool ok, int failed, int conflicts, bool stopped) {
    interop::caldav::Result r;
    r.ok = ok;
    r.failed = failed;
    r.conflicts = conflicts;
    r.stopped = stopped;
    r.message = QStringLiteral("結果の文");
    return r;
}

struct SyncTellingCase {
    const char* name;
    interop::caldav::Result result;
    bool userStarted;
    bool told;
    bool warning;
};

TEST(SyncTellingTest, AHandRunTellsEveryResultATimerRunOnlyWhatDidNotGoThrough) {
    const SyncTellingCase cases[] = {
        {"hand, all through", syncResult(true, 0, 0, false), true, true, false},
        {"hand, failed", syncResult(false, 0, 0, false), true, true, true},
        {"hand, stopped", syncResult(false, 0, 0, true), true, false, false},
        {"timer, all through", syncResult(true, 0, 0, false), false, false, false},
        {"timer, conflicts", syncResult(true, 0, 2, false), false, true, false},
        {"timer, refused by the server", syncResult(true, 1, 0, false), false, true, false},
        {"timer, failed", syncResult(false, 0, 0, false), false, true, true},
        {"timer, stopped", syncResult(false, 0, 0, true), false, false, false},
    };
    for (const SyncTellingCase& c : cases) {
        const std::optional<shell::Telling> told = shell::syncTelling(c.result, c.userStarted);
        ASSERT_EQ(told.has_value(), c.told) << c.name;
        if (!told) continue;
        EXPECT_EQ(told->text, QStringLiteral("結果の文")) << c.name;
        EXPECT_EQ(told->warning, c.warning) << c.name;
    }
}

interop::subscription::RunResult subscriptionResult(bool ok, QStringList newFailures) {
    interop::subscription::RunResult r;
    r.outcomes.push_back({});
    if (!ok)
        r.outcomes.back().status = common::Status::failure(common::Status::Kind::Unavailable,
                                                           QStringLiteral("見つかりません"));
    r.newFailures = newFailures;
    r.message = QStringLiteral("購読の結果");
    return r;
}

TEST(SubscriptionTellingTest, AHandRunSpeaksWhereNoSyncDoesATimerRunOnlyOfNewFailures) {
    const QStringList failure = {QStringLiteral("a.ics: 見つかりません"),
                                 QStringLiteral("b.ics: 読めません")};
    const struct {
        const char* name;
        interop::subscription::RunResult result;
        bool userStarted, hasAccount;
        QString expected;
    } cases[] = {
        {"hand, ok, beside a sync", subscriptionResult(true, {}), true, true, QString()},
        {"hand, ok, alone", subscriptionResult(true, {}), true, false,
         QStringLiteral("購読の結果")},
        {"hand, failed, beside a sync", subscriptionResult(false, failure), true, true,
         QStringLiteral("購読の結果")},
        {"timer, new failures", subscriptionResult(false, failure), false, true,
         QStringLiteral("購読しているカレンダー:\na.ics: 見つかりません\nb.ics: 読めません")},
        {"timer, a failure told before", subscriptionResult(false, {}), false, false, QString()},
        {"timer, ok, alone", subscriptionResult(true, {}), false, false, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::subscriptionTelling(c.result, c.userStarted, c.hasAccount), c.expected)
            << c.name;
}

// A controller with a front that records what it was asked to do.
class SyncControllerTest : public ::testing::Test {
  protected:
    Env env;
    QList<shell::Telling> told;
    int preparing = 0, started = 0, notStarted = 0, ended = 0;
    std::function<void()> whileTelling;  // runs while a box would be open
    std::unique_ptr<shell::SyncController> syncs;

    void SetUp() override {
        ASSERT_TRUE(kNoKeyring);
        shell::SyncFront front;
        front.tell = [this](const shell::Telling& t) {
            told << t;
            if (whileTelling) whileTelling();
        };
        front.ask = [this](const QString& q) { return env.dialogs.ask(nullptr, q); };
        front.askPassword = [this](const QString& prompt) {
            return env.dialogs.askPassword(nullptr, prompt);
        };
        front.preparing = [this] { ++preparing; };
        front.launched = [this](bool s) { ++(s ? started : notStarted); };
        front.counted = [](int, int) {};
        front.progress = [](const QString&) {};
        front.ended = [this] { ++ended; };
        front.pageChanged = [] {};
        syncs = std::make_unique<shell::SyncController>(env.m, env.platform, front);
    }
    void TearDown() override { syncs.reset(); }
    // An account at an address of this machine where nothing listens: every run fails at once.
    void registerUnreachableAccount(bool automatic) {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        env.m.settings.syncAddress = QStringLiteral("http://127.0.0.1:%1/alice/cal/").arg(port);
        env.m.settings.syncUser = QStringLiteral("alice");
        env.m.settings.syncOnRefresh = automatic ? QStringLiteral("1") : QStringLiteral("0");
    }
    void waitForEnd(int endedBefore) {
        QElapsedTimer t;
        t.start();
        while (ended == endedBefore && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_GT(ended, endedBefore);
    }
};

TEST_F(SyncControllerTest, WithoutAnAccountOrADatabaseOnlyAHandRunSpeaks) {
    env.m.settings.syncOnRefresh = QStringLiteral("1");
    // No account: the press says where to register one; the timer says nothing.
    syncs->pageRefreshed();
    EXPECT_TRUE(told.isEmpty());
    syncs->runByHand();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0].text, QStringLiteral("同期先が登録されていません。"
                                           "「各種設定」の「同期…」で登録してください。"));
    EXPECT_FALSE(told[0].warning);

    // An account but no database open: a warning for the press alone.
    registerUnreachableAccount(true);
    told.clear();
    syncs->pageRefreshed();
    EXPECT_TRUE(told.isEmpty());
    syncs->runByHand();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0].text, QStringLiteral("データベースが開かれていないため、同期できません。"));
    EXPECT_TRUE(told[0].warning);
    EXPECT_EQ(preparing, 0);
    EXPECT_TRUE(env.dialogs.passwordPrompts.isEmpty());
}

TEST_F(SyncControllerTest, APasswordCancelledStartsNothingAndTellsNothing) {
    env.openDatabase(env.makeDatabase());
    registerUnreachableAccount(false);
    syncs->runByHand();  // the fake's empty queue cancels the password box
    EXPECT_EQ(env.dialogs.passwordPrompts,
              QStringList{QStringLiteral("alice のパスワードを入力してください。")});
    EXPECT_EQ(preparing, 1);
    EXPECT_EQ(notStarted, 1);
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(told.isEmpty());
    EXPECT_FALSE(syncs->syncing());
}

TEST_F(SyncControllerTest, AFailedRunIsWarnedOfAndForgetsTheTypedPassword) {
    env.openDatabase(env.makeDatabase());
    registerUnreachableAccount(true);
    env.dialogs.passwords.push_back(QStringLiteral("pw"));
    // While the box of the failure is open the timer starts no run: not even the keyring is
    // asked.
    int preparingWhileTold = -1;
    whileTelling = [&] {
        const int before = preparing;
        syncs->pageRefreshed();
        preparingWhileTold = preparing - before;
    };
    syncs->runByHand();
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(syncs->syncing());
    waitForEnd(0);
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].warning);
    EXPECT_FALSE(told[0].text.isEmpty());
    EXPECT_EQ(preparingWhileTold, 0);

    // The timer's next run has no password left to use: it starts nothing, asks nothing and
    // tells nothing.
    whileTelling = nullptr;
    told.clear();
    syncs->pageRefreshed();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(notStarted, 1);
    EXPECT_EQ(env.dialogs.passwordPrompts.size(), 1);
    EXPECT_TRUE(told.isEmpty());
}

}  // namespace
