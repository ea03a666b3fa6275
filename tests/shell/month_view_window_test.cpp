// The month view in the main window, clicked as a user would on the offscreen platform: the
// switch, going by month, a click on a day (its period page), a double click (新規登録), a click
// on an appointment (詳細内容確認), and printing the month.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "common/date.h"
#include "common/twips.h"
#include "editor/appointment_window.h"
#include "month_view/month_view.h"
#include "shell/main_window.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using testing_support::Env;
using testing_support::Row;

std::vector<AppointmentWindow*> openEditors() {
    std::vector<AppointmentWindow*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<AppointmentWindow*>(w); f && f->isVisible()) found.push_back(f);
    return found;
}

class MonthViewWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        env.clock.date = QDate(2027, 1, 4);
        env.makeDatabase();
        form = std::make_unique<MainWindow>(env.m, env.platform);
        form->load();
        form->show();
        QCoreApplication::processEvents();
        ASSERT_TRUE(env.m.db);
    }
    void TearDown() override {
        for (AppointmentWindow* w : openEditors()) w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const month_view::Arrangement& arranged() const { return form->monthView->arrangement(); }
    // The point of a day's number: its ground, where no appointment stands.
    QPoint dayPoint(int year, unsigned month, unsigned day) const {
        const month_view::MonthLayout& m = arranged().layout;
        for (std::size_t i = 0; i < m.days.size(); ++i)
            if (m.days[i].date ==
                std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}) {
                const QRectF cell = arranged().cell(int(i / 7), int(i % 7));
                return QPointF(cell.center().x(), cell.top() + arranged().lineHeight / 2).toPoint();
            }
        ADD_FAILURE() << "no such day shown";
        return {};
    }
    ViewDate viewDate() const { return env.m.viewDate; }

    Env env;
    std::unique_ptr<MainWindow> form;
};

TEST_F(MonthViewWindowTest, SwitchStandsInTheFreeGapAndShowsTheMonthOfTheViewDate) {
    const auto twipsRect = [](const QWidget* w) {
        return QRect(common::twips(w->x()), common::twips(w->y()), common::twips(w->width()),
                     common::twips(w->height()));
    };
    EXPECT_EQ(twipsRect(form->monthButton), QRect(7920, 120, 435, 375));
    EXPECT_LE(form->syncButton->geometry().right(), form->monthButton->x());
    EXPECT_LT(form->monthButton->geometry().right(), form->settingsButton->x());
    EXPECT_FALSE(form->monthView->isVisible());

    testing_support::addAppointment(*env.m.db, {"20270115", "0930", "1000", "歯医者", " ", "2"});
    QTest::mouseClick(form->monthButton, Qt::LeftButton);
    EXPECT_TRUE(form->monthShown());
    EXPECT_TRUE(form->monthView->isVisible());
    EXPECT_FALSE(form->pageView->isVisible());
    EXPECT_EQ(form->monthView->geometry(), form->pageView->geometry());
    const month_view::MonthContent& c = form->monthView->content();
    EXPECT_EQ(c.year, 2027);
    EXPECT_EQ(c.month, 1);
    EXPECT_FALSE(c.mondayFirst);
    ASSERT_EQ(c.entries.size(), 1u);
    EXPECT_EQ(c.entries[0].title, QStringLiteral("歯医者"));
    const QByteArray folder = qgetenv("KROMO_SCREENSHOTS");
    if (!folder.isEmpty()) {
        const QString path = QDir(QString::fromLocal8Bit(folder)).filePath("month-view.png");
        EXPECT_TRUE(form->grab().save(path, "PNG")) << path.toStdString();
    }

    // Monday first, as registered in the settings, when the month is read again.
    env.m.settings.weekStart = QStringLiteral("1");
    QTest::mouseClick(form->forwardDayButton, Qt::LeftButton);
    EXPECT_TRUE(form->monthView->content().mondayFirst);
    EXPECT_EQ(form->monthView->arrangement().layout.days.front().date,
              std::chrono::year{2027} / std::chrono::February / 1);

    // Ctrl+M goes back to the period page, which is written again for the ViewDate.
    const int navigations = env.fakeWebView()->navigations.size();
    QTest::keyClick(form.get(), Qt::Key_M, Qt::ControlModifier);
    EXPECT_FALSE(form->monthShown());
    EXPECT_FALSE(form->monthButton->isChecked());
    EXPECT_TRUE(form->pageView->isVisible());
    EXPECT_EQ(env.fakeWebView()->navigations.size(), navigations + 1);
}

