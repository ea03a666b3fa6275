// The calendar goes on as far as the user moves: a period past the prepared months builds them
// before its page is written, and a series without an end that was imported gets its
// occurrences in every month built later.
#include <gtest/gtest.h>
#include <time.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include "common/date.h"
#include "interop/ical.h"
#include "store/calendar.h"
#include "support/fakes.h"
#include "support/testutil.h"
#include "view/navigation.h"
#include "view/page.h"

namespace {

using testing_support::Env;

class RecordingView : public platform::WebView {
  public:
    QWidget* widget() override { return nullptr; }
    void navigate(const QString& path, platform::Scroll) override { navigations << path; }
    QStringList navigations;
};

// The machine's zone for one test: the expansion at navigation reads the system's zone.
class SystemZone {
  public:
    explicit SystemZone(const QByteArray& zone)
        : old_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~SystemZone() {
        if (had_)
            qputenv("TZ", old_);
        else
            qunsetenv("TZ");
        tzset();
    }

  private:
    QByteArray old_;
    bool had_;
};

struct Schedule {
    Env env;
    RecordingView view;

    Schedule() {
        env.clock.date = QDate(2026, 12, 20);
        env.m.settings.displayPeriod = QStringLiteral("0");  // 7 days
        env.m.settings.sortByColor = QStringLiteral("0");
        env.platform.webView = &view;
        env.openDatabase(env.makeDatabase());
        // The start-up's calendar: December 2026 and the twelve months after it.
        view::prefillCalendar(env.m, 2026, 12);
    }
    store::Database& db() { return *env.m.db; }

