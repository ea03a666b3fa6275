// The main window's 検索 and 印刷: their places, the search window choosing an appointment,
// and printing the page shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "common/twips.h"
#include "editor/appointment_window.h"
#include "search_window/search_window.h"
#include "shell/main_window.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using common::px;
using common::twips;
using testing_support::addAppointment;
using testing_support::addPlainCalendar;
using testing_support::Env;

QWidget* topLevel(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name) && w->isVisible()) return w;
    return nullptr;
}

std::vector<AppointmentWindow*> editors() {
    std::vector<AppointmentWindow*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<AppointmentWindow*>(w); f && f->isVisible()) found.push_back(f);
    return found;
}

class FindPrintTest : public ::testing::Test {
  protected:
    void SetUp() override {
        env.openDatabase(env.makeDatabase());
        addPlainCalendar(*env.m.db, QStringLiteral("20230101"), QStringLiteral("20241231"));
        QFile::copy(QStringLiteral(KROMO_PROGRAM_DIR "/p.gif"), env.file(QStringLiteral("p.gif")));
        env.m.settings = settings::defaultSettings(env.folder());
        env.m.viewDate = {2024, 1, 7};
        form = std::make_unique<MainWindow>(env.m, env.platform);
        form->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<AppointmentWindow*>(w)) w->close();
        form.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    Env env;
    std::unique_ptr<MainWindow> form;
};

TEST_F(FindPrintTest, ButtonsStandBetweenJumpAndSettingsAndStayThere) {
    const struct {
        QPushButton* button;
        const char* caption;
        int left;
    } rows[] = {{form->searchButton, "検索", 5640}, {form->printButton, "印刷", 6390}};
    for (int width : {9735, 15000}) {
        form->resize(px(width), form->height());
        QCoreApplication::processEvents();
        for (const auto& r : rows) {
            EXPECT_EQ(r.button->text(), QString::fromUtf8(r.caption));
            EXPECT_EQ(QRect(twips(r.button->x()), twips(r.button->y()), twips(r.button->width()),
                            twips(r.button->height())),
                      QRect(r.left, 120, 735, 375))
                << r.caption << " at width " << width;
        }
        // 各種設定 still follows the right edge, and stays clear of them.
        EXPECT_EQ(twips(form->settingsButton->x()), width - 1335);
        EXPECT_GT(form->settingsButton->x(), form->printButton->geometry().right());
    }
}

TEST_F(FindPrintTest, ChoosingAFoundRowShowsItsDayAndOpensTheEditor) {
    const qint64 id = addAppointment(*env.m.db, {"20230515", "1000", "1100", "歯医者", " ", "1"});
    QTest::keyClick(form.get(), Qt::Key_F, Qt::ControlModifier);
    auto* window = dynamic_cast<search::SearchWindow*>(topLevel("SearchWindow"));
    ASSERT_NE(window, nullptr);
    // Ctrl+F again raises the same window.
    QTest::keyClick(form.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(topLevel("SearchWindow"), window);

    window->searchEdit->setText(QStringLiteral(" 歯医者 "));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->resultList->count() == 1; }, 10000));
    window->resultList->setFocus();
    QTest::keyClick(window->resultList, Qt::Key_Return);

    EXPECT_EQ(env.m.viewDate, (ViewDate{2023, 5, 15}));
    ASSERT_FALSE(env.fakeWebView()->navigations.isEmpty());
    EXPECT_TRUE(env.read(QStringLiteral("index.html")).contains("index.html?DATE=20230515"));
    ASSERT_EQ(editors().size(), 1u);
    EXPECT_EQ(editors()[0]->windowTitle(), QStringLiteral("詳細内容確認"));
    EXPECT_EQ(
        testing_support::control<QLineEdit>(editors()[0], QStringLiteral("titleEdit"))->text(),
        QStringLiteral("歯医者"));
    EXPECT_FALSE(form->isEnabled());

    // A second choice while the editor is open opens no second editor.
    QTest::keyClick(window->resultList, Qt::Key_Return);
    EXPECT_EQ(editors().size(), 1u);

    // What the editor changed is searched again once it closes.
    env.m.db->execute(QStringLiteral("DELETE FROM スケジュール WHERE ID = ? ;"), {id});
    editors()[0]->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->resultList->count() == 0; }, 10000));
}

TEST_F(FindPrintTest, ClosingTheMainWindowClosesTheSearchWindow) {
    QTest::mouseClick(form->searchButton, Qt::LeftButton);
    ASSERT_NE(topLevel("SearchWindow"), nullptr);
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(topLevel("SearchWindow"), nullptr);
}

TEST_F(FindPrintTest, PrintWritesThePageShownAndCancelWritesNothing) {
    addAppointment(*env.m.db, {"20240109", "1000", "1100", "印刷する予定", " ", "1"});
    addAppointment(*env.m.db, {"20240301", "1000", "1100", "別の週", " ", "1"});
    const QString pdf = env.file(QStringLiteral("out.pdf"));

    env.dialogs.printFiles = {std::nullopt};
    QTest::keyClick(form.get(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(env.dialogs.printDialogs, 1);
    // A job, had one begun, would hold the busy cursor until it ended.
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::overrideCursor() == nullptr; }, 60000));
    EXPECT_FALSE(QFile::exists(pdf));

    env.dialogs.printFiles = {pdf};
    QTest::mouseClick(form->printButton, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(pdf); }, 60000));
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    // A title wraps inside its cell on paper.
    const QString out = QString::fromUtf8(text.readAllStandardOutput()).remove(QLatin1Char('\n'));
    EXPECT_TRUE(out.contains(QStringLiteral("印刷する予定")));
    EXPECT_FALSE(out.contains(QStringLiteral("別の週")));
    EXPECT_EQ(env.dialogs.printDialogs, 2);
    EXPECT_TRUE(env.dialogs.messages.isEmpty());

    // A PDF file of the database's own name is refused; the schedule stays as it was.
    const QString database = env.m.db->path();
    const QByteArray before = testing_support::readAll(database);
    env.dialogs.printFiles = {database};
    // The finished job is let go from the event loop once its cursor is gone.
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::overrideCursor() == nullptr; }, 60000));
    QCoreApplication::sendPostedEvents();
    QTest::mouseClick(form->printButton, Qt::LeftButton);
    // The busy cursor goes when the job has ended, either way.
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::overrideCursor() == nullptr; }, 60000));
    EXPECT_EQ(env.dialogs.messages, QStringList{QStringLiteral("印刷できませんでした。")});
    EXPECT_EQ(testing_support::readAll(database), before);
}

TEST_F(FindPrintTest, WithoutADatabasePrintSaysSoAndSearchFindsNothing) {
    env.m.db.reset();
    QTest::mouseClick(form->printButton, Qt::LeftButton);
    EXPECT_EQ(env.dialogs.messages, QStringList{QStringLiteral("印刷できませんでした。")});
    EXPECT_EQ(env.dialogs.printDialogs, 0);
    QTest::mouseClick(form->searchButton, Qt::LeftButton);
    auto* window = dynamic_cast<search::SearchWindow*>(topLevel("SearchWindow"));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->countLabel->text(), QStringLiteral("データベースが開かれていません。"));
}

TEST_F(FindPrintTest, ReminderClickShowsThatDay) {
    form->showDay(std::chrono::year{2024} / 3 / 20);
    EXPECT_EQ(env.m.viewDate, (ViewDate{2024, 3, 20}));
    EXPECT_TRUE(env.read(QStringLiteral("index.html")).contains("index.html?DATE=20240320"));
}

}  // namespace
