// Reminders against a real bus: the test starts its own dbus-daemon on a private socket, a
// notification service of its own on it, and moves the fake clock on.
#include "reminders/reminders.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QProcess>
#include <QTest>

#include "common/date.h"
#include "notification_service.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

constexpr int kWaitMs = 10000;

using testing_support::addAppointment;
using testing_support::Env;
using testing_support::Notification;
using testing_support::NotificationService;

TEST(LeadMinutesTest, ChoicesAndAnythingElseAsNone) {
    const struct {
        const char* choice;
        int minutes;
    } cases[] = {{"0", 0},  {"1", 5}, {"2", 10}, {"3", 15}, {"4", 30},
                 {"5", 60}, {"", 0},  {"6", 0},  {"-1", 0}, {"15", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(reminders::leadMinutes(QString::fromLatin1(c.choice)), c.minutes) << c.choice;
    EXPECT_EQ(reminders::choiceCaptions().size(), 6);
}

// A session bus of the test's own, on a socket in a temporary folder; stopped at the end.
class Bus {
  public:
    Bus() {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address"),
                       QStringLiteral("--address=unix:path=") + dir_.filePath("bus")});
        if (!daemon_.waitForStarted(10000)) return;
        for (int i = 0; i < 100 && !daemon_.canReadLine(); ++i) daemon_.waitForReadyRead(100);
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~Bus() {
        for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
        daemon_.terminate();
        if (!daemon_.waitForFinished(5000)) daemon_.kill();
    }
    bool running() const { return !address_.isEmpty(); }
    QDBusConnection connect(const QString& name) {
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

  private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

class RemindersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(bus.running());
        ASSERT_TRUE(service.registerOn(bus.connect(QStringLiteral("service"))));
        env.openDatabase(env.makeDatabase());
        env.clock.date = QDate(2024, 1, 7);
        env.clock.seconds = 10 * 3600;  // 10:00
    }
    std::unique_ptr<reminders::Reminders> start(int lead) {
        lead_ = lead;
        return std::make_unique<reminders::Reminders>(
            env.m, env.platform, bus.connect(QStringLiteral("client")), [this] { return lead_; },
            [this](std::chrono::year_month_day date) { shown << common::dateKey(date); },
            QStringLiteral("kromo"), 10);
    }
    // Moves the clock to hh:mm and waits until the reminders have checked it and what they
    // sent has arrived.
    void at(int hh, int mm) {
        const int before = env.clock.reads;
        env.clock.seconds = hh * 3600 + mm * 60;
        // The checks run in this thread: one that reads the clock now began after the move.
        ASSERT_TRUE(QTest::qWaitFor([&] { return env.clock.reads > before; }, kWaitMs));
        settle();
    }
    // The bus keeps the order of one connection's calls, and the service answers them in turn:
    // once a call sent after the reminders' own is answered, their Notify calls are recorded,
    // and the replies with the notifications' numbers have reached the reminders before it.
    void settle() {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"),
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetCapabilities"));
        QDBusPendingCallWatcher watcher(QDBusConnection(QStringLiteral("client")).asyncCall(call));
        bool answered = false;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, [&] { answered = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, kWaitMs));
        ASSERT_FALSE(watcher.isError()) << watcher.error().message().toStdString();
    }
    QStringList summaries() const {
        QStringList out;
        for (const Notification& n : service.received) out << n.summary;
        return out;
    }

    Bus bus;
    NotificationService service;
    Env env;
    int lead_ = 0;
    QStringList shown;
};

