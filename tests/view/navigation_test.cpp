// The step buttons, ■, Jump, the auto-refresh and the link routing, over a real database in a
// temporary program folder; the page is observed through index.html and the view's navigations.
#include "view/navigation.h"

#include <gtest/gtest.h>
#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

#include "common/date.h"
#include "support/fakes.h"
#include "support/testutil.h"
#include "view/page.h"

namespace {

using testing_support::Env;

// The web view seam without a widget: records where writePage sent it, and may let time pass
// while the page is built (a slow rebuild).
class RecordingView : public platform::WebView {
  public:
    QWidget* widget() override { return nullptr; }
    void navigate(const QString& path, platform::Scroll scroll) override {
        navigations << path;
        scrolls.push_back(scroll);
        if (onNavigate) onNavigate();
    }
    QStringList navigations;
    std::vector<platform::Scroll> scrolls;
    std::function<void()> onNavigate;
};

ViewDate vd(int y, int m, int d) {
    return ViewDate{static_cast<std::int16_t>(y), static_cast<std::int16_t>(m),
                    static_cast<std::int16_t>(d)};
}

QString show(ViewDate d) {
    return QStringLiteral("%1-%2-%3").arg(d.year).arg(d.month).arg(d.day);
}

class NavigationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        env.m.settings.displayPeriod = QStringLiteral("0");
        env.m.settings.sortByColor = QStringLiteral("0");
        env.m.settings.refreshInterval = QStringLiteral("1");
        env.m.settings.refreshSeconds = 60;
        env.m.settings.backgroundColor = QStringLiteral("CDE7E7");
        env.m.settings.tableColor = QStringLiteral("CDE7E7");
        env.m.settings.borderColor = QStringLiteral("FFE6FF");
        env.m.settings.holidayColor = QStringLiteral("FF8C8C");
        env.m.settings.saturdayColor = QStringLiteral("8CB4FF");
        env.m.settings.hourRowColor = QStringLiteral("008080");
        env.m.settings.appointmentColor = {QString(), QStringLiteral("FFB693"),
                                           QStringLiteral("FF97CB"), QStringLiteral("B4FFB4"),
                                           QStringLiteral("CDE7E7")};
        env.platform.webView = &view;
    }

    // A database whose calendar covers every period the tests show.
    void openDatabase() {
        env.openDatabase(env.makeDatabase());
        store::Database& db = *env.m.db;
        store::Transaction t(db);
        using namespace std::chrono;
        for (sys_days d = sys_days{2023y / 10 / 1}; d <= sys_days{2025y / 6 / 30}; d += days{1}) {
            const year_month_day ymd{d};
            const int wd = common::weekdayNumber(ymd);
            db.execute(QStringLiteral("INSERT INTO 日付 (日付,曜日,色) VALUES (?,?,?)"),
                       {common::dateKey(ymd), QString::number(wd),
                        wd == 1   ? QStringLiteral("Red")
                        : wd == 7 ? QStringLiteral("Blue")
                                  : QStringLiteral("None")});
        }
        t.commit();
    }

    void addAppointment(qint64 id, const QString& day, const QString& title) {
        testing_support::addAppointment(*env.m.db, id,
                                        {day, QStringLiteral("0900"), QStringLiteral("1030"), title,
                                         QStringLiteral(" "), QStringLiteral("1")});
    }

    // The DateKey of the first day heading on the page written last, or "" when there is none.
    QString firstDayOnPage() {
        static const QRegularExpression link(QStringLiteral("index\\.html\\?DATE=(\\d{8})"));
        const auto match = link.match(QString::fromUtf8(env.read(QStringLiteral("index.html"))));
        return match.hasMatch() ? match.captured(1) : QString();
    }

    QString indexPath() const { return env.file(QStringLiteral("index.html")); }

    Env env;
    RecordingView view;
};

// ---- Step buttons -------------------------------------------------------------------------

struct StepCase {
    const char* name;
    ViewDate from;
    const char* disp;
    int n;  // days; 0 means +period, 1000 means -period (the double arrows)
    ViewDate expect;
};