    QStringList daysOnPage() {
        static const QRegularExpression link(QStringLiteral("index\\.html\\?DATE=(\\d{8})"));
        QStringList out;
        for (const auto& m : link.globalMatch(QString::fromUtf8(env.read("index.html"))))
            out << m.captured(1);
        return out;
    }
    int daysInCalendar(const QString& yyyymm) {
        return db()
            .openRecordset(QStringLiteral("SELECT count(*) FROM 日付 WHERE 日付 LIKE ? ;"),
                           {yyyymm + "*"})
            .firstText()
            .toInt();
    }
    QString colorOf(const QString& key) {
        const auto row =
            db().openRecordset(QStringLiteral("SELECT 色 FROM 日付 WHERE 日付 = ? ;"), {key})
                .first();
        return row ? row->text(0) : QStringLiteral("<none>");
    }
};

struct CalendarAhead : ::testing::Test, Schedule {};

QStringList keysFrom(int y, int m, int d, int n) {
    QStringList out;
    for (int i = 0; i < n; ++i) out << common::dateKey(y, m, d + i);
    return out;
}

// ---- Moving past the prepared calendar ------------------------------------------------------

struct MoveCase {
    const char* name;
    ViewDate from;
    std::function<view::PageOutcome(Session&, platform::Platform&)> move;
    const char* hol;  // the holidays chosen: "" by law, "0" the fixed table
    QStringList page;
    QStringList monthsBuilt;  // whole, after the move
    const char* holidayKey;   // a day whose colour tells the rules it was built by
    const char* holidayColor;
};

TEST_F(CalendarAhead, MovingPastTheCalendarBuildsItsMonthsBeforeThePageIsWritten) {
    const auto step = [](int n) {
        return [n](Session& m, platform::Platform& p) { return view::stepBy(m, p, n); };
    };
    const auto jump = [](const char* key) {
        return [key](Session& m, platform::Platform& p) { return view::jump(m, p, key); };
    };
    // The prepared calendar ends on 31 December 2027.
    const MoveCase cases[] = {
        {"▶ onto the first day past the calendar",
         {2027, 12, 25},
         step(1),
         "",
         keysFrom(2027, 12, 26, 7),
         {"202801"},
         "20280101",
         "Red"},
        {"▶▶ a week past the calendar",
         {2027, 12, 29},
         step(7),
         "",
         keysFrom(2028, 1, 5, 7),
         {"202801"},
         "20280110",
         "Red"},
        {"Jump five years ahead, holidays by law",
         {2026, 12, 20},
         jump("20311220"),
         "",
         keysFrom(2031, 12, 20, 7),
         {"203112"},
         "20311223",
         "None"},
        {"Jump five years ahead, the fixed table",
         {2026, 12, 20},
         jump("20311220"),
         "0",
         keysFrom(2031, 12, 20, 7),
         {"203112"},
         "20311223",
         "Red"},
        // Today is 20 December 2026 and the calendar begins with that month: the weeks
        // before it are built as well, so last week can be seen and entered.
        {"◀ into the month before the calendar",
         {2026, 12, 4},
         step(-7),
         "",
         keysFrom(2026, 11, 27, 7),
         {"202611"},
         "20261123",
         "Red"},
        {"Jump two years back, the fixed table",
         {2026, 12, 20},
         jump("20241230"),
         "0",
         keysFrom(2024, 12, 30, 7),
         {"202412", "202501"},
         "20250101",
         "Red"},
        {"Jump over a year end",
         {2026, 12, 20},
         jump("20351228"),
         "",
         keysFrom(2035, 12, 28, 7),
         {"203512", "203601"},
         "20360101",
         "Red"},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        Schedule f;
        f.env.m.settings.holidaysByLaw = QString::fromUtf8(c.hol);
        f.env.m.viewDate = c.from;
        // An appointment already on the last day the period shows, as an import leaves one.
        testing_support::addAppointment(f.db(),
                                        {c.page.last(), "0900", "1000", "先の予定", " ", "1"});
        const view::PageOutcome moved = c.move(f.env.m, f.env.platform);
        EXPECT_TRUE(moved.status.isOk());
        EXPECT_FALSE(moved.lacksDays) << "the page lacks days";
        EXPECT_EQ(f.daysOnPage(), c.page);
        EXPECT_TRUE(f.env.read("index.html").contains("先の予定"));
        for (const QString& month : c.monthsBuilt) {
            const auto last = common::parseDateKey(
                common::dateKey(month.left(4).toInt(), month.mid(4).toInt() + 1, 0));
            EXPECT_EQ(f.daysInCalendar(month), int(unsigned(last->day()))) << month.toStdString();
        }
        EXPECT_EQ(f.colorOf(c.holidayKey), c.holidayColor);
    }
}

TEST_F(CalendarAhead, DaysAlreadyPreparedGiveTheSamePageAndMonthsBeforeTodayAreBuiltToo) {
    testing_support::addAppointment(db(), {"20270105", "0900", "1000", "会議", " ", "2"});
    env.m.viewDate = {2027, 1, 3};
    const QByteArray expected = view::pageText(env.m.settings, env.m.viewDate, db());
    EXPECT_TRUE(view::writePage(env.m, env.platform).status.isOk());
    EXPECT_EQ(env.read("index.html"), expected);

    // Before the current month the calendar is built too: the page has every day it shows.
    env.m.viewDate = {2026, 11, 27};
    EXPECT_FALSE(view::writePage(env.m, env.platform).lacksDays);
    EXPECT_EQ(daysInCalendar("202611"), 30);
    EXPECT_EQ(daysOnPage(), keysFrom(2026, 11, 27, 7));
}

// ---- A series without an end ------------------------------------------------------------

// A weekly meeting as a Google calendar exports it, in Tokyo time, with no end; one of its
// occurrences five years ahead is moved to the afternoon.
const QByteArray kWeeklyMeeting =
    "BEGIN:VCALENDAR\r\nPRODID:-//Google Inc//Google Calendar 70.9054//EN\r\nVERSION:2.0\r\n"
    "CALSCALE:GREGORIAN\r\nMETHOD:PUBLISH\r\nX-WR-CALNAME:仕事\r\nX-WR-TIMEZONE:Asia/Tokyo\r\n"
    "BEGIN:VTIMEZONE\r\nTZID:Asia/Tokyo\r\nX-LIC-LOCATION:Asia/Tokyo\r\nBEGIN:STANDARD\r\n"
    "TZOFFSETFROM:+0900\r\nTZOFFSETTO:+0900\r\nTZNAME:JST\r\nDTSTART:19700101T000000\r\n"
    "END:STANDARD\r\nEND:VTIMEZONE\r\n"
    "BEGIN:VEVENT\r\nDTSTART;TZID=Asia/Tokyo:20261201T100000\r\n"
    "DTEND;TZID=Asia/Tokyo:20261201T110000\r\nRRULE:FREQ=WEEKLY;BYDAY=TU\r\n"
    "EXDATE;TZID=Asia/Tokyo:20311209T100000\r\n"
    "DTSTAMP:20261120T000000Z\r\nUID:7kq3weekly@google.com\r\nSUMMARY:定例会議\r\n"
    "END:VEVENT\r\n"
    "BEGIN:VEVENT\r\nDTSTART;TZID=Asia/Tokyo:20311216T150000\r\n"
    "DTEND;TZID=Asia/Tokyo:20311216T160000\r\nRECURRENCE-ID;TZID=Asia/Tokyo:20311216T100000\r\n"
    "DTSTAMP:20261120T000000Z\r\nUID:7kq3weekly@google.com\r\nSUMMARY:定例会議（午後）\r\n"
    "END:VEVENT\r\nEND:VCALENDAR\r\n";

// The rows the meeting of `day` at `hour` Tokyo time stands as in `zone`.
testing_support::Row meetingIn(const QTimeZone& zone, QDate day, int hour, const QString& title) {
    const QDateTime start =
        QDateTime(day, QTime(hour, 0), QTimeZone("Asia/Tokyo")).toTimeZone(zone);
    const QDateTime end = start.addSecs(3600);
    return {start.date().toString("yyyyMMdd"),
            start.time().toString("HHmm"),
            end.time().toString("HHmm"),
            title,
            " ",
            "1"};
}

std::vector<testing_support::Row> rowsOfMonth(store::Database& db, const QString& yyyymm) {
    std::vector<testing_support::Row> out;
    for (const auto& r : testing_support::rows(db))
        if (r.date.startsWith(yyyymm)) out.push_back(r);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.date < b.date; });
    return out;
}

