// The main window: its controls, start-up, the size rule, shut-down and the windows it opens.
#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <ctime>
#include <memory>

#include "common/twips.h"
#include "display_settings/settings_window.h"
#include "editor/appointment_window.h"
#include "platform/qt_platform.h"
#include "shell/main_window.h"
#include "store/calendar.h"
#include "support/fakes.h"
#include "support/testutil.h"

using common::px;
using common::twips;
using testing_support::crlf;
using testing_support::Env;

namespace {

const QString kNoDatabase =
    QStringLiteral("data.mdbが指定フォルダにありません。設定してください。");
const QString kDatabaseUnreadable = QStringLiteral("データベースを読み込めませんでした。");

struct Geometry {
    const char* x;
    const char* y;
    const char* h;
    const char* w;
};

// A complete param.ini as the program writes it, with the given path and geometry.
QStringList iniLines(const QString& path, const Geometry& g) {
    return {QStringLiteral("[path]"),
            path,
            QString(),
            QStringLiteral("[x]"),
            QLatin1String(g.x),
            QString(),
            QStringLiteral("[y]"),
            QLatin1String(g.y),
            QString(),
            QStringLiteral("[h]"),
            QLatin1String(g.h),
            QString(),
            QStringLiteral("[w]"),
            QLatin1String(g.w),
            QString(),
            QStringLiteral("[bc]"),
            QStringLiteral("B3D9FF"),
            QString(),
            QStringLiteral("[tc]"),
            QStringLiteral("CDE7E7"),
            QString(),
            QStringLiteral("[rd]"),
            QStringLiteral("FF8C8C"),
            QString(),
            QStringLiteral("[bl]"),
            QStringLiteral("8C8CFF"),
            QString(),
            QStringLiteral("[tm]"),
            QStringLiteral("FFE6FF"),
            QString(),
            QStringLiteral("[tl]"),
            QStringLiteral("008080"),
            QString(),
            QStringLiteral("[1]"),
            QStringLiteral("FFB693"),
            QString(),
            QStringLiteral("[2]"),
            QStringLiteral("FF97CB"),
            QString(),
            QStringLiteral("[3]"),
            QStringLiteral("FFFF9D"),
            QString(),
            QStringLiteral("[disp]"),
            QStringLiteral("0"),
            QString(),
            QStringLiteral("[tim]"),
            QStringLiteral("0"),
            QString(),
            QString(),
            QString(),
            QStringLiteral("[sort]"),
            QStringLiteral("0")};
}

// A widget's place in its parent, in twips.
QRect twipsRect(const QWidget* w) {
    return {twips(w->x()), twips(w->y()), twips(w->width()), twips(w->height())};
}

template <typename W>
std::vector<W*> openWindows() {
    std::vector<W*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<W*>(w); f && f->isVisible()) found.push_back(f);
    return found;
}

class MainWindowTest : public ::testing::Test {
  protected:
    Env env;
    std::unique_ptr<MainWindow> form;

    MainWindow* make() {
        form = std::make_unique<MainWindow>(env.m, env.platform);
        return form.get();
    }
    // Builds the window, runs the start-up sequence and shows it, as main() does.
    MainWindow* start() {
        make();
        form->load();
        form->show();
        QCoreApplication::processEvents();
        return form.get();
    }
    void setWindow(int left, int top, int width, int height) {
        form->move(px(left), px(top));
        form->resize(px(width), px(height));
        QCoreApplication::processEvents();
    }
    QString indexAddress(const QString& query) const {
        QUrl url = QUrl::fromLocalFile(env.file(QStringLiteral("index.html")));
        url.setQuery(query);
        return url.toString();
    }
    // Ends the auto-refresh's wait now, as if its time had come.
    void endRefreshWait() { ASSERT_TRUE(QMetaObject::invokeMethod(form->refreshTimer, "timeout")); }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<SettingsWindow*>(w) || qobject_cast<AppointmentWindow*>(w)) w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(MainWindowTest, EachControlStandsAtItsPlace) {
    make();
    form->show();
    QCoreApplication::processEvents();
    // The window snapped to its minimum of 9735 × 7125; the web view follows it.
    struct Row {
        const char* name;
        QRect rect;
    } const rows[] = {
        {"backPeriodButton", {120, 120, 615, 375}},     {"backDayButton", {720, 120, 615, 375}},
        {"todayButton", {1320, 120, 615, 375}},         {"forwardDayButton", {1920, 120, 615, 375}},
        {"forwardPeriodButton", {2520, 120, 615, 375}}, {"jumpBox", {3360, 120, 1455, 375}},
        {"jumpButton", {4800, 120, 735, 375}},          {"settingsButton", {8400, 120, 1095, 375}},
        {"pageView", {120, 600, 9435, 6525}},
    };
    for (const Row& r : rows) {
        auto* w = testing_support::control<QWidget>(form.get(), QLatin1String(r.name));
        EXPECT_EQ(twipsRect(w), r.rect) << r.name;
        EXPECT_TRUE(w->isVisible()) << r.name;
    }
    EXPECT_EQ(form->windowTitle(), QStringLiteral("ころもん【ｋ－ｒｏｍｏ】 Ver1.34"));
    EXPECT_EQ(form->pageView, env.platform.webView->widget());
    EXPECT_EQ(form->jumpButton->text(), QStringLiteral("Ｊｕｍｐ"));
    EXPECT_EQ(form->settingsButton->text(), QStringLiteral("各種設定"));
    EXPECT_NO_THROW(testing_support::control<QTimer>(form.get(), QStringLiteral("refreshTimer")));
}