TEST_F(NavigationTest, StepButtonsMoveToTheNormalisedDateAndRebuildFromIt) {
    const StepCase cases[] = {
        {"forward over the year end", vd(2024, 12, 31), "0", 1, vd(2025, 1, 1)},
        {"back over the year start", vd(2024, 1, 1), "0", -1, vd(2023, 12, 31)},
        {"forward to a leap day", vd(2024, 2, 28), "0", 1, vd(2024, 2, 29)},
        {"forward from a leap day", vd(2024, 2, 29), "0", 1, vd(2024, 3, 1)},
        {"back into a leap February", vd(2024, 3, 1), "0", -1, vd(2024, 2, 29)},
        {"forward from a short month", vd(2024, 4, 30), "0", 1, vd(2024, 5, 1)},
        {"30 days over the year end", vd(2024, 12, 20), "2", 0, vd(2025, 1, 19)},
        {"90 days back over the year start", vd(2025, 3, 15), "4", 1000, vd(2024, 12, 15)},
        {"forward 7 (disp 0)", vd(2024, 1, 7), "0", 0, vd(2024, 1, 14)},
        {"forward 15 (disp 1)", vd(2024, 1, 7), "1", 0, vd(2024, 1, 22)},
        {"forward 30 (disp 2)", vd(2024, 1, 7), "2", 0, vd(2024, 2, 6)},
        {"forward 60 (disp 3)", vd(2024, 1, 7), "3", 0, vd(2024, 3, 7)},
        {"forward 90 (disp 4)", vd(2024, 1, 7), "4", 0, vd(2024, 4, 6)},
        {"forward 7 for an unknown disp", vd(2024, 1, 7), "9", 0, vd(2024, 1, 14)},
        {"forward 7 for an empty disp", vd(2024, 1, 7), "", 0, vd(2024, 1, 14)},
        {"back 7 (disp 0)", vd(2024, 1, 7), "0", 1000, vd(2023, 12, 31)},
        {"back 15 (disp 1)", vd(2024, 1, 7), "1", 1000, vd(2023, 12, 23)},
        {"back 30 (disp 2)", vd(2024, 1, 7), "2", 1000, vd(2023, 12, 8)},
        {"back 60 (disp 3)", vd(2024, 1, 7), "3", 1000, vd(2023, 11, 8)},
        {"back 90 (disp 4)", vd(2024, 1, 7), "4", 1000, vd(2023, 10, 9)},
        {"forward from a jumped month 13 day 45", vd(2024, 13, 45), "0", 1, vd(2025, 2, 15)},
        {"back from a jumped month 13 day 45", vd(2024, 13, 45), "0", -1, vd(2025, 2, 13)},
        {"forward from day 0", vd(2024, 3, 0), "0", 1, vd(2024, 3, 1)},
    };
    openDatabase();
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        env.m.viewDate = c.from;
        env.m.settings.displayPeriod = QString::fromLatin1(c.disp);
        env.m.refreshStamp = 4321;
        QFile::remove(indexPath());
        view.navigations.clear();

        const int period = view::periodLength(env.m.settings.displayPeriod);
        EXPECT_TRUE(view::stepBy(env.m, env.platform,
                                 c.n == 0      ? period
                                 : c.n == 1000 ? -period
                                               : c.n)
                        .status.isOk());

        EXPECT_EQ(env.m.viewDate, c.expect) << show(env.m.viewDate).toStdString();
        EXPECT_EQ(firstDayOnPage(), common::dateKey(c.expect.year, c.expect.month, c.expect.day));
        EXPECT_EQ(view.navigations, QStringList{indexPath()});
        EXPECT_EQ(env.m.refreshStamp, 4321) << "only the auto-refresh advances the stamp";
    }
}

TEST_F(NavigationTest, TodayReturnsToTheClocksDateWhateverWasShown) {
    openDatabase();
    env.clock.date = QDate(2024, 2, 29);
    for (ViewDate from : {vd(1999, 5, 5), vd(2024, 13, 45), vd(2024, 2, 29), vd(2025, 6, 1)}) {
        SCOPED_TRACE(show(from).toStdString());
        env.m.viewDate = from;
        QFile::remove(indexPath());
        EXPECT_TRUE(view::today(env.m, env.platform).status.isOk());
        EXPECT_EQ(env.m.viewDate, vd(2024, 2, 29));
        EXPECT_EQ(firstDayOnPage(), QStringLiteral("20240229"));
    }
}

