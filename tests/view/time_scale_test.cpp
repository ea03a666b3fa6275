// Every day of the page on one time scale in the real web view: the hours of all days stand at
// the same x whatever the titles, and a title too long for its cell ends in an ellipsis and is
// whole in the cell's tooltip. The page shown is the generator's file as it stands.
#include <gtest/gtest.h>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QWebEngineView>
#include <memory>

#include "platform/web_view.h"
#include "support/fakes.h"
#include "support/testutil.h"
#include "support/webview_helpers.h"
#include "view/page.h"

namespace {

using testing_support::addAppointment;
using testing_support::addPlainCalendar;
using testing_support::kWebTimeout;

const QString kLongTitle = QStringLiteral("取引先との打ち合わせと工場見学、その後の懇親会の段取り");
const QString kLongWord = QStringLiteral("Supercalifragilisticexpialidocious-quarterly-review");

// A week whose days hold very different text: short and long titles, a word without breaks,
// many narrow cells, none at all, a whole day, overlaps.
void addWeek(store::Database& db) {
    addAppointment(db, {"20240108", "0900", "1000", "会議", " ", "1"});
    addAppointment(db, {"20240109", "1000", "1100", kLongTitle, " ", "2"});
    for (int h = 0; h < 8; ++h)
        addAppointment(
            db,
            {"20240110",
             QStringLiteral("%1%2").arg(h / 2, 2, 10, QLatin1Char('0')).arg(h % 2 ? "30" : "00"),
             QStringLiteral("%1%2")
                 .arg((h + 1) / 2, 2, 10, QLatin1Char('0'))
                 .arg((h + 1) % 2 ? "30" : "00"),
             QStringLiteral("朝の作業その%1").arg(h), " ", "3"});
    addAppointment(db, {"20240112", "0000", "2400", "終日の研修", " ", "1"});
    addAppointment(db, {"20240113", "0900", "1200", "Design review with the whole team", " ", "2"});
    addAppointment(db, {"20240113", "0930", "1030", "来客", " ", "1"});
    addAppointment(db, {"20240114", "2330", "2400", kLongWord, " ", "4"});
}

class TimeScaleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        env.openDatabase(env.makeDatabase());
        addPlainCalendar(*env.m.db, QStringLiteral("20240101"), QStringLiteral("20240131"));
        QFile::copy(QStringLiteral(KROMO_PROGRAM_DIR "/p.gif"), env.file(QStringLiteral("p.gif")));
        addWeek(*env.m.db);
        host = std::make_unique<QWidget>();
        web = std::make_unique<platform::QtWebView>(host.get(), env.folder());
        web->documentComplete = [this](const QString&) { ++loads; };
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }
    void TearDown() override {
        host.reset();
        web.reset();
    }

    // The week's page written by the generator and shown in a view `width` pixels wide.
    void show(int width, int height = 700) {
        host->resize(width, height);
        web->view()->resize(width, height);
        settings::Settings s = settings::defaultSettings(env.folder());
        testing_support::writeAll(env.file(QStringLiteral("index.html")),
                                  view::pageText(s, {2024, 1, 8}, *env.m.db));
        const int before = loads;
        web->navigate(env.file(QStringLiteral("index.html")), platform::Scroll::Top);
        ASSERT_TRUE(QTest::qWaitFor([&] { return loads > before; }, kWebTimeout));
    }
    QVariant inspect(const QString& code) {
        return testing_support::inspect(web->view()->page(), code);
    }

    testing_support::Env env;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<platform::QtWebView> web;
    int loads = 0;
};

// The left edge and width of each hour heading of each day, as the view lays them out.
const char kHourBoxes[] =
    "JSON.stringify(Array.from(document.querySelectorAll('td>table')).map(function(t){"
    "return Array.from(t.rows[1].cells).map(function(c){var r=c.getBoundingClientRect();"
    "return [r.left,r.width];});}))";