TEST_F(MainWindowTest, FontsAreTheJapaneseGothicAtTheirSizes) {
    shell::installFontSubstitution();
    make();
    const QString name = QStringLiteral("ＭＳ Ｐゴシック");
    EXPECT_EQ(form->jumpBox->font().family(), name);
    EXPECT_DOUBLE_EQ(form->jumpBox->font().pointSizeF(), 15.75);
    EXPECT_EQ(form->settingsButton->font().family(), name);
    EXPECT_DOUBLE_EQ(form->settingsButton->font().pointSizeF(), 11.25);
    EXPECT_EQ(form->jumpButton->font().family(), name);
    // What is drawn is the substitute, not some fallback font.
    EXPECT_EQ(QFontInfo(form->jumpBox->font()).family(), QStringLiteral("IPAPGothic"));
    EXPECT_EQ(QFontInfo(form->settingsButton->font()).family(), QStringLiteral("IPAPGothic"));
}

// The black parts of a picture: how many separate runs cross its middle row, and which way
// its shape points (the side whose outermost column holds fewer black pixels).
struct Shape {
    int runs;
    char points;  // 'L', 'R', or '-' for a shape with straight sides
    friend bool operator==(const Shape&, const Shape&) = default;
};

Shape shapeOf(const QImage& image) {
    const auto black = [&](int x, int y) {
        const QColor c = image.pixelColor(x, y);
        return c.alpha() > 128 && c.lightness() < 64;
    };
    Shape s{0, '-'};
    bool inRun = false;
    for (int x = 0; x < image.width(); ++x) {
        const bool b = black(x, image.height() / 2);
        if (b && !inRun) ++s.runs;
        inRun = b;
    }
    int minX = image.width(), maxX = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (black(x, y)) minX = std::min(minX, x), maxX = std::max(maxX, x);
    if (maxX < 0) return s;
    int left = 0, right = 0;
    for (int y = 0; y < image.height(); ++y) left += black(minX, y), right += black(maxX, y);
    s.points = left < right ? 'L' : left > right ? 'R' : '-';
    return s;
}

TEST_F(MainWindowTest, JumpBoxShowsAWholeDateKey) {
    shell::installFontSubstitution();
    make();
    form->show();
    form->jumpBox->setText(QStringLiteral("20240107"));
    form->jumpBox->setCursorPosition(8);
    QCoreApplication::processEvents();
    // A text too wide for the box scrolls, and its first digit leaves the left edge.
    EXPECT_EQ(form->jumpBox->cursorPositionAt(QPoint(4, form->jumpBox->height() / 2)), 0);
    EXPECT_EQ(form->jumpBox->cursorPositionAt(
                  QPoint(form->jumpBox->width() - 4, form->jumpBox->height() / 2)),
              8);
}

TEST_F(MainWindowTest, PictureButtonsShowTheirSymbols) {
    make();
    struct Row {
        const char* name;
        Shape shape;
    } const rows[] = {
        {"backPeriodButton", {2, 'L'}},    {"backDayButton", {1, 'L'}},
        {"todayButton", {1, '-'}},         {"forwardDayButton", {1, 'R'}},
        {"forwardPeriodButton", {2, 'R'}},
    };
    for (const Row& r : rows) {
        auto* b = testing_support::control<QPushButton>(form.get(), QLatin1String(r.name));
        EXPECT_TRUE(b->text().isEmpty()) << r.name;
        EXPECT_EQ(b->iconSize(), QSize(50, 20)) << r.name;
        ASSERT_TRUE(b->icon().availableSizes().contains(QSize(50, 20))) << r.name;
        const QImage image = b->icon().pixmap(QSize(50, 20)).toImage();
        ASSERT_EQ(image.size(), QSize(50, 20)) << r.name;
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << r.name;
        EXPECT_EQ(shapeOf(image), r.shape) << r.name;
    }
}