// ---- Jump ---------------------------------------------------------------------------------

TEST_F(NavigationTest, JumpStoresTheTypedNumbersAndTheNextStepNormalisesThem) {
    openDatabase();
    env.m.viewDate = vd(2024, 1, 7);
    EXPECT_TRUE(view::jump(env.m, env.platform, QStringLiteral("20241345")).status.isOk());
    EXPECT_EQ(env.m.viewDate, vd(2024, 13, 45));
    EXPECT_EQ(view.navigations.size(), 1);
    // Month 13 is January 2025; its day 45 is 14 February.
    EXPECT_EQ(firstDayOnPage(), QStringLiteral("20250214"));

    EXPECT_TRUE(view::stepBy(env.m, env.platform, 1).status.isOk());
    EXPECT_EQ(env.m.viewDate, vd(2025, 2, 15));
    EXPECT_EQ(firstDayOnPage(), QStringLiteral("20250215"));

    EXPECT_TRUE(view::jump(env.m, env.platform, QStringLiteral("20240107")).status.isOk());
    EXPECT_EQ(env.m.viewDate, vd(2024, 1, 7));
    EXPECT_EQ(firstDayOnPage(), QStringLiteral("20240107"));
}

TEST_F(NavigationTest, JumpIgnoresAnyTextButEightDigits) {
    const char* texts[] = {
        "2024011",           // 7 characters
        "202401011",         // 9 characters
        "2024/1/1",          // 8 characters, not all digits
        "",                  //
        " 2024010",          // a leading blank
        "2024010x",          //
        "+2024010",          //
        "２０２４０１０７",  // full-width digits
    };
    openDatabase();
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        env.m.viewDate = vd(2024, 5, 5);
        EXPECT_TRUE(view::jump(env.m, env.platform, QString::fromUtf8(t)).status.isOk());
        EXPECT_EQ(env.m.viewDate, vd(2024, 5, 5));
        EXPECT_TRUE(view.navigations.isEmpty());
        EXPECT_FALSE(QFile::exists(indexPath()));
    }
}

// ---- Without a database -------------------------------------------------------------------

TEST_F(NavigationTest, WithoutADatabaseTheViewDateMovesButNothingIsBuilt) {
    env.m.viewDate = vd(2024, 12, 31);
    EXPECT_TRUE(view::stepBy(env.m, env.platform, 1).status.isOk());
    EXPECT_EQ(env.m.viewDate, vd(2025, 1, 1));
    EXPECT_TRUE(view::jump(env.m, env.platform, QStringLiteral("20240301")).status.isOk());
    EXPECT_EQ(env.m.viewDate, vd(2024, 3, 1));
    env.clock.date = QDate(2024, 7, 7);
    EXPECT_TRUE(view::today(env.m, env.platform).status.isOk());
    EXPECT_EQ(env.m.viewDate, vd(2024, 7, 7));

    env.m.refreshStamp = 1000;
    env.clock.seconds = 5000;
    EXPECT_TRUE(view::refreshIfDue(env.m, env.platform).status.isOk());
    env.clock.seconds = 5;  // past midnight: the stamp is left alone too
    EXPECT_TRUE(view::refreshIfDue(env.m, env.platform).status.isOk());
    EXPECT_EQ(env.m.refreshStamp, 1000);

    EXPECT_TRUE(view.navigations.isEmpty());
    EXPECT_FALSE(QFile::exists(indexPath()));
    EXPECT_TRUE(env.dialogs.messages.isEmpty());
}

// ---- Auto-refresh -------------------------------------------------------------------------

struct Tick {
    int now;
    int wait;  // refreshWait at `now`, in ms, before the tick; -1 for no auto-refresh
    bool rebuilds;
    int stampAfter;
};

struct RefreshCase {
    const char* name;
    const char* tim;
    int refreshSeconds;
    int stamp;
    std::vector<Tick> ticks;
};