class OpenSeriesInZones : public CalendarAhead,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(OpenSeriesInZones, AWeeklyMeetingWithoutEndIsOnThePageFiveYearsAhead) {
    SystemZone machine(GetParam());
    ASSERT_EQ(interop::localZone().id, QString::fromLatin1(GetParam()));
    const QTimeZone zone(GetParam());
    interop::ImportOptions o;
    o.today = env.clock.date;
    interop::importCalendar(db(), kWeeklyMeeting, o);

    // Five years ahead (a Monday), the second week of December 2031.
    EXPECT_TRUE(view::jump(env.m, env.platform, QStringLiteral("20311215")).status.isOk());
    const QString page = QString::fromUtf8(env.read("index.html"));
    EXPECT_TRUE(page.contains("定例会議（午後）")) << GetParam();

    // Every Tuesday of the month but the one left out, the moved one at its own time.
    const std::vector<testing_support::Row> december = {
        meetingIn(zone, {2031, 12, 2}, 10, "定例会議"),
        meetingIn(zone, {2031, 12, 16}, 15, "定例会議（午後）"),
        meetingIn(zone, {2031, 12, 23}, 10, "定例会議"),
        meetingIn(zone, {2031, 12, 30}, 10, "定例会議"),
    };
    std::vector<testing_support::Row> expected;
    for (const auto& r : december)
        if (r.date.startsWith("203112")) expected.push_back(r);
    EXPECT_EQ(rowsOfMonth(db(), "203112"), expected);

    // A month between, built later, gets its meetings too; moving about again and a second
    // import of the same file write none twice.
    EXPECT_TRUE(view::jump(env.m, env.platform, QStringLiteral("20290605")).status.isOk());
    const std::vector<testing_support::Row> june = rowsOfMonth(db(), "202906");
    EXPECT_EQ(june.size(), 4u);  // 5, 12, 19, 26 June 2029 (Tokyo)
    interop::importCalendar(db(), kWeeklyMeeting, o);
    EXPECT_TRUE(view::jump(env.m, env.platform, QStringLiteral("20311215")).status.isOk());
    EXPECT_TRUE(view::stepBy(env.m, env.platform, 7).status.isOk());
    EXPECT_EQ(rowsOfMonth(db(), "203112"), expected);
    EXPECT_EQ(rowsOfMonth(db(), "202906"), june);
    // The series runs on within the prepared calendar as it was imported: each Tuesday once.
    EXPECT_EQ(rowsOfMonth(db(), "202712").size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(Zones, OpenSeriesInZones,
                         ::testing::Values("Asia/Tokyo", "UTC", "America/New_York"));

}  // namespace