TEST_F(MainWindowTest, SizeRuleKeepsTheMinimumAndTheViewFillingTheWindow) {
    make();
    form->show();
    struct Row {
        const char* name;
        QSize resizedTo;  // twips
        QSize window;
        QSize pageViewSize;
        int settingsButtonLeft;
    } const rows[] = {
        // Each row starts from a window of 12000 × 9000.
        {"dragged small snaps back", {5000, 3000}, {9735, 7125}, {9435, 6525}, 8400},
        {"just above the thresholds snaps back", {2415, 480}, {9735, 7125}, {9435, 6525}, 8400},
        {"large is followed", {15000, 10500}, {15000, 10500}, {14700, 9900}, 13665},
        {"minimum itself", {9735, 7125}, {9735, 7125}, {9435, 6525}, 8400},
        {"minimised width is left alone", {2400, 3000}, {2400, 7125}, {11700, 6525}, 10665},
        {"minimised height is left alone", {5000, 465}, {9735, 465}, {9435, 8400}, 8400},
        {"minimised window is left alone", {1500, 450}, {1500, 450}, {11700, 8400}, 10665},
    };
    for (const Row& r : rows) {
        form->resize(px(12000), px(9000));
        QCoreApplication::processEvents();
        ASSERT_EQ(twips(form->width()), 12000) << r.name;
        form->resize(px(r.resizedTo.width()), px(r.resizedTo.height()));
        QCoreApplication::processEvents();
        EXPECT_EQ(QSize(twips(form->width()), twips(form->height())), r.window) << r.name;
        EXPECT_EQ(twipsRect(form->pageView), QRect(QPoint(120, 600), r.pageViewSize)) << r.name;
        EXPECT_EQ(twipsRect(form->settingsButton), QRect(r.settingsButtonLeft, 120, 1095, 375))
            << r.name;
        // The page reaches the bottom of the window: no blank band below it.
        if (r.window.height() > 465) {
            EXPECT_EQ(form->pageView->geometry().bottom(), form->rect().bottom()) << r.name;
        }
    }
}

TEST_F(MainWindowTest, FirstStartWithoutFilesShowsTheMessageAndTheMinimumWindow) {
    start();
    EXPECT_EQ(env.dialogs.messages, QStringList{kNoDatabase});
    EXPECT_EQ(QSize(twips(form->width()), twips(form->height())), QSize(9735, 7125));
    EXPECT_TRUE(form->jumpBox->text().isEmpty());
    EXPECT_TRUE(env.fakeWebView()->navigations.isEmpty());
    EXPECT_FALSE(env.read(QStringLiteral("param.ini")).isEmpty());
    EXPECT_EQ(env.m.viewDate, (ViewDate{2024, 1, 7}));

    // Nothing to show without a database: the buttons, the Jump and the timer do nothing.
    for (QPushButton* b : {form->jumpButton, form->backPeriodButton, form->forwardPeriodButton,
                           form->backDayButton, form->forwardDayButton, form->todayButton})
        QTest::mouseClick(b, Qt::LeftButton);
    env.m.settings.refreshInterval = QStringLiteral("1");
    env.m.settings.refreshSeconds = 60;
    env.m.refreshStamp = 0;
    env.clock.seconds = 80000;
    // The spy is told after the window's own handler, connected when the window was made.
    QSignalSpy ended(form->refreshTimer, &QTimer::timeout);
    form->scheduleRefresh();  // long due: the wait ends at once
    EXPECT_EQ(form->refreshTimer->interval(), 0);
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_EQ(env.dialogs.messages, QStringList{kNoDatabase});
    EXPECT_TRUE(env.fakeWebView()->navigations.isEmpty());
    EXPECT_TRUE(form->isEnabled());
    // Still due, but with nothing to rebuild the next try is a whole interval away, not a
    // wait that ends at once again and again.
    EXPECT_TRUE(form->refreshTimer->isActive());
    EXPECT_EQ(form->refreshTimer->interval(), 61000);
}

TEST_F(MainWindowTest, StartUpPlacesTheWindowFromTheStoredGeometry) {
    const QString db = env.makeDatabase();
    struct Row {
        const char* name;
        Geometry stored;
        QRect window;  // left, top, width, height in twips
    } const rows[] = {
        {"as stored", {"1500", "750", "9000", "12000"}, {1500, 750, 12000, 9000}},
        {"zero position and minimum size", {"0", "0", "7140", "9735"}, {0, 0, 9735, 7140}},
        {"below the minimum", {"-100", "abc", "5000", "9000"}, {0, 0, 9735, 7140}},
        {"just above the minimum", {"3000", "1500", "7155", "9750"}, {3000, 1500, 9750, 7155}},
    };
    for (const Row& r : rows) {
        env.writeIni(iniLines(db, r.stored));
        env.m.db.reset();
        start();
        EXPECT_EQ(
            QRect(twips(form->x()), twips(form->y()), twips(form->width()), twips(form->height())),
            r.window)
            << r.name;
        EXPECT_EQ(env.dialogs.messages, QStringList()) << r.name;
        form.reset();
    }
}

TEST_F(MainWindowTest, StartUpBuildsTheCalendarShowsThePageAndFillsTheJumpBox) {
    const QString db = env.makeDatabase();
    env.writeIni(iniLines(db, {"0", "0", "7125", "9735"}));
    start();
    EXPECT_EQ(env.dialogs.messages, QStringList());
    EXPECT_EQ(form->jumpBox->text(), QStringLiteral("20240107"));
    EXPECT_EQ(env.m.viewDate, (ViewDate{2024, 1, 7}));
    ASSERT_NE(env.m.db, nullptr);
    // The current month and the twelve after it.
    const auto has = [&](const char* day) {
        return !env.m.db
                    ->openRecordset(QStringLiteral("SELECT ID FROM 日付 WHERE 日付 = ? ;"),
                                    {QString::fromLatin1(day)})
                    .empty();
    };
    EXPECT_FALSE(has("20231231"));
    EXPECT_TRUE(has("20240101"));
    EXPECT_TRUE(has("20250131"));
    EXPECT_FALSE(has("20250201"));
    EXPECT_EQ(env.fakeWebView()->navigations, QStringList{env.file(QStringLiteral("index.html"))});
}

