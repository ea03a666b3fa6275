// A synchronisation in the background: the thread that started it keeps handling its events
// while the run talks to the server, a second run is refused while one goes, and the result
// comes back to the starting thread.
#include "interop/background_sync.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include "radicale_server.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

TEST(BackgroundSyncTest, RunsBesideTheWindowOneAtATime) {
    testing_support::RadicaleServer server;
    const QUrl cal = server.makeCalendar();
    testing_support::Env env;
    const QString path = env.makeDatabase();
    env.openDatabase(path);
    testing_support::addPlainCalendar(*env.m.db, QStringLiteral("20240101"),
                                      QStringLiteral("20241231"));
    for (int d = 1; d <= 60; ++d)
        testing_support::addAppointment(
            *env.m.db, {QDate(2024, 1, 1).addDays(d).toString(QStringLiteral("yyyyMMdd")), "0900",
                        "1000", "予定", " ", "1"});

    interop::caldav::BackgroundSync sync;
    std::optional<interop::caldav::Result> result;
    Qt::HANDLE doneIn = nullptr;
    const interop::caldav::Account account{cal, server.user(), server.password()};
    ASSERT_TRUE(sync.start(path, account, [&](const interop::caldav::Result& r) {
        result = r;
        doneIn = QThread::currentThreadId();
    }));
    EXPECT_FALSE(sync.start(path, account, [](const interop::caldav::Result&) {}));

    // The starting thread's events keep coming while the run goes on.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    QElapsedTimer t;
    t.start();
    while (!result && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->ok) << result->message.toStdString();
    EXPECT_EQ(result->sent, 60);
    EXPECT_GT(ticks, 5);
    EXPECT_EQ(doneIn, QThread::currentThreadId());
    EXPECT_FALSE(sync.running());
    // The window's own connection sees what the run recorded.
    EXPECT_EQ(env.m.db->openRecordset(QStringLiteral("SELECT count(*) FROM 同期行 ;")).firstText(),
              QStringLiteral("60"));
}

}  // namespace
