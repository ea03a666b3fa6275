// The main window while a synchronisation goes, with the real web view, against a server that
// holds its answer 30 s: how far the run has come and 「中止」 show over the view without
// moving a control, 「中止」 ends the run within a second keeping what the server confirmed,
// and closing the window during a held request ends it within a second.
//
// With KROMO_SCREENSHOTS set to a folder, the window during the run is saved there as
// sync-progress.png.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "platform/web_view.h"
#include "settings/sync_settings.h"
#include "shell/main_window.h"
#include "support/fakes.h"
#include "support/testutil.h"
#include "support/webview_helpers.h"
#include "sync_support.h"

using testing_support::control;
using testing_support::Env;

namespace {

// No session bus: no keyring answers, so the password is asked for.
const bool kNoKeyring = [] {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kromo-test-bus");
    return true;
}();

constexpr int kAppointments = 30;

qint64 linkedRows(store::Database& db) {
    return std::get<qint64>(
        db.openRecordset(QStringLiteral("SELECT COUNT(*) FROM 同期行 ;"))[0].field(0));
}

class SyncProgressTest : public ::testing::TestWithParam<QString> {
  protected:
    testing_support::ZoneScope tz{GetParam()};
    Env env;
    testing_support::ScriptedServer server;
    QUrl cal;
    std::unique_ptr<MainWindow> form;