TEST_F(MainWindowTest, StartUpBuildsTheCalendarByTheChosenHolidays) {
    // The colours of days where the law and the table differ, and the months built.
    // A calendar an earlier version built by the table is rebuilt by the law at the first
    // start that finds no "[hol]" "0".
    const struct {
        const char* hol;  // nullptr: no [hol] key
        bool builtByTable;
        const char* may6;
        const char* dec23;
        const char* feb23;
    } cases[] = {
        {"1", false, "Red", "None", "Red"},     {"0", false, "None", "Red", "None"},
        {nullptr, false, "Red", "None", "Red"}, {"yes", false, "Red", "None", "Red"},
        {nullptr, true, "Red", "None", "Red"},  {"0", true, "None", "Red", "None"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hol ? c.hol : "no key");
        SCOPED_TRACE(c.builtByTable ? "built by the table" : "empty calendar");
        TearDown();
        form.reset();
        env.m.db.reset();
        env.m.settings = {};
        QFile::remove(env.file(QStringLiteral("data.mdb")));
        const QString db = env.makeDatabase();
        if (c.builtByTable) {
            env.openDatabase(db);
            store::buildMonths(*env.m.db, 2026, 5, 13, store::HolidayRules::Table);
            env.m.db.reset();
        }
        QStringList ini = iniLines(db, {"0", "0", "7125", "9735"});
        if (c.hol) ini << QString() << QStringLiteral("[hol]") << QLatin1String(c.hol);
        env.writeIni(ini);
        env.clock.date = QDate(2026, 5, 10);
        start();
        ASSERT_NE(env.m.db, nullptr);
        const auto color = [&](const char* day) {
            const auto row =
                env.m.db
                    ->openRecordset(QStringLiteral("SELECT 色 FROM 日付 WHERE 日付 = ? ;"),
                                    {QString::fromLatin1(day)})
                    .first();
            return row ? row->text(0) : QStringLiteral("missing");
        };
        EXPECT_EQ(color("20260506"), QLatin1String(c.may6));
        EXPECT_EQ(color("20261223"), QLatin1String(c.dec23));
        EXPECT_EQ(color("20270223"), QLatin1String(c.feb23));
        EXPECT_EQ(color("20260430"), "missing");
        EXPECT_EQ(color("20270530"), "Red");  // a Sunday of the last of the thirteen months
        EXPECT_EQ(color("20270601"), "missing");
        // Start-up never writes the key.
        EXPECT_EQ(env.read(QStringLiteral("param.ini")).contains("[hol]"), c.hol != nullptr);
    }
}

// The view asks the window for each day's words at every load: 六曜 while the settings say
// "[koyomi]" "1", nothing otherwise, the choice read as it stands at that load.
TEST_F(MainWindowTest, DayHeadingsGetTheirRokuyoWhileTheSettingsChooseIt) {
    const QString db = env.makeDatabase();
    env.writeIni(iniLines(db, {"0", "0", "7125", "9735"})
                 << QString() << QStringLiteral("[koyomi]") << QStringLiteral("1"));
    start();
    const platform::DayNote& note = env.fakeWebView()->dayNote;
    ASSERT_TRUE(note);
    EXPECT_EQ(note(QStringLiteral("20230122")), QStringLiteral("先勝"));
    EXPECT_EQ(note(QStringLiteral("20240101")), QStringLiteral("赤口"));
    EXPECT_EQ(note(QStringLiteral("21010101")), QString());
    env.m.settings.showKoyomi = QStringLiteral("0");
    EXPECT_EQ(note(QStringLiteral("20230122")), QString());
}

TEST_F(MainWindowTest, UnreadableCalendarShowsAMessageAndStartsWithoutAPage) {
    const QString db = env.makeDatabase();
    env.openDatabase(db);
    env.m.db->execute(QStringLiteral("DROP TABLE 日付 ;"));
    env.m.db.reset();
    env.writeIni(iniLines(db, {"0", "0", "7125", "9735"}));
    start();
    EXPECT_EQ(env.dialogs.messages, QStringList{kDatabaseUnreadable});
    EXPECT_TRUE(env.fakeWebView()->navigations.isEmpty());
    EXPECT_EQ(form->jumpBox->text(), QStringLiteral("20240107"));
}

