// The main window's 「同期」 over a real Radicale: a run goes in the background while the window
// keeps handling events, the button is disabled and says so meanwhile, the page is rebuilt with
// what came from the server, and with "[davauto]" the auto-refresh starts a run by itself.
#include <gtest/gtest.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include "common/twips.h"
#include "interop/dav_client.h"
#include "radicale_server.h"
#include "settings/sync_settings.h"
#include "shell/main_window.h"
#include "support/fakes.h"
#include "support/testutil.h"
#include "sync_support.h"

using testing_support::Env;

namespace {

// No session bus: no keyring answers, so the password is asked for.
const bool kNoKeyring = [] {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kromo-test-bus");
    return true;
}();

const QString kPassword = QStringLiteral("Pw-91be0c-ひみつ");

QByteArray calendarWith(const char* uid, const char* day, const char* summary) {
    return QByteArray(
               "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\nBEGIN:VEVENT\r\n"
               "UID:") +
           uid + "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:" + day + "T090000\r\nDTEND:" + day +
           "T100000\r\nSUMMARY:" + summary + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

class SyncButtonTest : public ::testing::Test {
  protected:
    Env env;
    testing_support::RadicaleServer server{QStringLiteral("alice"), kPassword};
    QUrl cal;
    std::array<QString, 5> colors;  // the colours' calendars start() registers
    std::unique_ptr<MainWindow> form;

    void SetUp() override {
        ASSERT_TRUE(kNoKeyring);
        cal = server.makeCalendar();
        env.makeDatabase();
    }
    void TearDown() override {
        form.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Registers the account (and the refresh interval `tim`), then starts the window.
    void start(bool automatic, const char* tim = "0") {
        ASSERT_TRUE(settings::startSession(env.m, env.platform));
        ASSERT_TRUE(settings::rewriteSettingsFile(
                        env.folder(), {{QStringLiteral("[tim]"),
                                        [tim](const QString&) { return QLatin1String(tim); }}})
                        .isOk());
        ASSERT_TRUE(settings::writeSyncSettings(env.folder(),
                                                {cal.toString(), server.user(), automatic, colors})
                        .isOk());
        env.m = Session();
        form = std::make_unique<MainWindow>(env.m, env.platform);
        form->load();
        form->show();
        QCoreApplication::processEvents();
    }
    QPushButton* button() const {
        return testing_support::control<QPushButton>(form.get(), QStringLiteral("syncButton"));
    }
    void putOnServer(const char* name, const char* uid, const char* day, const char* summary) {
        interop::dav::Client phone(cal, server.user(), server.password(), 5000);
        const auto r =
            phone.put(phone.resolve(QLatin1String(name)), calendarWith(uid, day, summary), {});
        ASSERT_TRUE(r.ok()) << r.status;
    }
    QString page() const { return QString::fromUtf8(env.read(QStringLiteral("index.html"))); }
    // Runs the event loop until `done` or 30 s; the number of timer ticks seen meanwhile.
    template <typename Done>
    int runUntil(Done done, int limitMs = 30000) {
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(5);
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < limitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return ticks;
    }
};

TEST_F(SyncButtonTest, StandsAfterTheOtherButtonsAndStaysThereWhenTheWindowGrows) {
    start(false);
    EXPECT_EQ(button()->text(), QStringLiteral("同期"));
    const QRect at = button()->geometry();
    EXPECT_EQ(at, QRect(common::px(7140), common::px(120), common::px(735), common::px(375)));
    form->resize(common::px(14000), common::px(9000));
    QCoreApplication::processEvents();
    EXPECT_EQ(button()->geometry(), at);
    for (const char* other : {"jumpButton", "settingsButton"})
        EXPECT_FALSE(testing_support::control<QWidget>(form.get(), QLatin1String(other))
                         ->geometry()
                         .intersects(at))
            << other;
}

TEST_F(SyncButtonTest, RunsInTheBackgroundAndRebuildsThePageWithWhatCameIn) {
    putOnServer("phone-1.ics", "phone-1", "20240109", "歯医者");
    start(false);
    ASSERT_FALSE(page().contains(QStringLiteral("歯医者")));
    env.dialogs.passwords.push_back(kPassword);

    button()->click();
    // No keyring: the password was asked for, and the run goes on after the click returned.
    EXPECT_EQ(env.dialogs.passwordPrompts.size(), 1);
    EXPECT_FALSE(button()->isEnabled());
    EXPECT_EQ(button()->text(), QStringLiteral("同期中…"));
    button()->click();  // refused while the run goes
    const int ticks = runUntil([&] { return button()->isEnabled(); });
    ASSERT_TRUE(button()->isEnabled());
    EXPECT_GT(ticks, 3) << "the window's events went on during the run";
    EXPECT_EQ(button()->text(), QStringLiteral("同期"));
    EXPECT_EQ(env.dialogs.passwordPrompts.size(), 1);

    ASSERT_EQ(env.dialogs.messages.size(), 1);
    EXPECT_TRUE(env.dialogs.messages[0].contains(QStringLiteral("1")))
        << env.dialogs.messages[0].toStdString();
    EXPECT_TRUE(page().contains(QStringLiteral("歯医者")));
    const std::vector<testing_support::Row> rows = testing_support::rows(*env.m.db);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].date, QStringLiteral("20240109"));
    // The typed password went nowhere but to the server.
    EXPECT_FALSE(env.read(QStringLiteral("param.ini")).contains(kPassword.toUtf8()));

    // Without a keyring, each run the user starts asks again.
    env.dialogs.passwords.push_back(kPassword);
    button()->click();
    EXPECT_EQ(env.dialogs.passwordPrompts.size(), 2);
    runUntil([&] { return button()->isEnabled(); });
    EXPECT_EQ(env.dialogs.messages.size(), 2);
}

// With a colour bound to another calendar, the run sends its appointments there and the others
// to the account's calendar.
TEST_F(SyncButtonTest, SendsEachColoursAppointmentsToItsCalendar) {
    const QUrl work = server.makeCalendar(QStringLiteral("work"));
    colors[2] = work.toString();
    start(false);
    testing_support::addAppointment(*env.m.db, {"20240110", "0900", "1000", "会議", " ", "1"});
    testing_support::addAppointment(*env.m.db, {"20240111", "0900", "1000", "歯医者", " ", "2"});
    env.dialogs.passwords.push_back(kPassword);
    button()->click();
    runUntil([&] { return button()->isEnabled(); });
    ASSERT_EQ(env.dialogs.messages.size(), 1);
    EXPECT_TRUE(env.dialogs.messages[0].contains(work.toString() + QStringLiteral("（色 2）")))
        << env.dialogs.messages[0].toStdString();
    testing_support::Phone home(server, cal), other(server, work);
    EXPECT_EQ(testing_support::summaries(home), QStringList{QStringLiteral("会議")});
    EXPECT_EQ(testing_support::summaries(other), QStringList{QStringLiteral("歯医者")});
}

TEST_F(SyncButtonTest, AWrongPasswordIsToldAndAskedForAgain) {
    start(false);
    env.dialogs.passwords.push_back(QStringLiteral("wrong"));
    button()->click();
    runUntil([&] { return button()->isEnabled(); });
    ASSERT_EQ(env.dialogs.messages.size(), 1);
    EXPECT_TRUE(env.dialogs.messages[0].contains(
        QStringLiteral("ユーザー名またはパスワードが正しくありません")))
        << env.dialogs.messages[0].toStdString();
    // A cancelled password box starts nothing.
    button()->click();
    EXPECT_EQ(env.dialogs.passwordPrompts.size(), 2);
    EXPECT_TRUE(button()->isEnabled());
    EXPECT_EQ(button()->text(), QStringLiteral("同期"));
}

TEST_F(SyncButtonTest, WithoutARegisteredAccountItSaysWhereToRegisterOne) {
    ASSERT_TRUE(settings::startSession(env.m, env.platform));
    form = std::make_unique<MainWindow>(env.m, env.platform);
    form->load();
    button()->click();
    ASSERT_EQ(env.dialogs.messages.size(), 1);
    EXPECT_TRUE(env.dialogs.messages[0].contains(QStringLiteral("同期…")))
        << env.dialogs.messages[0].toStdString();
    EXPECT_TRUE(env.dialogs.passwordPrompts.isEmpty());
}

TEST_F(SyncButtonTest, TheAutoRefreshStartsARunOnlyWhenAutomaticSyncIsOn) {
    for (const bool automatic : {true, false}) {
        SCOPED_TRACE(automatic ? "automatic" : "by hand only");
        TearDown();
        env.dialogs.messages.clear();
        env.clock.seconds = 36000;
        // "[tim]" "1": a refresh once more than 60 seconds have passed.
        start(automatic, "1");
        // A first run by hand, so that the typed password is known for the run.
        env.dialogs.passwords.push_back(kPassword);
        button()->click();
        runUntil([&] { return button()->isEnabled(); });
        ASSERT_EQ(env.dialogs.messages.size(), 1) << env.dialogs.messages.join('|').toStdString();

        const char* title = automatic ? "散髪" : "買い物";
        putOnServer(automatic ? "auto.ics" : "hand.ics", automatic ? "auto" : "hand", "20240110",
                    title);
        env.clock.seconds = 36000 + 61;
        // The refresh happens when the wait of refreshTimer ends (here at once, the clock being
        // a fake); with automatic synchronisation a run follows it, which brings the event in
        // and rebuilds the page once more.
        ASSERT_TRUE(QMetaObject::invokeMethod(form->refreshTimer, "timeout"));
        runUntil([&] { return env.m.refreshStamp == 36061; });
        ASSERT_EQ(env.m.refreshStamp, 36061);
        if (automatic)
            runUntil([&] { return page().contains(QString::fromUtf8(title)); });
        else
            runUntil([] { return false; }, 1500);
        EXPECT_TRUE(button()->isEnabled());
        EXPECT_EQ(page().contains(QString::fromUtf8(title)), automatic);
        // A run of the timer that succeeds shows no box, and asks for nothing.
        EXPECT_EQ(env.dialogs.messages.size(), 1) << env.dialogs.messages.join('|').toStdString();
        EXPECT_EQ(env.dialogs.passwordPrompts.size(), 1);
        env.dialogs.passwordPrompts.clear();
    }
}

TEST_F(SyncButtonTest, ManyDeletedOnTheServerAreAskedAboutAndTheAnswerIsCarriedOut) {
    start(false);
    for (int d = 1; d <= 12; ++d)
        testing_support::addAppointment(
            *env.m.db,
            {QStringLiteral("202401%1").arg(d, 2, 10, QLatin1Char('0')), QStringLiteral("0900"),
             QStringLiteral("1000"), QStringLiteral("予定%1").arg(d, 2, 10, QLatin1Char('0')),
             QStringLiteral(" "), QStringLiteral("1")});
    env.dialogs.passwords.push_back(kPassword);
    button()->click();
    runUntil([&] { return button()->isEnabled(); });
    testing_support::Phone phone(server, cal);
    ASSERT_EQ(phone.all().size(), 12u);
    const auto deleteElevenThere = [&] {
        for (const auto& [name, text] : phone.all())
            if (!text.contains("SUMMARY:予定12")) {
                EXPECT_TRUE(phone.remove(name));
            }
    };

    // "No": they stay here and go to the server again.
    deleteElevenThere();
    env.dialogs.answers.push_back(false);
    env.dialogs.passwords.push_back(kPassword);
    button()->click();
    runUntil([&] { return button()->isEnabled(); });
    ASSERT_EQ(env.dialogs.questions.size(), 1);
    EXPECT_TRUE(env.dialogs.questions[0].startsWith(
        QStringLiteral("サーバーに無い予定が 11 件あります。こちらでも削除しますか？")))
        << env.dialogs.questions[0].toStdString();
    EXPECT_TRUE(env.dialogs.questions[0].contains(QStringLiteral("予定01、予定02、予定03")))
        << env.dialogs.questions[0].toStdString();
    EXPECT_EQ(testing_support::rows(*env.m.db).size(), 12u);
    EXPECT_EQ(phone.all().size(), 12u);
    // The run after the answer asked for no password again.
    EXPECT_EQ(env.dialogs.passwordPrompts.size(), 2);

    // "Yes": they are deleted here, and the page shows it.
    deleteElevenThere();
    env.dialogs.answers.push_back(true);
    env.dialogs.passwords.push_back(kPassword);
    button()->click();
    runUntil([&] { return button()->isEnabled(); });
    EXPECT_EQ(env.dialogs.questions.size(), 2);
    ASSERT_EQ(testing_support::rows(*env.m.db).size(), 1u);
    EXPECT_EQ(testing_support::rows(*env.m.db)[0].title, QStringLiteral("予定12"));
    EXPECT_EQ(phone.all().size(), 1u);
    EXPECT_FALSE(page().contains(QStringLiteral("予定10")));
    EXPECT_TRUE(page().contains(QStringLiteral("予定12")));
}

}  // namespace
