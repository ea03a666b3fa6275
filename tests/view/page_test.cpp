// The schedule page: its text byte for byte, the layout of a day's appointments on the
// half-hour grid, the period shown, and writing index.html.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "platform/textfile.h"
#include "store/calendar.h"
#include "support/fakes.h"
#include "support/testutil.h"
#include "view/page.h"

namespace {

using testing_support::Env;

settings::Settings defaults() {
    return settings::defaultSettings(QString());
}

// The page's lines without their CR LF; fails when a CR or LF stands anywhere else or the
// text does not end with a line end.
QStringList linesOf(const QByteArray& page) {
    EXPECT_EQ(page.count('\r'), page.count("\r\n"));
    EXPECT_EQ(page.count('\n'), page.count("\r\n"));
    EXPECT_TRUE(page.endsWith("\r\n"));
    QStringList lines = QString::fromUtf8(page).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

QString hourRow(const char* tm) {
    QString row = QStringLiteral("<TR BGCOLOR=#%1>").arg(QLatin1String(tm));
    for (int h = 0; h < 24; ++h) row += QStringLiteral("<TD ALIGN=CENTER COLSPAN=2>%1</TD>").arg(h);
    return row + QStringLiteral("</TR>");
}

QString columnRow(const char* tm) {
    QString row = QStringLiteral("<TR BGCOLOR=#%1>").arg(QLatin1String(tm));
    for (int c = 0; c < 48; ++c) row += QStringLiteral("<TD HEIGHT=7><IMG SRC=\"p.gif\"></TD>");
    return row + QStringLiteral("</TR>");
}

QString sp(int n) {
    return QStringLiteral("<TD COLSPAN=%1><IMG SRC=\"p.gif\"></TD>").arg(n);
}

QString cell(int n, const char* color, int id, const QString& title) {
    return QStringLiteral("<TD COLSPAN=%1 BGCOLOR=#%2><A HREF=\"index.html?ID=%3\">%4</A></TD>")
        .arg(n)
        .arg(QLatin1String(color))
        .arg(id)
        .arg(title);
}

const char* const kC1 = "FFB693";
const char* const kC2 = "FF97CB";
const char* const kTc = "CDE7E7";

struct PageFixture : ::testing::Test {
    Env env;
    settings::Settings s = defaults();

    PageFixture() { env.openDatabase(env.makeDatabase()); }
    store::Database& db() { return *env.m.db; }

    void month(int year, int month) { store::buildMonths(db(), year, month, 1); }
    void add(qint64 id, const char* date, const char* start, const char* end, const QString& title,
             const char* flag) {
        testing_support::addAppointment(
            db(), id,
            {QString::fromLatin1(date), QString::fromLatin1(start), QString::fromLatin1(end), title,
             QStringLiteral(" "), QString::fromLatin1(flag)});
    }
    QByteArray page(ViewDate first, bool* overflow = nullptr) {
        return view::pageText(s, first, db(), overflow);
    }
    // The appointment rows of the first day shown.
    QStringList firstDayRows(ViewDate first) {
        const QStringList lines = linesOf(page(first));
        QStringList rows;
        for (int i = 4; i < lines.size() && lines[i] != QLatin1String("</TABLE>"); ++i)
            rows << lines[i];
        return rows;
    }
    QStringList dateLinks(const QByteArray& text) {
        static const QRegularExpression re(QStringLiteral("index\\.html\\?DATE=(\\d+)\""));
        QStringList keys;
        for (auto it = re.globalMatch(QString::fromUtf8(text)); it.hasNext();)
            keys << it.next().captured(1);
        return keys;
    }
};

using PageTest = PageFixture;

TEST_F(PageTest, WorkedExampleLineByLine) {
    month(2024, 1);
    add(12, "20240107", "0900", "1030", "Meeting", "1");
    add(15, "20240107", "1000", "1200", "Visitor", "2");
    add(17, "20240107", "1300", "1400", "Lunch", "4");

    const QString heading =
        "<TR><TD BGCOLOR=#FF8C8C><A HREF=\"index.html?DATE=20240107\">2024<BR><DIV "
        "ALIGN=RIGHT>1/7<BR>(Sun)</A></DIV></TD><TD VALIGN=TOP><TABLE BORDER=1 "
        "BORDERCOLOR=#008080 BGCOLOR=#CDE7E7 CELLSPACING=0><TR><TD COLSPAN=48 "
        "WIDTH=10000><IMG SRC=\"p.gif\"></TD></TR>" +
        hourRow("FFE6FF");
    const QStringList opening = {
        "<BODY BGCOLOR=#B3D9FF TEXT=#000000>",
        "<TABLE BORDER=1 BORDERCOLOR=#008080 BGCOLOR=#CDE7E7 CELLSPACING=0>"};
    struct Case {
        const char* sort;
        QStringList rows;
    } cases[] = {
        {"0",
         {"<TR>" + sp(18) + cell(3, kC1, 12, "Meeting") + sp(5) + cell(2, kTc, 17, "Lunch") +
              sp(20),
          "</TR>", "<TR>" + sp(20) + cell(4, kC2, 15, "Visitor") + sp(24), "</TR>"}},
        {"1",
         {"<TR>" + sp(18) + cell(3, kC1, 12, "Meeting") + sp(27), "</TR>",
          "<TR>" + sp(20) + cell(4, kC2, 15, "Visitor") + sp(24), "</TR>",
          "<TR>" + sp(26) + cell(2, kTc, 17, "Lunch") + sp(20), "</TR>"}},
    };
    for (const auto& c : cases) {
        s.sortByColor = c.sort;
        QStringList expected = opening;
        expected << heading << columnRow("FFE6FF") << c.rows << "</TABLE>"
                 << "</TD></TR>";
        const QStringList lines = linesOf(page({2024, 1, 7}));
        ASSERT_GE(lines.size(), expected.size()) << "sort " << c.sort;
        for (int i = 0; i < expected.size(); ++i)
            EXPECT_EQ(lines[i], expected[i]) << "sort " << c.sort << ", line " << i + 1;
        // The six days after it have no appointments: four lines each.
        EXPECT_EQ(lines.size(), expected.size() + 6 * 4) << "sort " << c.sort;
        EXPECT_EQ(lines.last(), "</TD></TR>");
    }
}

TEST_F(PageTest, PeriodLengthAcrossTheYearEnd) {
    store::prefill(db(), 2024, 12, store::HolidayRules::Table);
    struct Case {
        const char* disp;
        int days;
    } cases[] = {{"0", 7}, {"1", 15}, {"2", 30}, {"3", 60}, {"4", 90},
                 {"5", 7}, {"9", 7},  {"", 7},   {"00", 7}};
    for (const auto& c : cases) {
        s.displayPeriod = c.disp;
        bool overflow = true;
        const QStringList keys = dateLinks(page({2024, 12, 20}, &overflow));
        QStringList expected;
        for (int i = 0; i < c.days; ++i)
            expected << QDate(2024, 12, 20).addDays(i).toString(QStringLiteral("yyyyMMdd"));
        EXPECT_EQ(keys, expected) << "disp \"" << c.disp << "\"";
        EXPECT_FALSE(overflow) << c.disp;
    }
}

TEST_F(PageTest, ViewDateOutOfRangeIsNormalised) {
    store::prefill(db(), 2025, 1, store::HolidayRules::Table);
    const QByteArray text = page({2024, 13, 45});
    const QStringList keys = dateLinks(text);
    ASSERT_EQ(keys.size(), 7);
    EXPECT_EQ(keys.first(), "20250214");
    EXPECT_EQ(keys.last(), "20250220");
    EXPECT_TRUE(text.contains("2025<BR><DIV ALIGN=RIGHT>2/14<BR>(Fri)</A>"));
}

TEST_F(PageTest, HeadingColorAndWeekdayName) {
    struct Row {
        const char* weekday;
        const char* color;
        const char* attribute;
        const char* name;
    } rows[] = {
        {"7", "Blue", " BGCOLOR=#8C8CFF", "Sat"},
        {"1", "Red", " BGCOLOR=#FF8C8C", "Sun"},
        {"2", "Red", " BGCOLOR=#FF8C8C", "Mon"},
        {"4", "None", "", "Wed"},
        {"8", "Green", "", ""},
        {"0", "red", "", ""},
        {"", "", "", ""},
    };
    int d = 1;
    for (const auto& r : rows)
        db().execute(QStringLiteral("INSERT INTO 日付 (日付,曜日,色) VALUES (?,?,?) ;"),
                     {QStringLiteral("203001%1").arg(d++, 2, 10, QLatin1Char('0')),
                      QString::fromLatin1(r.weekday), QString::fromLatin1(r.color)});
    const QStringList lines = linesOf(page({2030, 1, 1}));
    ASSERT_EQ(lines.size(), 2 + 7 * 4);
    d = 1;
    for (const auto& r : rows) {
        const QString expected =
            QStringLiteral(
                "<TR><TD%1><A HREF=\"index.html?DATE=203001%2\">2030<BR><DIV "
                "ALIGN=RIGHT>1/%3<BR>(%4)</A></DIV></TD><TD VALIGN=TOP><TABLE ")
                .arg(QLatin1String(r.attribute))
                .arg(d, 2, 10, QLatin1Char('0'))
                .arg(d)
                .arg(QLatin1String(r.name));
        EXPECT_TRUE(lines[2 + (d - 1) * 4].startsWith(expected))
            << r.weekday << "/" << r.color << ": "
            << lines[2 + (d - 1) * 4].left(120).toStdString();
        ++d;
    }
}

struct Appt {
    const char* start;
    const char* end;
    const char* flag;
    QString title;
};

TEST_F(PageTest, AppointmentRows) {
    month(2024, 1);
    struct Case {
        const char* name;
        const char* sort;
        std::vector<Appt> appts;  // IDs 1, 2, ... in this order
        QStringList rows;
    } cases[] = {
        {"whole day is one cell of 48, row closed on its line",
         "0",
         {{"0000", "2400", "1", "A"}},
         {"<TR>" + cell(48, kC1, 1, "A") + "</TR>"}},
        {"appointments that follow each other share a row",
         "0",
         {{"0900", "1000", "1", "A"}, {"1000", "1100", "2", "B"}},
         {"<TR>" + sp(18) + cell(2, kC1, 1, "A") + cell(2, kC2, 2, "B") + sp(26), "</TR>"}},
        {"overlapping appointments take two rows",
         "0",
         {{"0900", "1000", "1", "A"}, {"0930", "1030", "1", "B"}},
         {"<TR>" + sp(18) + cell(2, kC1, 1, "A") + sp(28), "</TR>",
          "<TR>" + sp(19) + cell(2, kC1, 2, "B") + sp(27), "</TR>"}},
        {"three overlapping take three rows, a later one joins the first",
         "0",
         {{"0900", "1200", "1", "A"},
          {"1000", "1100", "1", "B"},
          {"1030", "1130", "1", "C"},
          {"1300", "1400", "1", "D"}},
         {"<TR>" + sp(18) + cell(6, kC1, 1, "A") + sp(2) + cell(2, kC1, 4, "D") + sp(20), "</TR>",
          "<TR>" + sp(20) + cell(2, kC1, 2, "B") + sp(26), "</TR>",
          "<TR>" + sp(21) + cell(2, kC1, 3, "C") + sp(25), "</TR>"}},
        {"rows follow the start times, not the IDs",
         "0",
         {{"1300", "1400", "1", "Late"}, {"0900", "1000", "2", "Early"}},
         {"<TR>" + sp(18) + cell(2, kC2, 2, "Early") + sp(6) + cell(2, kC1, 1, "Late") + sp(20),
          "</TR>"}},
        // A cell of span 0 is drawn one column wide: every later cell of its row would
        // stand half an hour late.
        {"a row from 0000 to 0000 covers the first half hour and pushes the row on",
         "0",
         {{"0000", "0000", "1", "A"}, {"0900", "1000", "2", "B"}},
         {"<TR>" + cell(1, kC1, 1, "A") + sp(17) + cell(2, kC2, 2, "B") + sp(28), "</TR>"}},
        {"a row covering no time is placed like a cell of one half hour",
         "0",
         {{"0900", "0900", "1", "A"}, {"0900", "1000", "2", "B"}, {"0930", "1000", "2", "C"}},
         {"<TR>" + sp(18) + cell(1, kC1, 1, "A") + cell(1, kC2, 3, "C") + sp(28), "</TR>",
          "<TR>" + sp(18) + cell(2, kC2, 2, "B") + sp(28), "</TR>"}},
        {"times off the grid cover every half hour they touch",
         "0",
         {{"0915", "1045", "1", "A"}, {"1045", "1050", "1", "B"}, {"1050", "1100", "1", "C"}},
         {"<TR>" + sp(18) + cell(4, kC1, 1, "A") + sp(26), "</TR>",
          "<TR>" + sp(21) + cell(1, kC1, 2, "B") + sp(26), "</TR>",
          "<TR>" + sp(21) + cell(1, kC1, 3, "C") + sp(26), "</TR>"}},
        {"an end and the next start in the same half hour take two rows",
         "0",
         {{"0900", "0915", "1", "A"}, {"0915", "1000", "2", "B"}, {"1000", "1030", "1", "C"}},
         {"<TR>" + sp(18) + cell(1, kC1, 1, "A") + sp(1) + cell(1, kC1, 3, "C") + sp(27), "</TR>",
          "<TR>" + sp(18) + cell(2, kC2, 2, "B") + sp(28), "</TR>"}},
        {"an unreadable time leaves its appointment out",
         "0",
         {{"9x00", "1000", "1", "A"},
          {"093", "1000", "1", "B"},
          {"2500", "2600", "1", "C"},
          {"0960", "1000", "1", "D"},
          {"1000", "", "1", "E"},
          {"1100", "1200", "1", "F"},
          {"+900", "1000", "1", "G"}},
         {"<TR>" + sp(22) + cell(2, kC1, 6, "F") + sp(24), "</TR>"}},
        {"an end before the start covers the half hour at the start",
         "0",
         {{"1000", "0900", "1", "A"}, {"1030", "1100", "2", "B"}},
         {"<TR>" + sp(20) + cell(1, kC1, 1, "A") + cell(1, kC2, 2, "B") + sp(26), "</TR>"}},
        {"a row at 24:00 covers the day's last half hour; nothing reaches past the end",
         "0",
         {{"2330", "2459", "1", "A"}, {"2400", "2400", "1", "B"}, {"2400", "0000", "2", "C"}},
         {"<TR>" + sp(47) + cell(1, kC1, 1, "A") + "</TR>",
          "<TR>" + sp(47) + cell(1, kC1, 2, "B") + "</TR>",
          "<TR>" + sp(47) + cell(1, kC2, 3, "C") + "</TR>"}},
        {"an unknown フラグ, and フラグ 4, are drawn in tc",
         "0",
         {{"0900", "1000", "5", "A"}, {"1100", "1200", "", "B"}, {"1300", "1400", "4", "C"}},
         {"<TR>" + sp(18) + cell(2, kTc, 1, "A") + sp(2) + cell(2, kTc, 2, "B") + sp(2) +
              cell(2, kTc, 3, "C") + sp(20),
          "</TR>"}},
        {"a title's & < > and \" are character references, the rest as stored",
         "0",
         {{"0900", "1000", "1", "<b>\"会議\" & 'x'</b>&amp;"}},
         {"<TR>" + sp(18) +
              cell(2, kC1, 1, "&lt;b&gt;&quot;会議&quot; &amp; 'x'&lt;/b&gt;&amp;amp;") + sp(28),
          "</TR>"}},
        {"sort 1: colour 2 before colour 4, whatever the start",
         "1",
         {{"0800", "0900", "4", "Four"}, {"1000", "1100", "2", "Two"}},
         {"<TR>" + sp(20) + cell(2, kC2, 2, "Two") + sp(26), "</TR>",
          "<TR>" + sp(16) + cell(2, kTc, 1, "Four") + sp(30), "</TR>"}},
        {"sort 1: no row mixes colours",
         "1",
         {{"0900", "1000", "1", "A"}, {"1000", "1100", "3", "B"}},
         {"<TR>" + sp(18) + cell(2, kC1, 1, "A") + sp(28), "</TR>",
          "<TR>" + sp(20) + cell(2, "FFFF9D", 2, "B") + sp(26), "</TR>"}},
        {"sort 1: an unknown フラグ is in none of the four passes",
         "1",
         {{"0900", "1000", "7", "A"}},
         {}},
    };
    for (const auto& c : cases) {
        db().execute(QStringLiteral("DELETE FROM スケジュール ;"));
        qint64 id = 1;
        for (const Appt& a : c.appts) add(id++, "20240110", a.start, a.end, a.title, a.flag);
        s.sortByColor = c.sort;
        EXPECT_EQ(firstDayRows({2024, 1, 10}), c.rows) << c.name;
    }
}

TEST_F(PageTest, TwoHundredFiftyAppointmentsOfOneDayAreAllLaidOut) {
    month(2024, 1);
    {
        store::Transaction t(db());
        for (int i = 1; i <= 250; ++i) add(i, "20240110", "0900", "1000", "x", "1");
        add(251, "20240110", "1000", "1100", "after", "2");
        t.commit();
    }
    const QStringList rows = firstDayRows({2024, 1, 10});
    ASSERT_EQ(rows.size(), 2 * 250);
    // One waiting appointment per row, the one that follows joining the first row.
    EXPECT_EQ(rows[0],
              "<TR>" + sp(18) + cell(2, kC1, 1, "x") + cell(2, kC2, 251, "after") + sp(26));
    for (int i = 1; i < 250; ++i) {
        ASSERT_EQ(rows[2 * i], "<TR>" + sp(18) + cell(2, kC1, i + 1, "x") + sp(28)) << i;
        ASSERT_EQ(rows[2 * i + 1], "</TR>") << i;
    }
}

TEST_F(PageTest, StopsAtTheFirstDayMissingFromTheCalendar) {
    month(2024, 1);
    struct Case {
        ViewDate first;
        int days;
        bool overflow;
    } cases[] = {
        {{2024, 1, 25}, 7, false},
        {{2024, 1, 29}, 3, true},  // February is not in the calendar
        {{2024, 2, 1}, 0, true},
        {{2023, 12, 31}, 0, true},  // begins before the first filled day
    };
    for (const auto& c : cases) {
        bool overflow = !c.overflow;
        const QByteArray text = page(c.first, &overflow);
        EXPECT_EQ(overflow, c.overflow) << c.first.month << "/" << c.first.day;
        const QStringList lines = linesOf(text);
        EXPECT_EQ(lines.size(), 2 + 4 * c.days) << c.first.month << "/" << c.first.day;
        EXPECT_EQ(dateLinks(text).size(), c.days);
        if (c.days == 0) {
            EXPECT_EQ(text,
                      "<BODY BGCOLOR=#B3D9FF TEXT=#000000>\r\n<TABLE BORDER=1 "
                      "BORDERCOLOR=#008080 BGCOLOR=#CDE7E7 CELLSPACING=0>\r\n");
        }
    }
}

TEST_F(PageTest, MissingSettingsFieldsTakeTheDefaults) {
    month(2024, 1);
    int id = 1;
    for (const char* flag : {"1", "2", "3", "4"}) add(id++, "20240106", "0900", "1000", "x", flag);
    const QByteArray expected = page({2024, 1, 6});
    s = settings::Settings{};
    EXPECT_EQ(page({2024, 1, 6}), expected);
    s.sortByColor = "1";
    const QByteArray bySort = page({2024, 1, 6});
    s = defaults();
    s.sortByColor = "1";
    EXPECT_EQ(bySort, page({2024, 1, 6}));
}

// A web view that records where it was sent.
class RecordingView : public platform::WebView {
  public:
    QWidget* widget() override { return nullptr; }
    void navigate(const QString& path, platform::Scroll scroll) override {
        navigations << path;
        scrolls.push_back(scroll);
    }
    QStringList navigations;
    std::vector<platform::Scroll> scrolls;
};

struct WritePageTest : PageFixture {
    RecordingView view;

    WritePageTest() {
        env.m.settings = defaults();
        env.m.viewDate = {2024, 1, 7};
        env.platform.webView = &view;
        month(2024, 1);
        add(12, "20240107", "0900", "1030", "会議", "1");
    }
    void writeOld(const QByteArray& bytes) {
        QFile f(env.file("index.html"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QStringList folderEntries() {
        return QDir(env.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
};

const QString& kWriteFailed = view::kPageUnwritable;
const QString& kReadFailed = view::kPageUnreadable;

TEST_F(WritePageTest, WritesThePageAndNavigatesToIt) {
    writeOld("old page\r\n");
    const view::PageOutcome written = view::writePage(env.m, env.platform);
    EXPECT_TRUE(written.status.isOk());
    EXPECT_FALSE(written.lacksDays) << "the calendar holds every day shown";
    EXPECT_EQ(env.read("index.html"), view::pageText(env.m.settings, {2024, 1, 7}, db()));
    EXPECT_TRUE(env.read("index.html").contains("<A HREF=\"index.html?ID=12\">会議</A>"));
    EXPECT_EQ(view.navigations, QStringList{env.file("index.html")});
    EXPECT_TRUE(env.dialogs.messages.isEmpty());
    EXPECT_EQ(folderEntries(), (QStringList{"data.mdb", "index.html"}));
    // The ViewDate is where the page begins, not changed by it.
    EXPECT_EQ(env.m.viewDate, (ViewDate{2024, 1, 7}));
}

TEST_F(WritePageTest, MarksOverflowWhenTheCalendarLacksADay) {
    // A month whose first day is there is not built again, even when later days are missing
    // (a damaged calendar): the page stops at the first missing day and says so.
    db().execute(
        QStringLiteral("INSERT INTO 日付 (日付,曜日,色) VALUES ('20240201','5','None') ;"));
    env.clock.date = QDate(2024, 3, 1);
    env.m.viewDate = {2024, 1, 30};
    EXPECT_TRUE(view::writePage(env.m, env.platform).lacksDays);
    EXPECT_EQ(dateLinks(env.read("index.html")), (QStringList{"20240130", "20240131", "20240201"}));
    EXPECT_EQ(view.navigations.size(), 1);
}

TEST_F(WritePageTest, DoesNothingWithoutADatabase) {
    env.m.db.reset();
    EXPECT_TRUE(view::writePage(env.m, env.platform).status.isOk());
    EXPECT_FALSE(QFile::exists(env.file("index.html")));
    EXPECT_TRUE(view.navigations.isEmpty());
    EXPECT_TRUE(env.dialogs.messages.isEmpty());
}

TEST_F(WritePageTest, AFolderThatRefusesThePageShowsAMessage) {
    // index.html is a folder: nothing can be renamed over it.
    ASSERT_TRUE(QDir(env.folder()).mkpath("index.html/keep"));
    common::Status status = view::writePage(env.m, env.platform).status;
    EXPECT_EQ(status.kind(), common::Status::Kind::Io);
    EXPECT_EQ(status.message(), kWriteFailed);
    EXPECT_TRUE(QDir(env.file("index.html/keep")).exists());
    EXPECT_TRUE(view.navigations.isEmpty());
    EXPECT_EQ(folderEntries(), (QStringList{"data.mdb", "index.html"}));

    // The program folder is gone.
    env.platform.programFolder = env.file("gone");
    status = view::writePage(env.m, env.platform).status;
    EXPECT_EQ(status.message(), kWriteFailed);
    EXPECT_TRUE(view.navigations.isEmpty());
}

TEST_F(WritePageTest, AFullDiskLeavesTheOldPage) {
    writeOld("old page\r\n");
    // Files may grow to 4 KiB only, as on a full disk; the page is larger.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const common::Status status = view::writePage(env.m, env.platform).status;
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(status.message(), kWriteFailed);
    EXPECT_EQ(env.read("index.html"), "old page\r\n");
    EXPECT_EQ(folderEntries(), (QStringList{"data.mdb", "index.html"}));
    EXPECT_TRUE(view.navigations.isEmpty());
}

TEST_F(WritePageTest, ARefusedQueryLeavesTheOldPage) {
    writeOld("old page\r\n");
    db().execute(QStringLiteral("DROP TABLE スケジュール ;"));
    const view::PageOutcome written = view::writePage(env.m, env.platform);
    EXPECT_FALSE(written.lacksDays);
    EXPECT_EQ(written.status.kind(), common::Status::Kind::Database);
    EXPECT_EQ(written.status.message(), kReadFailed);
    EXPECT_EQ(env.read("index.html"), "old page\r\n");
    EXPECT_TRUE(view.navigations.isEmpty());
}

}  // namespace