TEST_F(RemindersTest, AnnouncesEachAppointmentOnceItsLeadAhead) {
    addAppointment(*env.m.db, {"20240107", "1015", "1100", "歯医者 <田中>", " ", "1"});
    addAppointment(*env.m.db, {"20240107", "1030", "1130", "Design review", " ", "2"});
    addAppointment(*env.m.db, {"20240107", "0930", "1000", "もう始まった", " ", "1"});
    addAppointment(*env.m.db, {"20240108", "1010", "1100", "明日", " ", "1"});
    const auto r = start(15);

    at(10, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.received.size() == 1; }, 5000));
    const Notification& n = service.received[0];
    EXPECT_EQ(n.appName, QStringLiteral("ころもん"));
    EXPECT_EQ(n.summary, QStringLiteral("歯医者 <田中>"));
    EXPECT_EQ(n.body, QStringLiteral("10:15～11:00"));
    EXPECT_EQ(n.icon, QStringLiteral("kromo"));
    EXPECT_TRUE(n.actions.contains(QStringLiteral("default")));

    at(10, 14);
    EXPECT_EQ(summaries(), QStringList{QStringLiteral("歯医者 <田中>")});
    at(10, 15);
    at(10, 16);
    EXPECT_EQ(summaries(),
              (QStringList{QStringLiteral("歯医者 <田中>"), QStringLiteral("Design review")}));
}

TEST_F(RemindersTest, ChangesAfterPlanningGetTheRightReminderOrNone) {
    const qint64 moved = addAppointment(*env.m.db, {"20240107", "1030", "1100", "移動", " ", "1"});
    const qint64 gone = addAppointment(*env.m.db, {"20240107", "1040", "1100", "中止", " ", "1"});
    const auto r = start(10);
    at(10, 0);
    // Moved to 11:00, deleted, and one registered for 10:25, all before their times come.
    env.m.db->execute(QStringLiteral("UPDATE スケジュール SET 開始時間 = '1100' WHERE ID = ? ;"),
                      {moved});
    env.m.db->execute(QStringLiteral("DELETE FROM スケジュール WHERE ID = ? ;"), {gone});
    addAppointment(*env.m.db, {"20240107", "1025", "1100", "追加", " ", "1"});
    at(10, 20);
    at(10, 30);
    at(10, 45);
    EXPECT_EQ(summaries(), QStringList{QStringLiteral("追加")});
    at(10, 50);
    EXPECT_EQ(summaries(), (QStringList{QStringLiteral("追加"), QStringLiteral("移動")}));
}

TEST_F(RemindersTest, ClickingBringsTheDayAndNoneMeansNothing) {
    addAppointment(*env.m.db, {"20240107", "1005", "1100", "朝会", " ", "1"});
    auto r = start(0);
    at(10, 1);
    EXPECT_TRUE(service.received.empty());

    lead_ = 5;  // chosen in the settings while the program runs
    at(10, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.received.size() == 1; }, 5000));
    settle();  // the reply with the notification's number
    service.invoke(service.received[0].id + 7, QStringLiteral("default"));  // not ours
    service.invoke(service.received[0].id, QStringLiteral("default"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }, 5000));
    EXPECT_EQ(shown, QStringList{QStringLiteral("20240107")});
}

TEST(RemindersNoServiceTest, KeepsWorkingWithoutAServiceOrABus) {
    Env env;
    env.openDatabase(env.makeDatabase());
    addAppointment(*env.m.db, {"20240107", "1005", "1100", "朝会", " ", "1"});
    env.clock.seconds = 10 * 3600;
    Bus bus;
    ASSERT_TRUE(bus.running());
    reminders::Reminders onBus(
        env.m, env.platform, bus.connect(QStringLiteral("lonely")), [] { return 15; }, {},
        QStringLiteral("kromo"), 10);
    reminders::Reminders noBus(
        env.m, env.platform,
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"),
                                      QStringLiteral("none")),
        [] { return 15; }, {}, QStringLiteral("kromo"), 10);
    // Each has checked several times, on the bus and without one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return env.clock.reads >= 6; }, kWaitMs));
    // The bus answers a connection's calls in turn: once it has answered this one, the
    // refusals of the Notify calls sent before it are in, and then handled here.
    const QDBusMessage id =
        QDBusConnection(QStringLiteral("lonely"))
            .call(QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    ASSERT_EQ(id.type(), QDBusMessage::ReplyMessage) << id.errorMessage().toStdString();
    QCoreApplication::processEvents();
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
    EXPECT_TRUE(env.dialogs.messages.isEmpty());
}

}  // namespace
