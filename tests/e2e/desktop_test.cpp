// The real program on a real X server with a real window manager: Xvfb and openbox, started
// and stopped by the test. Its window carries the program's icon, and a second start, while
// the first copy's window is minimised, brings that window back to the front instead of
// showing a box of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <functional>

#include "store/database.h"

namespace {

// Runs an X tool on `display`; its standard output, empty when it failed or took too long.
QString x(const QString& display, const QString& program, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(10000) || p.exitCode() != 0) return QString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QThread::msleep(100);
    }
    return true;
}

void stop(QProcess& p) {
    if (p.state() == QProcess::NotRunning) return;
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

class DesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A display number no other X server uses.
        for (int n = 60; n < 100 && display.isEmpty(); ++n)
            if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
                !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                display = QStringLiteral(":%1").arg(n);
        ASSERT_FALSE(display.isEmpty());
        server.start(QStringLiteral("Xvfb"), {display, QStringLiteral("-screen"),
                                              QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                                              QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        ASSERT_TRUE(waitFor(
            [&] {
                return !x(display, "xdpyinfo", {}).isEmpty() ||
                       !x(display, "xprop", {"-root", "_NET_SUPPORTED"}).isEmpty();
            },
            20000));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        wm.setProcessEnvironment(env);
        wm.start(QStringLiteral("openbox"), {});
        ASSERT_TRUE(waitFor(
            [&] {
                return x(display, "xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"})
                    .contains("window id");
            },
            20000));

        const QString built = QStringLiteral(KROMO_PROGRAM_DIR);
        ASSERT_TRUE(QFile::copy(built + "/kromo", folder.filePath("kromo")));
        ASSERT_TRUE(QFile::copy(built + "/p.gif", folder.filePath("p.gif")));
        store::createEmptyDatabase(folder.filePath("data.mdb"), store::password());
        ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0700), 0);
    }
    void TearDown() override {
        stop(first);
        stop(wm);
        stop(server);
    }
    void start(QProcess& p) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(folder.filePath("kromo"), {});
        ASSERT_TRUE(p.waitForStarted(20000));
    }
    QStringList windowsNamed(const QString& name) {
        return x(display, "xdotool", {"search", "--name", name}).split('\n', Qt::SkipEmptyParts);
    }
    QString state(const QString& window) {
        return x(display, "xprop", {"-id", window, "_NET_WM_STATE"});
    }

    QString display;
    QProcess server, wm, first;
    QTemporaryDir folder, runtime;
};

TEST_F(DesktopTest, TheWindowHasTheIconAndASecondStartBringsItForward) {
    start(first);
    QString window;
    ASSERT_TRUE(waitFor(
        [&] {
            const QStringList found = windowsNamed(QStringLiteral("ころもん"));
            if (found.size() == 1) window = found[0];
            return !window.isEmpty();
        },
        60000));

    EXPECT_TRUE(x(display, "xprop", {"-id", window, "_NET_WM_ICON"}).contains("Icon (16 x 16)"));
    EXPECT_TRUE(x(display, "xprop", {"-id", window, "WM_CLASS"}).contains("\"kromo\""));

    // The window may be named before the window manager has taken it on, and a request made
    // then is lost: it is asked again until the window is hidden.
    ASSERT_TRUE(waitFor(
        [&] {
            if (state(window).contains("_NET_WM_STATE_HIDDEN")) return true;
            x(display, "xdotool", {"windowminimize", window});
            return false;
        },
        20000));

    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitFor([&] { return !state(window).contains("_NET_WM_STATE_HIDDEN"); }, 10000))
        << state(window).toStdString();
    EXPECT_TRUE(
        waitFor([&] { return x(display, "xdotool", {"getactivewindow"}) == window; }, 10000));
    // One window of the program, and no box saying it already runs.
    EXPECT_EQ(windowsNamed(QStringLiteral("ころもん")), QStringList{window});
    EXPECT_TRUE(windowsNamed(QStringLiteral("メッセージ")).isEmpty());
}

}  // namespace