TEST_F(MainWindowTest, ShutDownStoresPositionAndSize) {
    const Geometry old{"1500", "750", "9000", "12000"};
    struct Row {
        const char* name;
        QRect window;  // twips
        Geometry stored;
    } const rows[] = {
        {"minimum size", {300, 150, 9735, 7125}, {"300", "150", "7140", "9735"}},
        {"wide and tall", {300, 150, 12000, 9000}, {"300", "150", "9000", "12000"}},
        {"height at the stored minimum", {300, 150, 9750, 7140}, {"300", "150", "7140", "9750"}},
        {"left at 0 keeps the old x", {0, 150, 9735, 7155}, {"1500", "150", "7155", "9735"}},
        {"top at 0 keeps the old y", {300, 0, 9735, 7125}, {"300", "750", "7140", "9735"}},
    };
    for (const Row& r : rows) {
        env.writeIni(iniLines(QStringLiteral("/nowhere/data.mdb"), old));
        make();
        form->show();
        setWindow(r.window.x(), r.window.y(), r.window.width(), r.window.height());
        ASSERT_EQ(twips(form->width()), r.window.width()) << r.name;
        EXPECT_TRUE(form->close()) << r.name;
        EXPECT_EQ(env.read(QStringLiteral("param.ini")),
                  crlf(iniLines(QStringLiteral("/nowhere/data.mdb"), r.stored)))
            << r.name;
        form.reset();
    }
    EXPECT_EQ(env.dialogs.messages, QStringList());
}