    void SetUp() override {
        ASSERT_TRUE(kNoKeyring);
        shell::installFontSubstitution();
        cal = server.makeCalendar();
        env.clock.date = QDate(2024, 3, 1);
        env.makeDatabase();
        ASSERT_TRUE(QFile::copy(QStringLiteral(KROMO_PROGRAM_DIR "/p.gif"),
                                env.file(QStringLiteral("p.gif"))));
        ASSERT_TRUE(settings::startSession(env.m, env.platform));
        for (int i = 1; i <= kAppointments; ++i)
            testing_support::addAppointment(
                *env.m.db, {QDate(2024, 3, 1).addDays(i).toString(QStringLiteral("yyyyMMdd")),
                            QStringLiteral("0900"), QStringLiteral("1000"),
                            QStringLiteral("予定%1").arg(i, 2, 10, QLatin1Char('0')),
                            QStringLiteral(" "), QStringLiteral("1")});
        ASSERT_TRUE(
            settings::writeSyncSettings(env.folder(), {cal.toString(), server.user(), false})
                .isOk());
        env.m = Session();
        env.platform.makeWebView = [](QWidget* parent, const QString& folder) {
            return std::unique_ptr<platform::WebView>(new platform::QtWebView(parent, folder));
        };
        form = std::make_unique<MainWindow>(env.m, env.platform);
        form->load();
        ASSERT_NE(env.m.db, nullptr);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void TearDown() override {
        form.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QPushButton* syncButton() const { return control<QPushButton>(form.get(), "syncButton"); }
    QWidget* panel() const { return control<QWidget>(form.get(), "syncPanel"); }
    QLabel* status() const { return control<QLabel>(form.get(), "syncStatus"); }
    QPushButton* stopButton() const { return control<QPushButton>(form.get(), "stopSyncButton"); }
    void startRun() {
        env.dialogs.passwords.push_back(server.password());
        QTest::mouseClick(syncButton(), Qt::LeftButton);
    }
    // Runs the event loop until `done` or `limitMs`.
    template <typename Done>
    bool runUntil(Done done, int limitMs = 30000) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < limitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }
    // Until the server holds the request the run waits on. The run counted each answer before
    // it sent that request, so what it told the window is here once the events are handled.
    void untilTheRunStalls() {
        ASSERT_TRUE(runUntil([&] { return server.held() > 0; }));
        QCoreApplication::processEvents();
    }
    // Every control but the web view and the month view that takes its place, with where it
    // stands.
    std::map<QString, QRect> controls() const {
        std::map<QString, QRect> out;
        for (QWidget* w : form->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (!w->objectName().isEmpty() && w->objectName() != QLatin1String("pageView") &&
                w->objectName() != QLatin1String("monthView") && w != panel())
                out[w->objectName()] = w->geometry();
        return out;
    }
};

TEST_P(SyncProgressTest, ShowsHowFarTheRunHasComeAndStopEndsItWithinASecond) {
    const std::map<QString, QRect> before = controls();
    EXPECT_FALSE(panel()->isVisible());
    server.set(QStringLiteral("hold PUT 10"));
    startRun();
    EXPECT_TRUE(panel()->isVisible());
    EXPECT_TRUE(stopButton()->isVisible());
    EXPECT_EQ(stopButton()->text(), QStringLiteral("中止"));
    EXPECT_TRUE(status()->text().startsWith(QStringLiteral("同期中…")))
        << status()->text().toStdString();
    const QRegularExpression counted(QStringLiteral("^同期中… (\\d+)/%1$").arg(kAppointments));
    ASSERT_TRUE(runUntil([&] { return counted.match(status()->text()).hasMatch(); }))
        << status()->text().toStdString();
    // Ten were confirmed before the server held the eleventh, and the count stays there.
    const QString tenDone = QStringLiteral("同期中… 10/%1").arg(kAppointments);
    ASSERT_TRUE(runUntil([&] { return status()->text() == tenDone; }))
        << status()->text().toStdString();
    untilTheRunStalls();
    EXPECT_EQ(status()->text(), tenDone);

    // Over the web view, in front of it, clear of every other control, none of which moved.
    const QRect at = panel()->geometry();
    EXPECT_TRUE(form->pageView->geometry().contains(at));
    EXPECT_EQ(form->childAt(stopButton()->mapTo(form.get(), stopButton()->rect().center())),
              stopButton());
    EXPECT_EQ(form->childAt(status()->mapTo(form.get(), status()->rect().center())), status());
    EXPECT_EQ(controls(), before);
    for (const auto& [name, rect] : before) EXPECT_FALSE(rect.intersects(at)) << name.toStdString();
    const QByteArray folder = qgetenv("KROMO_SCREENSHOTS");
    if (!folder.isEmpty()) {
        const QString path = QDir(QString::fromLocal8Bit(folder)).filePath("sync-progress.png");
        EXPECT_TRUE(form->grab().save(path, "PNG")) << path.toStdString();
    }

    QElapsedTimer t;
    t.start();
    QTest::mouseClick(stopButton(), Qt::LeftButton);
    ASSERT_TRUE(
        runUntil([&] { return syncButton()->isEnabled(); }, testing_support::kHeldRequestLimitMs));
    const qint64 stoppedMs = t.elapsed();
    EXPECT_LT(stoppedMs, testing_support::kHeldRequestLimitMs);
    RecordProperty("stopMs", static_cast<int>(stoppedMs));
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_EQ(syncButton()->text(), QStringLiteral("同期"));
    // The user asked for the stop: no box tells of it.
    EXPECT_TRUE(env.dialogs.messages.isEmpty()) << env.dialogs.messages.join('|').toStdString();
    EXPECT_EQ(linkedRows(*env.m.db), 10);

    // The next run does the rest; the upload held when it stopped is not made twice.
    server.set(QStringLiteral("hold off"));
    startRun();
    ASSERT_TRUE(runUntil([&] { return syncButton()->isEnabled(); }));
    ASSERT_EQ(env.dialogs.messages.size(), 1);
    EXPECT_TRUE(env.dialogs.messages[0].startsWith(QStringLiteral("同期しました")))
        << env.dialogs.messages[0].toStdString();
    EXPECT_FALSE(panel()->isVisible());
    testing_support::Phone phone(server, cal);
    EXPECT_EQ(phone.all().size(), std::size_t(kAppointments));
    EXPECT_EQ(testing_support::rows(*env.m.db).size(), std::size_t(kAppointments));
    EXPECT_EQ(linkedRows(*env.m.db), kAppointments);
}

TEST_P(SyncProgressTest, ClosingTheWindowDuringAHeldRequestEndsWithinASecond) {
    server.set(QStringLiteral("hold REPORT 0"));
    startRun();
    ASSERT_TRUE(panel()->isVisible());
    untilTheRunStalls();
    ASSERT_FALSE(syncButton()->isEnabled()) << "the run is still going";
    QElapsedTimer t;
    t.start();
    form->close();
    form.reset();
    const qint64 endedMs = t.elapsed();
    EXPECT_LT(endedMs, testing_support::kHeldRequestLimitMs);
    RecordProperty("closeMs", static_cast<int>(endedMs));
    EXPECT_TRUE(env.dialogs.messages.isEmpty()) << env.dialogs.messages.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Zones, SyncProgressTest,
                         ::testing::Values(QStringLiteral("Asia/Tokyo"), QStringLiteral("UTC")),
                         testing_support::zoneCaseName);

}  // namespace
