// Where the user is: the real main window with the real web view shows the first day of the
// period in the Jump box after every move, marks today's heading in the view while the file
// keeps its bytes, and names what each navigation button does.
//
// With KROMO_SCREENSHOTS set to a folder, the main window is saved there as where-you-are.png.
#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWebEngineView>

#include "editor/appointment_window.h"
#include "platform/web_view.h"
#include "shell/main_window.h"
#include "support/fakes.h"
#include "support/testutil.h"
#include "support/webview_helpers.h"
#include "view/page.h"

namespace {

using testing_support::control;
using testing_support::inspect;
using testing_support::kWebTimeout;

// The DateKeys of the headings the view marks as today, from what the view draws: an outline
// round the heading cell. The parser splits a heading's link at its DIV, so a key comes twice.
const QString kMarkedDays = QStringLiteral(
    "Array.from(document.querySelectorAll('a[href^=\"index.html?DATE=\"]'))"
    ".filter(a => getComputedStyle(a.closest('td')).outlineStyle !== 'none')"
    ".map(a => a.getAttribute('href').slice(-8))"
    ".filter((key, i, all) => all.indexOf(key) === i).join(',')");

class WhereYouAreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        shell::installFontSubstitution();
        env.clock.date = QDate(2024, 1, 10);
        env.makeDatabase();
        ASSERT_TRUE(QFile::copy(QStringLiteral(KROMO_PROGRAM_DIR "/p.gif"),
                                env.file(QStringLiteral("p.gif"))));
        env.platform.makeWebView = [](QWidget* parent, const QString& folder) {
            return std::unique_ptr<platform::WebView>(new platform::QtWebView(parent, folder));
        };
        form = std::make_unique<MainWindow>(env.m, env.platform);
        view = dynamic_cast<platform::QtWebView*>(env.platform.webView)->view();
        QObject::connect(view, &QWebEngineView::loadFinished, view, [this](bool ok) {
            if (ok) ++loads;
        });
        form->load();
        ASSERT_NE(env.m.db, nullptr);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        ASSERT_TRUE(waitForPage(0));
    }
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        form.reset();
    }
    bool waitForPage(int before) {
        return QTest::qWaitFor([&] { return loads > before && !view->page()->isLoading(); },
                               kWebTimeout);
    }
    bool press(QPushButton* b) {
        const int before = loads;
        QTest::mouseClick(b, Qt::LeftButton);
        return waitForPage(before);
    }
    QString marked() { return inspect(view->page(), kMarkedDays).toString(); }

    testing_support::Env env;
    std::unique_ptr<MainWindow> form;
    QWebEngineView* view = nullptr;
    int loads = 0;
};

TEST_F(WhereYouAreTest, TodayIsMarkedInTheViewAndNotInTheFile) {
    EXPECT_EQ(marked(), QStringLiteral("20240110"));
    // The file is the generator's text as it was, with nothing added for the mark.
    const QByteArray page = view::pageText(env.m.settings, env.m.viewDate, *env.m.db);
    EXPECT_EQ(testing_support::readAll(env.file(QStringLiteral("index.html"))), page);

    // Moved so that today is not on the page, nothing is marked; back, it is again.
    ASSERT_TRUE(press(form->forwardDayButton));
    EXPECT_EQ(marked(), QString());
    ASSERT_TRUE(press(form->backPeriodButton));
    EXPECT_EQ(marked(), QStringLiteral("20240110"));

    // The next day the mark moves with it.
    env.clock.date = QDate(2024, 1, 11);
    ASSERT_TRUE(press(form->todayButton));
    EXPECT_EQ(marked(), QStringLiteral("20240111"));

    const QByteArray folder = qgetenv("KROMO_SCREENSHOTS");
    if (!folder.isEmpty()) {
        env.clock.date = QDate(2024, 1, 10);
        ASSERT_TRUE(press(form->backDayButton));
        ASSERT_TRUE(press(form->backDayButton));
        const QString path = QDir(QString::fromLocal8Bit(folder)).filePath("where-you-are.png");
        EXPECT_TRUE(form->grab().save(path, "PNG")) << path.toStdString();
    }
}