// The wait the main window sets ends when the tick rebuilds, and not a second before.
TEST_F(NavigationTest, TimerRebuildsOnlyAfterMoreThanTheIntervalHasPassed) {
    const RefreshCase cases[] = {
        {"exactly the interval is not enough", "1", 60, 1000, {{1060, 1000, false, 1000}}},
        {"one second more rebuilds", "1", 60, 1000, {{1061, 0, true, 1061}}},
        {"across midnight",
         "1",
         60,
         86390,
         {{86399, 52000, false, 86390},
          {5, 46000, false, -10},
          {50, 1000, false, -10},
          {51, 0, true, 51},
          {52, 60000, false, 51}}},
        {"counts from the last rebuild",
         "3",
         180,
         0,
         {{180, 1000, false, 0},
          {181, 0, true, 181},
          {361, 1000, false, 181},
          {362, 0, true, 362}}},
        {"tim 0 never rebuilds", "0", 60, 1000, {{5000, -1, false, 1000}, {5, -1, false, 1000}}},
        {"an empty tim reads as 0", "", 60, 1000, {{5000, -1, false, 1000}}},
        {"no interval, no wait", "1", 0, 1000, {{5000, -1, true, 5000}}},
    };
    openDatabase();
    for (const RefreshCase& c : cases) {
        SCOPED_TRACE(c.name);
        env.m.settings.refreshInterval = QString::fromLatin1(c.tim);
        env.m.settings.refreshSeconds = c.refreshSeconds;
        env.m.refreshStamp = c.stamp;
        env.m.viewDate = vd(2024, 1, 7);
        for (const Tick& t : c.ticks) {
            SCOPED_TRACE(t.now);
            view.navigations.clear();
            QFile::remove(indexPath());
            env.clock.seconds = t.now;
            EXPECT_EQ(view::refreshWait(env.m, t.now).value_or(-1), t.wait);
            EXPECT_TRUE(view::refreshIfDue(env.m, env.platform).status.isOk());
            EXPECT_EQ(view.navigations.size(), t.rebuilds ? 1 : 0);
            EXPECT_EQ(QFile::exists(indexPath()), t.rebuilds);
            EXPECT_EQ(env.m.refreshStamp, t.stampAfter);
            EXPECT_EQ(env.m.viewDate, vd(2024, 1, 7)) << "a refresh keeps the period";
        }
    }
}

TEST_F(NavigationTest, SlowRebuildStampsTheTimeItEnded) {
    openDatabase();
    env.m.refreshStamp = 1000;
    env.m.viewDate = vd(2024, 1, 7);
    view.onNavigate = [this] { env.clock.seconds += 3; };  // building the page took 3 s

    env.clock.seconds = 1061;
    EXPECT_TRUE(view::refreshIfDue(env.m, env.platform).status.isOk());
    ASSERT_EQ(view.navigations.size(), 1);
    EXPECT_EQ(env.m.refreshStamp, 1064);

    EXPECT_TRUE(
        view::refreshIfDue(env.m, env.platform).status.isOk());  // the next tick, still at 1064
    EXPECT_EQ(view.navigations.size(), 1);
    env.clock.seconds = 1124;
    EXPECT_TRUE(view::refreshIfDue(env.m, env.platform).status.isOk());
    EXPECT_EQ(view.navigations.size(), 1) << "60 s after the end of the last rebuild";
    env.clock.seconds = 1125;
    EXPECT_TRUE(view::refreshIfDue(env.m, env.platform).status.isOk());
    EXPECT_EQ(view.navigations.size(), 2);
    EXPECT_EQ(env.m.refreshStamp, 1128);
}