TEST_F(TimeScaleTest, HoursOfEveryDayStandAtTheSameX) {
    // The first-start window's view, and a wide one.
    for (int width : {629, 1400}) {
        SCOPED_TRACE(width);
        show(width);
        const QJsonArray days =
            QJsonDocument::fromJson(inspect(QLatin1String(kHourBoxes)).toString().toUtf8()).array();
        ASSERT_EQ(days.size(), 7);
        const QJsonArray first = days[0].toArray();
        ASSERT_EQ(first.size(), 24);
        const double hourWidth = first[0].toArray()[1].toDouble();
        EXPECT_GT(hourWidth * 24, width * 0.8);
        for (int d = 0; d < days.size(); ++d) {
            const QJsonArray hours = days[d].toArray();
            ASSERT_EQ(hours.size(), 24) << "day " << d;
            for (int h = 0; h < 24; ++h) {
                const QJsonArray box = hours[h].toArray();
                EXPECT_NEAR(box[0].toDouble(), first[h].toArray()[0].toDouble(), 1.0)
                    << "day " << d << " hour " << h;
                EXPECT_NEAR(box[1].toDouble(), hourWidth, 1.0) << "day " << d << " hour " << h;
            }
        }
    }
}

// The scroll bar that stands while a page is parsed (so that the time scale is laid out once)
// stays only where the page needs it: the week is shorter than a tall view and taller than a
// low one.
TEST_F(TimeScaleTest, AScrollBarStandsOnlyBesideAPageTallerThanTheView) {
    const QString bar = QStringLiteral("window.innerWidth - document.documentElement.clientWidth");
    for (const auto& [height, scrolls] : {std::pair{900, false}, std::pair{200, true}}) {
        SCOPED_TRACE(height);
        show(900, height);
        EXPECT_EQ(
            inspect(QStringLiteral("document.documentElement.scrollHeight > innerHeight")).toBool(),
            scrolls);
        EXPECT_EQ(inspect(bar).toInt() > 0, scrolls);
    }
}

TEST_F(TimeScaleTest, ALongTitleEndsInAnEllipsisAndIsWholeInItsTooltip) {
    show(629);
    const struct {
        QString title;
        bool cut;
    } cells[] = {
        {kLongTitle, true},
        {kLongWord, true},
        {QStringLiteral("Design review with the whole team"), true},
        {QStringLiteral("終日の研修"), false},
    };
    for (const auto& c : cells) {
        SCOPED_TRACE(c.title.toStdString());
        const QString code =
            QStringLiteral(
                "(function(){var as=document.querySelectorAll('a[href*=\"?ID=\"]');"
                "for(var i=0;i<as.length;++i){if(as[i].textContent!==%1)continue;"
                "var a=as[i],td=a.closest('td'),st=getComputedStyle(a);"
                "var hour=document.querySelector('td>table').rows[1].cells[0];"
                "return JSON.stringify({tip:td.title,line:hour.getBoundingClientRect().height,"
                "over:a.scrollWidth>a.clientWidth,ellipsis:st.textOverflow,"
                "height:td.getBoundingClientRect().height});}return '';})()")
                .arg(QString::fromUtf8(QJsonDocument(QJsonArray{c.title})
                                           .toJson(QJsonDocument::Compact)
                                           .mid(1)
                                           .chopped(1)));
        const QJsonObject o = QJsonDocument::fromJson(inspect(code).toString().toUtf8()).object();
        ASSERT_FALSE(o.isEmpty());
        EXPECT_EQ(o[QStringLiteral("tip")].toString(), c.title);
        EXPECT_EQ(o[QStringLiteral("over")].toBool(), c.cut);
        EXPECT_EQ(o[QStringLiteral("ellipsis")].toString(), QStringLiteral("ellipsis"));
        // One line of text, as high as an hour heading, not a character a line.
        EXPECT_NEAR(o[QStringLiteral("height")].toDouble(), o[QStringLiteral("line")].toDouble(),
                    1.0);
    }
}

}  // namespace