// A start and a close with no move in between write back the four values that were read,
// byte for byte: also an old [x] line that is no number and no UTF-8 (the window stands at 0,
// so the old line is kept).
TEST_F(MainWindowTest, StartAndCloseWithoutAMoveWriteTheSameGeometry) {
    const QString db = env.makeDatabase();
    for (const QByteArray& x : {QByteArray("1500"), QByteArray("\x82\x4F\xFF")}) {
        QByteArray ini = crlf(iniLines(db, {"@X@", "750", "9000", "12000"}));
        ini.replace("@X@", x);
        QFile f(env.file(QStringLiteral("param.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(ini);
        f.close();
        start();
        EXPECT_EQ(QSize(twips(form->width()), twips(form->height())), QSize(12000, 9000));
        EXPECT_TRUE(form->close());
        form.reset();
        EXPECT_EQ(env.read(QStringLiteral("param.ini")), ini) << x.toHex().toStdString();
    }
}

// A stored colour that is more than six hex digits never reaches the page: the hostile one
// below would open the editor by itself, again and again.
TEST_F(MainWindowTest, PageGetsTheDefaultForAColorThatIsNoColorHex) {
    QStringList lines = iniLines(env.makeDatabase(), {"0", "0", "7125", "9735"});
    lines[lines.indexOf(QStringLiteral("[bc]")) + 1] = QStringLiteral(
        "B3D9FF><meta http-equiv=\"refresh\" content=\"1;url=index.html?DATE=20261221\"><x");
    env.writeIni(lines);
    start();
    const QByteArray page = env.read(QStringLiteral("index.html"));
    ASSERT_FALSE(page.isEmpty());
    EXPECT_FALSE(page.contains("meta")) << page.left(300).toStdString();
    EXPECT_FALSE(page.contains("20261221"));
    EXPECT_TRUE(page.contains("#B3D9FF"));
    EXPECT_EQ(env.m.settings.backgroundColor, QStringLiteral("B3D9FF"));
}

TEST_F(MainWindowTest, ShutDownWithoutTheWindowClosedStillStoresTheGeometry) {
    env.writeIni(iniLines(QStringLiteral("/nowhere/data.mdb"), {"1500", "750", "9000", "12000"}));
    make();
    form->show();
    setWindow(450, 300, 10500, 8250);
    form.reset();  // the program quit without a close event
    EXPECT_EQ(env.read(QStringLiteral("param.ini")),
              crlf(iniLines(QStringLiteral("/nowhere/data.mdb"), {"450", "300", "8250", "10500"})));
}

TEST_F(MainWindowTest, FailedShutDownWriteLeavesParamIniAndStillCloses) {
    env.writeIni(iniLines(QStringLiteral("/nowhere/data.mdb"), {"1500", "750", "9000", "12000"}));
    const QByteArray before = env.read(QStringLiteral("param.ini"));
    // A folder in the way of dum.ini: the rewrite cannot be made.
    ASSERT_TRUE(QDir(env.folder()).mkdir(QStringLiteral("dum.ini")));
    make();
    form->show();
    setWindow(300, 150, 12000, 9000);
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(env.read(QStringLiteral("param.ini")), before);
    ASSERT_EQ(env.dialogs.messages.size(), 1);
    EXPECT_TRUE(env.dialogs.messages[0].contains(QStringLiteral("param.ini")));
}

TEST_F(MainWindowTest, NavigationButtonsMoveTheViewDate) {
    env.openDatabase(env.makeDatabase());
    make();
    form->show();
    env.m.settings.displayPeriod = QStringLiteral("2");  // 30 days
    struct Row {
        const char* name;
        QPushButton* button;
        ViewDate after;
    } const rows[] = {
        {"backPeriodButton back a period", form->backPeriodButton, {2023, 12, 8}},
        {"backDayButton back a day", form->backDayButton, {2024, 1, 6}},
        {"todayButton today", form->todayButton, {2024, 1, 7}},
        {"forwardDayButton forward a day", form->forwardDayButton, {2024, 1, 8}},
        {"forwardPeriodButton forward a period", form->forwardPeriodButton, {2024, 2, 6}},
    };
    for (const Row& r : rows) {
        env.m.viewDate =
            r.button == form->todayButton ? ViewDate{2030, 5, 5} : ViewDate{2024, 1, 7};
        QTest::mouseClick(r.button, Qt::LeftButton);
        EXPECT_EQ(env.m.viewDate, r.after) << r.name;
    }
    form->jumpBox->setText(QStringLiteral("20241345"));
    QTest::mouseClick(form->jumpButton, Qt::LeftButton);
    EXPECT_EQ(env.m.viewDate, (ViewDate{2024, 13, 45}));
    EXPECT_EQ(env.dialogs.messages, QStringList());
    // Return in the Jump box jumps as the button does, Enter of the keypad as well.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        env.m.viewDate = ViewDate{2024, 1, 7};
        form->jumpBox->setText(QStringLiteral("20240301"));
        QTest::keyClick(form->jumpBox, key);
        EXPECT_EQ(env.m.viewDate, (ViewDate{2024, 3, 1})) << key;
    }
}

TEST_F(MainWindowTest, FollowedLinksOpenTheEditorAndDisableTheWindow) {
    env.openDatabase(env.makeDatabase());
    env.m.db->execute(
        QStringLiteral("INSERT INTO スケジュール (日付,開始時間,終了時間,スケジュール,備考,フラグ) "
                       "VALUES ('20240107','0900','1000','会議',' ','1') ;"));
    const QString id = QString::number(env.m.db->lastInsertId());
    make();
    form->show();
    // The editor opens for what the link names: a new appointment on the day (a day other
    // than today, whose date the lists would offer anyway), or the appointment itself.
    struct Row {
        const char* name;
        QString query;
        const char* title;    // of the editor's window
        const char* control;  // one that shows what the link names
        const char* shown;
    } const rows[] = {
        {"a day heading", QStringLiteral("DATE=20240109"), "新規登録", "dateBoxes(2)", "09"},
        {"an appointment", QStringLiteral("ID=") + id, "詳細内容確認", "titleEdit", "会議"},
    };
    for (const Row& r : rows) {
        env.fakeWebView()->click(indexAddress(r.query));
        auto editors = openWindows<AppointmentWindow>();
        ASSERT_EQ(editors.size(), 1u) << r.name;
        EXPECT_EQ(editors[0]->windowTitle(), QString::fromUtf8(r.title)) << r.name;
        const QString name = QLatin1String(r.control);
        const QString shown =
            name == QLatin1String("titleEdit")
                ? testing_support::control<QLineEdit>(editors[0], name)->text()
                : testing_support::control<QComboBox>(editors[0], name)->currentText();
        EXPECT_EQ(shown, QString::fromUtf8(r.shown)) << r.name;
        EXPECT_EQ(editors[0]->parentWidget(), nullptr) << r.name;
        EXPECT_TRUE(editors[0]->isEnabled()) << r.name;
        EXPECT_FALSE(form->isEnabled()) << r.name;

        // A second link while the editor is open opens no second editor.
        env.fakeWebView()->click(indexAddress(r.query));
        EXPECT_EQ(openWindows<AppointmentWindow>().size(), 1u) << r.name;

        editors[0]->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(form->isEnabled()) << r.name;
    }
}

// Ctrl+N opens 新規登録 on the first day shown, or on the day heading clicked last while the
// page still shows it; a second Ctrl+N while the editor is open opens nothing.
TEST_F(MainWindowTest, ControlNOpensANewAppointmentOnTheDayShownOrClicked) {
    env.openDatabase(env.makeDatabase());
    env.m.viewDate = {2024, 1, 7};
    make();
    form->show();
    auto newAppointmentOn = [&](const char* step) {
        // A window's shortcut is the active window's.
        form->activateWindow();
        QCoreApplication::processEvents();
        QTest::keyClick(form.get(), Qt::Key_N, Qt::ControlModifier);
        auto editors = openWindows<AppointmentWindow>();
        if (editors.size() != 1) {
            ADD_FAILURE() << step << ": " << editors.size() << " editors";
            return QString();
        }
        QString day;
        for (int i = 0; i < 3; ++i)
            day += testing_support::control<QComboBox>(editors[0],
                                                       QStringLiteral("dateBoxes(%1)").arg(i))
                       ->currentText();
        EXPECT_EQ(editors[0]->windowTitle(), QStringLiteral("新規登録")) << step;
        EXPECT_FALSE(form->isEnabled()) << step;
        QTest::keyClick(form.get(), Qt::Key_N, Qt::ControlModifier);
        EXPECT_EQ(openWindows<AppointmentWindow>().size(), 1u) << step;
        editors[0]->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return day;
    };
    EXPECT_EQ(newAppointmentOn("nothing clicked"), QStringLiteral("20240107"));

    env.fakeWebView()->click(indexAddress(QStringLiteral("DATE=20240110")));
    for (AppointmentWindow* w : openWindows<AppointmentWindow>()) w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(newAppointmentOn("a day clicked"), QStringLiteral("20240110"));

    // A period on, the day clicked is no longer shown.
    QTest::mouseClick(form->forwardPeriodButton, Qt::LeftButton);
    EXPECT_EQ(newAppointmentOn("a period on"), QStringLiteral("20240114"));
}

TEST_F(MainWindowTest, LinksThatOpenNothingLeaveTheWindowEnabled) {
    env.openDatabase(env.makeDatabase());
    make();
    form->show();
    for (const QString& address : {indexAddress(QStringLiteral("ID=999")), indexAddress(QString()),
                                   env.file(QStringLiteral("index.html"))}) {
        env.fakeWebView()->click(address);
        EXPECT_TRUE(openWindows<AppointmentWindow>().empty()) << address.toStdString();
        EXPECT_TRUE(form->isEnabled()) << address.toStdString();
    }
    EXPECT_EQ(env.dialogs.messages, QStringList());
}

TEST_F(MainWindowTest, SettingsButtonOpensTheSettingsWindowAndDisablesTheMainOne) {
    make();
    form->show();
    QTest::mouseClick(form->settingsButton, Qt::LeftButton);
    auto windows = openWindows<SettingsWindow>();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->parentWidget(), nullptr);
    EXPECT_TRUE(windows[0]->isEnabled());
    EXPECT_FALSE(form->isEnabled());
    windows[0]->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form->isEnabled());
}