TEST_F(MonthViewWindowTest, ArrowsAndPageKeysGoByMonthAndTheDoubleArrowsByYear) {
    form->monthButton->click();
    const struct {
        const char* name;
        std::function<void()> act;
        ViewDate after;
    } steps[] = {
        {"▶", [&] { QTest::mouseClick(form->forwardDayButton, Qt::LeftButton); }, {2027, 2, 1}},
        {"Page Down", [&] { QTest::keyClick(form->monthView, Qt::Key_PageDown); }, {2027, 3, 1}},
        {"◀", [&] { QTest::mouseClick(form->backDayButton, Qt::LeftButton); }, {2027, 2, 1}},
        {"Page Up", [&] { QTest::keyClick(form->monthView, Qt::Key_PageUp); }, {2027, 1, 1}},
        {"Page Up into the year before",
         [&] { QTest::keyClick(form->monthView, Qt::Key_PageUp); },
         {2026, 12, 1}},
        {"▶▶",
         [&] { QTest::mouseClick(form->forwardPeriodButton, Qt::LeftButton); },
         {2027, 12, 1}},
        {"◀◀", [&] { QTest::mouseClick(form->backPeriodButton, Qt::LeftButton); }, {2026, 12, 1}},
        {"Ｊｕｍｐ",
         [&] {
             form->jumpBox->setText(QStringLiteral("20270815"));
             QTest::mouseClick(form->jumpButton, Qt::LeftButton);
         },
         {2027, 8, 15}},
        {"▶ after a Jump to an unnormalised date",
         [&] {
             form->jumpBox->setText(QStringLiteral("20241345"));  // 14 February 2025
             QTest::mouseClick(form->jumpButton, Qt::LeftButton);
             QTest::mouseClick(form->forwardDayButton, Qt::LeftButton);
         },
         {2025, 3, 1}},
        {"■", [&] { QTest::mouseClick(form->todayButton, Qt::LeftButton); }, {2027, 1, 4}},
    };
    for (const auto& s : steps) {
        s.act();
        EXPECT_EQ(viewDate(), s.after) << s.name;
        const auto& c = form->monthView->content();
        EXPECT_EQ(c.year * 100 + c.month, s.after.year * 100 + s.after.month) << s.name;
        EXPECT_EQ(form->jumpBox->text(), common::dateKey(s.after.year, s.after.month, s.after.day))
            << s.name;
    }
    // A month before the calendar's first one is built, with its holidays: nothing is blank.
    QTest::mouseClick(form->backPeriodButton, Qt::LeftButton);
    QTest::mouseClick(form->backPeriodButton, Qt::LeftButton);
    EXPECT_EQ(viewDate(), (ViewDate{2025, 1, 1}));
    EXPECT_EQ(env.m.db
                  ->openRecordset(QStringLiteral(
                      "SELECT COUNT(*) FROM 日付 WHERE 日付 BETWEEN '20250101' AND '20250131';"))
                  .firstText(),
              QStringLiteral("31"));
}

TEST_F(MonthViewWindowTest, ClickOnADayOpensItsPeriodPage) {
    form->monthButton->click();
    QTest::mouseClick(form->monthView, Qt::LeftButton, {}, dayPoint(2027, 1, 20));
    // A single click waits for the double-click time before it opens anything.
    EXPECT_TRUE(form->monthShown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->monthShown(); }, 5000));
    EXPECT_EQ(viewDate(), (ViewDate{2027, 1, 20}));
    EXPECT_TRUE(form->pageView->isVisible());
    EXPECT_EQ(form->jumpBox->text(), QStringLiteral("20270120"));
    const QByteArray page = env.read(QStringLiteral("index.html"));
    EXPECT_TRUE(page.contains("DATE=20270120"));
    EXPECT_FALSE(page.contains("DATE=20270119"));
    EXPECT_TRUE(openEditors().empty());
}

