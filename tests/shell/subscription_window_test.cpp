// The main window with a subscribed calendar: 「同期」 reads it again even where no server is
// registered, the auto-refresh reads it at each refresh, the page follows the file, and a file
// that fails is told once, not at every refresh.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QPushButton>
#include <QTimer>

#include "ics_server.h"
#include "interop/dav_client.h"
#include "interop/subscription.h"
#include "radicale_server.h"
#include "settings/settings.h"
#include "settings/sync_settings.h"
#include "shell/main_window.h"
#include "support/fakes.h"
#include "support/testutil.h"

using testing_support::Env;

namespace {

QByteArray calendarWith(const char* summary) {
    return QByteArray(
               "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//team//EN\r\nBEGIN:VEVENT\r\n"
               "UID:t1@team\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:20240109T090000\r\n"
               "DTEND:20240109T100000\r\nSUMMARY:") +
           summary + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

class SubscriptionWindowTest : public ::testing::Test {
  protected:
    Env env;
    testing_support::IcsServer server;
    std::unique_ptr<MainWindow> form;

    void TearDown() override {
        form.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Subscribes the book to the file, then starts the window with the refresh interval `tim`
    // and no server registered.
    void start(const char* tim, const settings::SyncSettings& account = {}) {
        const QString path = env.makeDatabase();
        server.publish(QStringLiteral("team.ics"), calendarWith("チーム定例"));
        {
            auto db = store::Database::openWithoutJetConversion(path, store::password());
            interop::subscription::Options o;
            o.today = env.clock.date;
            ASSERT_TRUE(
                interop::subscription::subscribe(
                    *db, server.url(QStringLiteral("team.ics")).toString(), QStringLiteral("2"), o)
                    .ok());
        }
        ASSERT_TRUE(settings::startSession(env.m, env.platform));
        ASSERT_TRUE(settings::rewriteSettingsFile(
                        env.folder(), {{QStringLiteral("[tim]"),
                                        [tim](const QString&) { return QLatin1String(tim); }}})
                        .isOk());
        if (!account.url.isEmpty()) {
            ASSERT_TRUE(settings::writeSyncSettings(env.folder(), account).isOk());
        }
        env.m = Session();
        form = std::make_unique<MainWindow>(env.m, env.platform);
        form->load();
        form->show();
        QCoreApplication::processEvents();
    }
    QString page() const { return QString::fromUtf8(env.read(QStringLiteral("index.html"))); }
    template <typename Done>
    void runUntil(Done done, int limitMs = 20000) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < limitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    int requests() const { return static_cast<int>(server.log().size()); }
    // Ends the auto-refresh's wait now, as if the time the fake clock was moved to had come.
    void endRefreshWait() { ASSERT_TRUE(QMetaObject::invokeMethod(form->refreshTimer, "timeout")); }
};

TEST_F(SubscriptionWindowTest, TheSyncButtonReadsTheSubscriptionWithoutAServer) {
    start("0");
    ASSERT_TRUE(page().contains(QStringLiteral("チーム定例")));
    server.publish(QStringLiteral("team.ics"), calendarWith("全社朝礼"));
    testing_support::control<QPushButton>(form.get(), QStringLiteral("syncButton"))->click();
    runUntil([&] { return !env.dialogs.messages.isEmpty(); });
    ASSERT_EQ(env.dialogs.messages.size(), 1);
    // What was read, not where to register a server.
    EXPECT_TRUE(env.dialogs.messages[0].contains(QStringLiteral("購読しているカレンダー")))
        << env.dialogs.messages[0].toStdString();
    EXPECT_TRUE(page().contains(QStringLiteral("全社朝礼")));
    EXPECT_FALSE(page().contains(QStringLiteral("チーム定例")));
    EXPECT_TRUE(env.dialogs.passwordPrompts.isEmpty());
}

TEST_F(SubscriptionWindowTest, TheAutoRefreshReadsItAndTellsAFailureOnce) {
    env.clock.seconds = 36000;
    start("1");  // a refresh once more than 60 seconds have passed
    const int before = requests();
    server.publish(QStringLiteral("team.ics"), calendarWith("全社朝礼"));
    env.clock.seconds += 61;
    endRefreshWait();
    runUntil([&] { return page().contains(QStringLiteral("全社朝礼")); });
    EXPECT_TRUE(page().contains(QStringLiteral("全社朝礼")));
    EXPECT_EQ(requests(), before + 1);
    EXPECT_TRUE(env.dialogs.messages.isEmpty()) << env.dialogs.messages.join('|').toStdString();

    // The file fails at two refreshes: one box, the rows and the page as they were.
    server.publish(QStringLiteral("team.ics"), "<html>503</html>");
    for (int i = 0; i < 2; ++i) {
        env.clock.seconds += 61;
        endRefreshWait();
        runUntil([&] { return requests() == before + 2 + i; });
        runUntil([] { return false; }, 300);
        ASSERT_EQ(requests(), before + 2 + i);
    }
    ASSERT_EQ(env.dialogs.messages.size(), 1) << env.dialogs.messages.join('|').toStdString();
    EXPECT_TRUE(env.dialogs.messages[0].contains(QStringLiteral("更新できませんでした")));
    EXPECT_TRUE(page().contains(QStringLiteral("全社朝礼")));
}

// With a server registered, 同期 synchronises and reads the subscription as well; the
// synchronisation's result is the one told, and nothing of the subscription goes to the server.
TEST_F(SubscriptionWindowTest, WithAServerTheSyncButtonDoesBoth) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kromo-test-bus");
    testing_support::RadicaleServer radicale;
    const QUrl cal = radicale.makeCalendar();
    {
        interop::dav::Client phone(cal, radicale.user(), radicale.password(), 5000);
        ASSERT_TRUE(phone
                        .put(phone.resolve(QStringLiteral("p1.ics")),
                             "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\n"
                             "BEGIN:VEVENT\r\nUID:p1\r\nDTSTAMP:20240101T000000Z\r\n"
                             "DTSTART:20240110T090000\r\nDTEND:20240110T100000\r\n"
                             "SUMMARY:歯医者\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
                             {})
                        .ok());
    }
    start("0", {cal.toString(), radicale.user(), false});
    const int before = requests();
    server.publish(QStringLiteral("team.ics"), calendarWith("全社朝礼"));
    env.dialogs.passwords.push_back(radicale.password());
    testing_support::control<QPushButton>(form.get(), QStringLiteral("syncButton"))->click();
    runUntil([&] {
        return page().contains(QStringLiteral("歯医者")) &&
               page().contains(QStringLiteral("全社朝礼")) && !env.dialogs.messages.isEmpty();
    });
    ASSERT_EQ(env.dialogs.messages.size(), 1) << env.dialogs.messages.join('|').toStdString();
    EXPECT_TRUE(env.dialogs.messages[0].startsWith(QStringLiteral("同期しました")))
        << env.dialogs.messages[0].toStdString();
    EXPECT_TRUE(page().contains(QStringLiteral("歯医者")));
    EXPECT_TRUE(page().contains(QStringLiteral("全社朝礼")));
    EXPECT_EQ(requests(), before + 1);
    interop::dav::Client phone(cal, radicale.user(), radicale.password(), 5000);
    const interop::dav::Response listing = phone.propfind(cal, 1, {});
    // Only the phone's event is there.
    EXPECT_EQ(listing.body.count(".ics</"), 1) << listing.body.toStdString();
}

}  // namespace