TEST_F(MainWindowTest, TimerRebuildsThePageWhileTheEditorIsOpen) {
    env.makeDatabase();
    QStringList ini = iniLines(env.file(QStringLiteral("data.mdb")), {"0", "0", "7140", "9735"});
    ini[ini.indexOf(QStringLiteral("[tim]")) + 1] = QStringLiteral("1");  // every minute
    env.writeIni(ini);
    start();
    // One wait, to the first second more than the interval after the stamp: no polling.
    ASSERT_TRUE(form->refreshTimer->isActive());
    EXPECT_TRUE(form->refreshTimer->isSingleShot());
    EXPECT_EQ(form->refreshTimer->interval(), 61000);
    const int pagesAtStart = env.fakeWebView()->navigations.size();
    ASSERT_GE(pagesAtStart, 1);

    env.fakeWebView()->click(indexAddress(QStringLiteral("DATE=20240107")));
    ASSERT_EQ(openWindows<AppointmentWindow>().size(), 1u);
    ASSERT_FALSE(form->isEnabled());

    // A wait that ends early (the clock says sixty seconds, not yet more than the interval)
    // rebuilds nothing and waits for the second that remains.
    const int stamp = env.m.refreshStamp;
    env.clock.seconds = stamp + 60;
    endRefreshWait();
    EXPECT_EQ(env.fakeWebView()->navigations.size(), pagesAtStart);
    EXPECT_EQ(env.m.refreshStamp, stamp);
    EXPECT_EQ(form->refreshTimer->interval(), 1000);
    env.clock.seconds = stamp + 61;
    endRefreshWait();
    EXPECT_EQ(env.fakeWebView()->navigations.size(), pagesAtStart + 1);
    EXPECT_EQ(env.m.refreshStamp, env.clock.seconds);
    EXPECT_TRUE(form->refreshTimer->isActive());
    EXPECT_EQ(form->refreshTimer->interval(), 61000) << "the next wait counts from the rebuild";
    EXPECT_FALSE(form->isEnabled());
    EXPECT_EQ(openWindows<AppointmentWindow>().size(), 1u);
}

// The auto-refresh polls as param.ini's tim says, from the start and again once the settings
// are registered; a page that shows days the calendar lacks is marked.
TEST_F(MainWindowTest, RefreshTimerFollowsTheSettingsAndAPageShortOfDaysIsMarked) {
    env.makeDatabase();
    QStringList ini = iniLines(env.file(QStringLiteral("data.mdb")), {"0", "0", "7140", "9735"});
    ini[ini.indexOf(QStringLiteral("[tim]")) + 1] = QStringLiteral("3");
    env.writeIni(ini);
    start();
    // One wait, to the first second more than 300 (tim 3) after the start's stamp.
    ASSERT_TRUE(form->refreshTimer->isActive());
    EXPECT_TRUE(form->refreshTimer->isSingleShot());
    EXPECT_EQ(form->refreshTimer->interval(), 301000);

    QTest::mouseClick(form->settingsButton, Qt::LeftButton);
    const auto windows = openWindows<SettingsWindow>();
    ASSERT_EQ(windows.size(), 1u);
    testing_support::control<QComboBox>(windows[0], QStringLiteral("refreshBox"))
        ->setCurrentIndex(0);
    testing_support::control<QPushButton>(windows[0], QStringLiteral("registerButton"))->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(env.m.settings.refreshInterval, QStringLiteral("0"));
    EXPECT_FALSE(form->refreshTimer->isActive());

    // The start built the calendar from this month on; the week before reaches into the last,
    // which is built as it is shown.
    EXPECT_FALSE(form->pageLacksDays());
    QTest::mouseClick(form->backDayButton, Qt::LeftButton);
    EXPECT_FALSE(form->pageLacksDays());
    QTest::mouseClick(form->backPeriodButton, Qt::LeftButton);
    EXPECT_FALSE(form->pageLacksDays());
    // A day missing inside a month the calendar holds (a damaged calendar) marks the page.
    env.m.db->execute(QStringLiteral("DELETE FROM 日付 WHERE 日付 = '20240110' ;"));
    QTest::mouseClick(form->forwardPeriodButton, Qt::LeftButton);
    EXPECT_TRUE(form->pageLacksDays());
}