TEST_F(MonthViewWindowTest, DoubleClickOnADayOpensANewAppointmentThere) {
    form->monthButton->click();
    QTest::mouseDClick(form->monthView, Qt::LeftButton, {}, dayPoint(2027, 2, 2));
    auto editors = openEditors();
    ASSERT_EQ(editors.size(), 1u);
    EXPECT_EQ(editors[0]->windowTitle(), QStringLiteral("新規登録"));
    EXPECT_EQ(testing_support::control<QComboBox>(editors[0], QStringLiteral("dateBoxes(1)"))
                  ->currentText(),
              QStringLiteral("02"));
    EXPECT_EQ(testing_support::control<QComboBox>(editors[0], QStringLiteral("dateBoxes(2)"))
                  ->currentText(),
              QStringLiteral("02"));
    EXPECT_FALSE(form->isEnabled());
    // The click of the double click does not switch to the period page afterwards.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    EXPECT_TRUE(form->monthShown());
}

TEST_F(MonthViewWindowTest, ClickOnAnAppointmentOpensItAndTheMonthShowsTheChange) {
    const qint64 id =
        testing_support::addAppointment(*env.m.db, {"20270108", "1300", "1400", "会議", " ", "1"});
    form->monthButton->click();
    const month_view::MonthLayout& m = arranged().layout;
    QPoint point;
    for (std::size_t i = 0; i < m.days.size(); ++i)
        for (const month_view::Line& l : m.days[i].lines)
            if (l.id == id)
                point =
                    arranged().lane(int(i / 7), int(i % 7), int(i % 7), l.lane).center().toPoint();
    ASSERT_FALSE(point.isNull());
    QTest::mouseClick(form->monthView, Qt::LeftButton, {}, point);
    auto editors = openEditors();
    ASSERT_EQ(editors.size(), 1u);
    EXPECT_EQ(editors[0]->windowTitle(), QStringLiteral("詳細内容確認"));
    EXPECT_EQ(testing_support::control<QLineEdit>(editors[0], QStringLiteral("titleEdit"))->text(),
              QStringLiteral("会議"));

    // Deleted meanwhile: the month is read again when the editor closes.
    env.m.db->execute(QStringLiteral("DELETE FROM スケジュール ;"));
    editors[0]->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form->isEnabled());
    EXPECT_TRUE(form->monthShown());
    EXPECT_TRUE(form->monthView->content().entries.empty());
}

TEST_F(MonthViewWindowTest, PrintingTheMonthViewPrintsTheMonth) {
    form->monthButton->click();
    const QString pdf = env.file(QStringLiteral("month.pdf"));
    env.dialogs.printFiles.push_back(pdf);
    QTest::mouseClick(form->printButton, Qt::LeftButton);
    const QByteArray bytes = testing_support::readAll(pdf);
    EXPECT_TRUE(bytes.startsWith("%PDF")) << bytes.left(20).toStdString();
    EXPECT_TRUE(bytes.contains("/Count 1")) << "one sheet";
    // The period page is not what was printed: no web page was loaded for it.
    EXPECT_FALSE(bytes.contains("Chromium"));
    EXPECT_TRUE(env.dialogs.messages.isEmpty());

    // The database chosen as the PDF file is refused and stays as it was.
    const QString database = env.file(QStringLiteral("data.mdb"));
    const QByteArray before = testing_support::readAll(database);
    env.dialogs.printFiles.push_back(database);
    QTest::mouseClick(form->printButton, Qt::LeftButton);
    EXPECT_EQ(env.dialogs.messages, QStringList{QStringLiteral("印刷できませんでした。")});
    EXPECT_EQ(testing_support::readAll(database), before);
}

}  // namespace