// The headings' weekdays in Japanese and a holiday's name in its heading's tooltip, drawn by the
// view over the file's own text.
TEST_F(WhereYouAreTest, HeadingsShowJapaneseWeekdaysAndNameTheHolidays) {
    const QString heading = QStringLiteral(
        "(function(key){var a=document.querySelector('a[href=\"index.html?DATE='+key+'\"]');"
        "var c=a.closest('td');return c.innerText.replace(/\\s+/g,' ').trim()+'|'+c.title;})");
    const auto shown = [&](const char* key) {
        return inspect(view->page(), heading + QStringLiteral("('%1')").arg(QLatin1String(key)))
            .toString();
    };
    // 8 January 2024, a Monday, is 成人の日; today, the 10th, keeps its own word first.
    ASSERT_TRUE(press(form->backDayButton));
    ASSERT_TRUE(press(form->backDayButton));
    EXPECT_EQ(shown("20240108"), QStringLiteral("2024 1/8 （月）|成人の日"));
    EXPECT_EQ(shown("20240109"), QStringLiteral("2024 1/9 （火）|"));
    EXPECT_EQ(shown("20240110"), QStringLiteral("2024 1/10 （水）|今日"));
    const QByteArray file = testing_support::readAll(env.file(QStringLiteral("index.html")));
    EXPECT_TRUE(file.contains("(Mon)"));
    EXPECT_FALSE(file.contains("（月）"));
    EXPECT_FALSE(file.contains("成人の日"));
    // A substitute holiday: 春分の日 2027 is a Sunday, the Monday after is 振替休日, and today's
    // heading names both.
    env.clock.date = QDate(2027, 3, 22);
    ASSERT_TRUE(press(form->todayButton));
    EXPECT_EQ(shown("20270322"), QStringLiteral("2027 3/22 （月）|今日・振替休日"));
}

TEST_F(WhereYouAreTest, TheJumpBoxFollowsEveryMove) {
    env.m.settings.displayPeriod = QStringLiteral("2");  // 30 days
    struct Row {
        const char* name;
        QPushButton* button;
        const char* shown;
    } const rows[] = {
        {"◀◀", form->backPeriodButton, "20231211"},
        {"◀", form->backDayButton, "20231210"},
        {"▶", form->forwardDayButton, "20231211"},
        {"▶▶", form->forwardPeriodButton, "20240110"},
        {"▶▶ again", form->forwardPeriodButton, "20240209"},
        {"■", form->todayButton, "20240110"},
    };
    for (const Row& r : rows) {
        QTest::mouseClick(r.button, Qt::LeftButton);
        EXPECT_EQ(form->jumpBox->text(), QLatin1String(r.shown)) << r.name;
    }
    // Jump shows the day the page begins on; a text that moves nothing stays to be mended.
    form->jumpBox->setText(QStringLiteral("20240145"));
    QTest::mouseClick(form->jumpButton, Qt::LeftButton);
    EXPECT_EQ(form->jumpBox->text(), QStringLiteral("20240214"));
    form->jumpBox->setText(QStringLiteral("2024/3/1"));
    QTest::mouseClick(form->jumpButton, Qt::LeftButton);
    EXPECT_EQ(form->jumpBox->text(), QStringLiteral("2024/3/1"));
    EXPECT_EQ(env.m.viewDate, (ViewDate{2024, 1, 45}));
}

TEST_F(WhereYouAreTest, ARegistrationOutsideThePeriodMovesTheJumpBoxWithThePage) {
    QTest::mouseClick(form->backDayButton, Qt::LeftButton);  // the week from 9 January
    struct Row {
        const char* name;
        const char* day;
        const char* shown;
    } const rows[] = {
        {"inside the week", "20240112", "20240109"},
        {"after the week", "20240301", "20240301"},
    };
    for (const Row& r : rows) {
        QUrl link = QUrl::fromLocalFile(env.file(QStringLiteral("index.html")));
        link.setQuery(QStringLiteral("DATE=") + QLatin1String(r.day));
        env.platform.webView->linkClicked(link.toString());
        AppointmentWindow* editor = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<AppointmentWindow*>(w); f && f->isVisible()) editor = f;
        ASSERT_NE(editor, nullptr) << r.name;
        for (auto [name, value] : {std::pair{"timeBoxes(0)", "09"},
                                   {"timeBoxes(1)", "00"},
                                   {"timeBoxes(2)", "10"},
                                   {"timeBoxes(3)", "00"}}) {
            auto* c = control<QComboBox>(editor, QLatin1String(name));
            c->setCurrentIndex(c->findText(QLatin1String(value)));
        }
        control<QLineEdit>(editor, QStringLiteral("titleEdit"))->setText(QStringLiteral("t"));
        QTest::mouseClick(control<QPushButton>(editor, QStringLiteral("registerButton")),
                          Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(form->jumpBox->text(), QLatin1String(r.shown)) << r.name;
    }
}

TEST_F(WhereYouAreTest, TheNavigationButtonsSayWhatTheyDo) {
    const std::pair<QPushButton*, const char*> tips[] = {
        {form->backPeriodButton, "前の期間を表示"},    {form->backDayButton, "1日前へ"},
        {form->todayButton, "今日から表示"},           {form->forwardDayButton, "1日後へ"},
        {form->forwardPeriodButton, "次の期間を表示"},
    };
    for (const auto& [button, tip] : tips)
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(tip)) << button->objectName().toStdString();
}

}  // namespace