TEST_F(MainWindowTest, SettingsStartTheWaitAnewOrStopIt) {
    make();
    env.clock.seconds = 86390;  // the wait goes on past midnight
    env.m.refreshStamp = 86390;
    env.m.settings.refreshInterval = QStringLiteral("3");
    env.m.settings.refreshSeconds = 180;
    form->scheduleRefresh();
    EXPECT_TRUE(form->refreshTimer->isActive());
    EXPECT_EQ(form->refreshTimer->interval(), 181000);
    env.clock.seconds = 30;
    form->scheduleRefresh();
    EXPECT_EQ(form->refreshTimer->interval(), 141000);
    env.m.settings.refreshInterval = QStringLiteral("0");
    env.m.settings.refreshSeconds = 0;
    form->scheduleRefresh();
    EXPECT_FALSE(form->refreshTimer->isActive());
}

}  // namespace

namespace {

// TZ set to `zone` while it lives, as the user's session would set it.
class Zone {
  public:
    explicit Zone(const char* zone)
        : before_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~Zone() {
        if (had_)
            qputenv("TZ", before_);
        else
            qunsetenv("TZ");
        tzset();
    }

  private:
    QByteArray before_;
    bool had_;
};

// What the start has to tell is shown by the window, once each, in the order it happened and
// in its own box: the param.ini that could not be read (a warning), then the old file converted
// on opening (a message); the start goes on to show the page.
TEST(MainWindowStartTest, ShowsWhatTheStartTellsInItsOrderAndBoxes) {
    Env env;
    ASSERT_TRUE(QDir(env.folder()).mkdir(QStringLiteral("param.ini")));
    QFile jet(QStringLiteral(KROMO_TESTDATA_DIR "/legacy-jet4.mdb"));
    ASSERT_TRUE(jet.copy(env.file(QStringLiteral("data.mdb"))));
    MainWindow form(env.m, env.platform);
    form.load();
    const QString unreadable =
        QStringLiteral("param.iniを読み込めませんでした。既定の設定を使います。");
    const QString converted = QStringLiteral(
        "旧形式のデータベースを変換しました。元のファイルは data.mdb.jet として保存してあります。");
    EXPECT_EQ(env.dialogs.messages, (QStringList{unreadable, converted}));
    EXPECT_EQ(env.dialogs.warnings, QStringList{unreadable});
    ASSERT_NE(env.m.db, nullptr);
    auto* view = static_cast<testing_support::FakeWebView*>(env.platform.webView);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->navigations, QStringList{env.file(QStringLiteral("index.html"))});
}

// On the system's clock, in the users' zones: the page is rebuilt when more than the interval
// has passed since the stamp and not before, at the end of one wait rather than at one of many
// ticks of a timer polling the clock.
TEST(MainWindowClockTest, TheRefreshComesAtItsTimeAndNotBefore) {
    for (const char* zone : {"Asia/Tokyo", "UTC", "America/New_York"}) {
        SCOPED_TRACE(zone);
        Zone inZone(zone);
        Env env;
        env.makeDatabase();
        QStringList ini =
            iniLines(env.file(QStringLiteral("data.mdb")), {"0", "0", "7140", "9735"});
        ini[ini.indexOf(QStringLiteral("[tim]")) + 1] = QStringLiteral("1");
        env.writeIni(ini);
        platform::QtClock clock;
        platform::Platform p{clock, env.dialogs, env.folder(), env.platform.makeWebView};
        MainWindow form(env.m, p);
        form.load();
        auto* view = static_cast<testing_support::FakeWebView*>(p.webView);
        ASSERT_NE(view, nullptr);
        const qsizetype pages = view->navigations.size();
        ASSERT_GE(pages, 1);

        // A Settings made by hand may hold any interval: one second keeps the test short.
        env.m.settings.refreshSeconds = 1;
        env.m.refreshStamp = clock.secondsSinceMidnight();
        QElapsedTimer elapsed;
        elapsed.start();
        QSignalSpy ends(form.refreshTimer, &QTimer::timeout);
        form.scheduleRefresh();
        // More than one second after a stamp rounded to the second is at least one second
        // after the stamp was taken.
        QTest::qWait(900);
        EXPECT_EQ(view->navigations.size(), pages) << "not before its time";
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->navigations.size() == pages + 1; }, 5000));
        EXPECT_GE(elapsed.elapsed(), 1000);
        EXPECT_EQ(ends.count(), 1) << "one wait, not a poll";
        EXPECT_EQ(env.m.refreshStamp, clock.secondsSinceMidnight());
        EXPECT_EQ(view->scrolls.back(), platform::Scroll::Keep);
    }
}

}  // namespace