TEST_F(NavigationTest, OnlyTheAutoRefreshKeepsWhereThePageWasScrolled) {
    using platform::Scroll;
    openDatabase();
    env.m.viewDate = vd(2024, 1, 7);
    env.m.refreshStamp = 1000;
    env.clock.seconds = 1061;
    const struct {
        const char* name;
        std::function<void()> action;
        Scroll scroll;
    } cases[] = {
        {"forward a period",
         [&] { EXPECT_TRUE(view::stepBy(env.m, env.platform, 7).status.isOk()); }, Scroll::Top},
        {"back a day", [&] { EXPECT_TRUE(view::stepBy(env.m, env.platform, -1).status.isOk()); },
         Scroll::Top},
        {"today", [&] { EXPECT_TRUE(view::today(env.m, env.platform).status.isOk()); },
         Scroll::Top},
        {"jump",
         [&] {
             EXPECT_TRUE(view::jump(env.m, env.platform, QStringLiteral("20240301")).status.isOk());
         },
         Scroll::Top},
        {"a rebuild of the editor or the settings",
         [&] { EXPECT_TRUE(view::writePage(env.m, env.platform).status.isOk()); }, Scroll::Top},
        {"auto-refresh",
         [&] { EXPECT_TRUE(view::refreshIfDue(env.m, env.platform).status.isOk()); }, Scroll::Keep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.scrolls.clear();
        c.action();
        EXPECT_EQ(view.scrolls, std::vector<Scroll>{c.scroll});
    }
}

// ---- Link routing -------------------------------------------------------------------------

TEST_F(NavigationTest, RoutesBothLinkFormsOfThePage) {
    openDatabase();
    addAppointment(15, QStringLiteral("20240107"), QStringLiteral("Visitor"));
    addAppointment(9223372036854775807LL, QStringLiteral("20240108"), QStringLiteral("Last"));
    // A converted Jet file whose AutoNumber was random.
    addAppointment(-5, QStringLiteral("20240109"), QStringLiteral("Random"));
    addAppointment(-9223372036854775807LL - 1, QStringLiteral("20240110"), QStringLiteral("First"));
    const QString page = QUrl::fromLocalFile(indexPath()).toString();
    struct {
        QString address;
        EditorRequest expect;
    } cases[] = {
        {QStringLiteral("index.html?ID=15"), {QStringLiteral("Update"), QStringLiteral("15")}},
        {page + QStringLiteral("?ID=15"), {QStringLiteral("Update"), QStringLiteral("15")}},
        {page + QStringLiteral("?ID=9223372036854775807"),
         {QStringLiteral("Update"), QStringLiteral("9223372036854775807")}},
        {page + QStringLiteral("?ID=-5"), {QStringLiteral("Update"), QStringLiteral("-5")}},
        {page + QStringLiteral("?ID=-9223372036854775808"),
         {QStringLiteral("Update"), QStringLiteral("-9223372036854775808")}},
        {QStringLiteral("index.html?DATE=20240107"),
         {QStringLiteral("Insert"), QStringLiteral("20240107")}},
        {page + QStringLiteral("?DATE=20240107"),
         {QStringLiteral("Insert"), QStringLiteral("20240107")}},
        // A day the calendar lacks still opens the editor; it is not looked up here.
        {page + QStringLiteral("?DATE=20991231"),
         {QStringLiteral("Insert"), QStringLiteral("20991231")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        const std::optional<EditorRequest> r = view::route(env.m, c.address);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->mode, c.expect.mode);
        EXPECT_EQ(r->key, c.expect.key);
    }
}

TEST_F(NavigationTest, RoutingOpensNothingForOtherAddressesAndChangesNoRow) {
    openDatabase();
    addAppointment(1, QStringLiteral("20240107"), QStringLiteral("Meeting"));
    addAppointment(15, QStringLiteral("20240107"), QStringLiteral("Visitor"));
    const auto before = testing_support::storedRows(*env.m.db);
    ASSERT_EQ(before.size(), 2);
    const QString page = QUrl::fromLocalFile(indexPath()).toString();
    const QString addresses[] = {
        page,  // the page itself after writePage
        QStringLiteral("index.html"),
        QStringLiteral("index.html?"),
        QStringLiteral("index.html?ID=2"),  // deleted since the page was built
        QStringLiteral("index.html?ID="),
        QStringLiteral("index.html?ID=1 OR 1=1"),
        QStringLiteral("index.html?ID=1;DELETE FROM スケジュール"),
        QStringLiteral("index.html?ID=99999999999999999999"),
        QStringLiteral("index.html?ID=9223372036854775808"),
        QStringLiteral("index.html?ID=-1"),  // no such appointment
        QStringLiteral("index.html?ID=-"),
        QStringLiteral("index.html?ID=--15"),
        QStringLiteral("index.html?ID=-+15"),
        QStringLiteral("index.html?ID=- 15"),
        QStringLiteral("index.html?ID=15-"),
        QStringLiteral("index.html?ID=-15 OR 1=1"),
        QStringLiteral("index.html?ID=-9223372036854775809"),
        QStringLiteral("index.html?ID=−15"),  // a minus sign that is no hyphen
        QStringLiteral("index.html?ID=+15"),
        QStringLiteral("index.html?ID= 15"),
        QStringLiteral("index.html?ID=15 "),
        QStringLiteral("index.html?ID=0x0F"),
        QStringLiteral("index.html?ID=１５"),
        QStringLiteral("index.html?ID=15#x"),
        QStringLiteral("index.html?DATE=x"),
        QStringLiteral("index.html?DATE="),
        QStringLiteral("index.html?DATE=2024010"),
        QStringLiteral("index.html?DATE=202401071"),
        QStringLiteral("index.html?DATE=2024/1/7"),
        QStringLiteral("index.html?DATE=20240107' OR '1'='1"),
        QStringLiteral("index.html?date=20240107"),
        QStringLiteral("index.html?id=15"),
        QStringLiteral("index.html?XID=15"),
        // As the view reports them, percent-encoded.
        page + QStringLiteral("?ID=1%20OR%201=1"),
        page + QStringLiteral(
                   "?ID=1;DELETE%20FROM%20%E3%82%B9%E3%82%B1%E3%82%B8%E3%83%A5%E3%83%BC%E3%83%AB"),
        page + QStringLiteral("?ID=15%00"),
        page + QStringLiteral("?DATE=2024%2F1%2F7"),
        QUrl(page + QStringLiteral("?ID=1 OR 1=1")).toString(),
        QUrl(page + QStringLiteral("?ID=1;DELETE FROM スケジュール")).toString(QUrl::FullyEncoded),
    };
    for (const QString& a : addresses) {
        SCOPED_TRACE(a.toStdString());
        EXPECT_FALSE(view::route(env.m, a).has_value());
    }
    EXPECT_EQ(testing_support::storedRows(*env.m.db), before);
}

TEST_F(NavigationTest, RoutingAnIdNeedsADatabaseThatAnswers) {
    // No database open: an ID cannot be checked, so it opens nothing.
    EXPECT_FALSE(view::route(env.m, QStringLiteral("index.html?ID=15")).has_value());

    // A lookup the engine refuses gives nothing and raises nothing.
    openDatabase();
    addAppointment(15, QStringLiteral("20240107"), QStringLiteral("Visitor"));
    env.m.db->execute(QStringLiteral("DROP TABLE スケジュール"));
    std::optional<EditorRequest> r;
    EXPECT_NO_THROW(r = view::route(env.m, QStringLiteral("index.html?ID=15")));
    EXPECT_FALSE(r.has_value());
}

}  // namespace

namespace {

TEST(NewAppointmentTest, OpensOnTheDayClickedLastWhileShownElseOnTheFirstDayShown) {
    const struct {
        const char* name;
        ViewDate shown;
        int length;
        const char* lastClicked;
        const char* key;
    } cases[] = {
        {"nothing clicked", {2024, 1, 7}, 7, "", "20240107"},
        {"clicked inside", {2024, 1, 7}, 7, "20240109", "20240109"},
        {"clicked on the last day shown", {2024, 1, 7}, 7, "20240113", "20240113"},
        {"clicked day scrolled out after", {2024, 1, 7}, 7, "20240114", "20240107"},
        {"clicked day scrolled out before", {2024, 1, 7}, 7, "20240106", "20240107"},
        {"a long period holds it", {2024, 1, 7}, 90, "20240330", "20240330"},
        {"shown day past the month's end", {2024, 1, 32}, 7, "", "20240201"},
        {"shown month past the year's end", {2024, 13, 1}, 7, "20250103", "20250103"},
        {"no real day clicked", {2024, 2, 25}, 7, "20240231", "20240225"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(view::newAppointment(c.shown, c.length, QString::fromLatin1(c.lastClicked)),
                  (EditorRequest{QStringLiteral("Insert"), QString::fromLatin1(c.key)}))
            << c.name;
}

}  // namespace
