// Work in the background: its result comes back to the starting thread after the work's thread
// has ended, one run goes at a time, a report may start the next run, and a run still going
// when its owner goes is waited for and not reported.
#include "interop/background_run.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <atomic>
#include <memory>
#include <vector>

namespace {

template <typename Done>
void runEventsUntil(Done done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST(BackgroundRunTest, ReportsInTheStartingThreadOneRunAtATime) {
    interop::BackgroundRun run;
    QSemaphore release;
    std::vector<int> reports;
    std::vector<bool> inStartingThread, runningInReport;
    const auto report = [&](int result) {
        reports.push_back(result);
        inStartingThread.push_back(QThread::currentThread() ==
                                   QCoreApplication::instance()->thread());
        runningInReport.push_back(run.running());
        // The report starts the next run itself.
        if (result == 1) {
            EXPECT_TRUE(run.start([] { return 2; }, [&](int r) { reports.push_back(r); }));
        }
    };
    ASSERT_TRUE(run.start(
        [&] {
            release.acquire();
            return 1;
        },
        report));
    EXPECT_TRUE(run.running());
    EXPECT_FALSE(run.start([] { return 9; }, report));
    release.release();
    runEventsUntil([&] { return reports.size() == 2; });
    EXPECT_EQ(reports, (std::vector<int>{1, 2}));
    EXPECT_EQ(inStartingThread, std::vector<bool>{true});
    EXPECT_EQ(runningInReport, std::vector<bool>{false});
    runEventsUntil([&] { return !run.running(); });
    EXPECT_FALSE(run.running());
}

TEST(BackgroundRunTest, ARunGoingWhenItsOwnerGoesIsWaitedForAndNotReported) {
    std::atomic<bool> finished{false};
    bool reported = false;
    {
        interop::BackgroundRun run;
        ASSERT_TRUE(run.start(
            [&] {
                QThread::msleep(200);
                finished = true;
                return 0;
            },
            [&](int) { reported = true; }));
    }
    EXPECT_TRUE(finished);
    QCoreApplication::processEvents();
    EXPECT_FALSE(reported);
}

}  // namespace
