// How the desktop meets the program: its icon and desktop entry, and a second start that
// brings the running copy forward through the user's private socket.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>

#include "shell/identity.h"
#include "shell/main_window.h"
#include "shell/single_instance.h"
#include "support/fakes.h"

namespace {

TEST(DesktopIdentityTest, WindowsCarryTheProgramsIconAndEntry) {
    shell::installProgramIdentity();
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("kromo"));
    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    for (int size : {16, 48, 256})
        EXPECT_TRUE(sizes.contains(QSize(size, size)) || !QIcon::fromTheme("kromo").isNull())
            << size;
    // A window made afterwards shows it without being told.
    QWidget window;
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_EQ(window.windowIcon().cacheKey(), icon.cacheKey());
}

// Runs `ask` on a thread of its own while this thread serves the listener; its answer.
bool askWhileServing(const std::function<bool()>& ask) {
    std::atomic<bool> done = false;
    bool answer = false;
    std::thread t([&] {
        answer = ask();
        done = true;
    });
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 10000);
    t.join();
    return finished && answer;
}

TEST(DesktopIdentityTest, ASecondStartBringsTheRunningCopyForward) {
    QTemporaryDir runtime, folder, other;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    const QString address = shell::activationAddress(folder.path());
    EXPECT_TRUE(address.startsWith(runtime.path() + QLatin1Char('/'))) << address.toStdString();
    EXPECT_NE(address, shell::activationAddress(other.path()));

    // Nobody runs: nothing answers, and the start goes on as the first.
    EXPECT_FALSE(shell::showRunningCopy(folder.path(), 500));

    int shown = 0;
    {
        shell::ActivationListener listener(folder.path(), [&shown] { ++shown; });
        ASSERT_TRUE(listener.listening());
        // Only the user may connect.
        EXPECT_EQ(QFileInfo(address).permissions() &
                      (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                  QFile::Permissions());
        EXPECT_TRUE(askWhileServing([&] { return shell::showRunningCopy(folder.path()); }));
        EXPECT_EQ(shown, 1);
        EXPECT_TRUE(askWhileServing([&] { return shell::showRunningCopy(folder.path()); }));
        EXPECT_EQ(shown, 2);
        // The copy of another folder is another schedule.
        EXPECT_FALSE(askWhileServing([&] { return shell::showRunningCopy(other.path(), 500); }));
        EXPECT_EQ(shown, 2);
    }
    // Gone with its copy; what a copy that crashed left at the address is taken over by the
    // next.
    EXPECT_FALSE(shell::showRunningCopy(folder.path(), 500));
    {
        QFile left(address);
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    }
    shell::ActivationListener next(folder.path(), [&shown] { ++shown; });
    EXPECT_TRUE(next.listening());
    qunsetenv("XDG_RUNTIME_DIR");
}

// A start given a file hands it to the running copy, whatever its name holds, after bringing
// the window forward; the copy offers it only once the second start has its answer.
TEST(DesktopIdentityTest, AFileOpenedFromTheDesktopReachesTheRunningCopy) {
    QTemporaryDir runtime, folder;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    EXPECT_FALSE(shell::openInRunningCopy(folder.path(), QStringLiteral("/tmp/a.ics"), 500));
    int shown = 0;
    QStringList opened;
    shell::ActivationListener listener(
        folder.path(), [&shown] { ++shown; }, [&opened](const QString& file) { opened << file; });
    ASSERT_TRUE(listener.listening());
    const QString odd = QStringLiteral("/tmp/予定 表\nopen /etc/passwd%41.ics");
    for (const QString& file : {QStringLiteral("/tmp/a.ics"), odd}) {
        EXPECT_TRUE(askWhileServing([&] { return shell::openInRunningCopy(folder.path(), file); }));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 2; }, 5000));
    EXPECT_EQ(opened, (QStringList{QStringLiteral("/tmp/a.ics"), odd}));
    EXPECT_EQ(shown, 2);
    // A plain second start opens nothing.
    EXPECT_TRUE(askWhileServing([&] { return shell::showRunningCopy(folder.path()); }));
    QTest::qWait(50);
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(shown, 3);
    qunsetenv("XDG_RUNTIME_DIR");
}

TEST(DesktopIdentityTest, TheFileAStartIsGivenToOpen) {
    const QString here = QDir::currentPath();
    const struct {
        QStringList arguments;
        std::optional<QString> file;
    } cases[] = {
        {{}, std::nullopt},
        {{QStringLiteral("/home/u/a.ics")}, QStringLiteral("/home/u/a.ics")},
        {{QStringLiteral("file:///home/u/%E4%BA%88%E5%AE%9A.ics")},
         QStringLiteral("/home/u/予定.ics")},
        {{QStringLiteral("a.ics")}, here + QStringLiteral("/a.ics")},
        {{QStringLiteral("/a.ics"), QStringLiteral("/b.ics")}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shell::fileToOpen(c.arguments), c.file) << c.arguments.join(u' ').toStdString();
}

TEST(DesktopIdentityTest, TheRunningSyncCaptionFitsItsButton) {
    shell::installFontSubstitution();
    testing_support::Env env;
    MainWindow form(env.m, env.platform);
    QPushButton* sync = form.syncButton;
    const QString running = QStringLiteral("同期中…");
    // At the button's own size the caption is wider than the button: it would be cut.
    ASSERT_GT(QFontMetrics(sync->font()).horizontalAdvance(running), sync->width() - 8);
    const QFont fitted = shell::fontFitting(sync->font(), running, sync->width());
    EXPECT_LE(QFontMetrics(fitted).horizontalAdvance(running), sync->width() - 8);
    EXPECT_GE(fitted.pointSizeF(), 6.0);
    // A caption that fits keeps the size.
    EXPECT_EQ(shell::fontFitting(sync->font(), QStringLiteral("同期"), sync->width()).pointSizeF(),
              sync->font().pointSizeF());
}

}  // namespace
