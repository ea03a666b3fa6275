// kromo --pdf: the period's page as a PDF file, its exit codes, and nothing else written.
#include "shell/pdf_command.h"

#include "shell/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>

#include "interop/ical.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using testing_support::addAppointment;
using testing_support::addPlainCalendar;
using testing_support::Env;

// The text of the PDF without its line ends: a title wraps inside its cell on paper.
QString pdfText(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000)) return QString();
    return QString::fromUtf8(p.readAllStandardOutput()).remove(QLatin1Char('\n'));
}

// The words of a PDF with the sheet they are on and the top left corner of their box.
struct Word {
    int sheet;
    double x, y;
    QString text;
};
std::vector<Word> pdfWords(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000)) return {};
    const QRegularExpression word(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>|<page "));
    std::vector<Word> words;
    int sheet = 0;
    for (const auto& m : word.globalMatch(QString::fromUtf8(p.readAllStandardOutput()))) {
        if (m.captured(1).isNull())
            ++sheet;
        else
            words.push_back(
                {sheet, m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3)});
    }
    return words;
}

// The left edge, in points, of each hour heading "0" to "23" of each day block, one list of 24
// per day. The hour headings are the only line of a day whose numbers of one or two digits are
// 0 to 23 from left to right (the day's heading may share the line).
QList<QList<double>> hourHeadingEdges(const std::vector<Word>& words) {
    QMap<std::pair<int, double>, QMap<double, QString>> lines;
    for (const Word& w : words) lines[{w.sheet, w.y}][w.x] = w.text;
    QStringList hours;
    for (int h = 0; h < 24; ++h) hours << QString::number(h);
    QList<QList<double>> days;
    for (const auto& line : std::as_const(lines)) {
        QList<double> edges;
        QStringList numbers;
        for (auto it = line.begin(); it != line.end(); ++it) {
            if (it->size() > 2 || *it != QString::number(it->toInt())) continue;
            edges << it.key();
            numbers << *it;
        }
        if (numbers == hours) days << edges;
    }
    return days;
}

// The text of each cell's column of words top to bottom, joined: a title wrapped inside its
// cell reads whole, whatever order the words were drawn in.
QStringList columnTexts(const std::vector<Word>& words) {
    QMap<std::pair<int, double>, QMap<double, QString>> columns;
    for (const Word& w : words) columns[{w.sheet, w.x}][w.y] += w.text;
    QStringList texts;
    for (const auto& column : std::as_const(columns))
        texts << QStringList(column.values()).join(QString());
    return texts;
}

class PdfCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        env.openDatabase(env.makeDatabase());
        addPlainCalendar(*env.m.db, QStringLiteral("20240101"), QStringLiteral("20240331"));
        addAppointment(*env.m.db, {"20240108", "0900", "1000", "週の初め", " ", "1"});
        addAppointment(*env.m.db, {"20240114", "0900", "1000", "週の終わり", " ", "1"});
        addAppointment(*env.m.db, {"20240115", "0900", "1000", "次の週", " ", "1"});
        QFile::copy(QStringLiteral(KROMO_PROGRAM_DIR "/p.gif"), env.file(QStringLiteral("p.gif")));
    }
    // The command itself, on the database the command table opened, "today" 14 January.
    int run(const QString& file, std::optional<QDate> day) {
        out.clear();
        err.clear();
        QTextStream o(&out), e(&err);
        return shell::pdfCommand(env.folder(), *env.m.db, file, day, QDate(2024, 1, 14), o, e);
    }
    // The whole command line through the program's command table.
    int command(const QStringList& args) {
        out.clear();
        err.clear();
        QTextStream o(&out), e(&err);
        return shell::runCommand(args, env.folder(), o, e);
    }
    Env env;
    QString out, err;
};

TEST_F(PdfCommandTest, WritesTheWeekOfTheDate) {
    const QString pdf = env.file(QStringLiteral("week.pdf"));
    // A schedule is the user's alone, whatever the umask would let others read.
    const mode_t umaskBefore = ::umask(0);
    const int status = command(
        {QStringLiteral("--pdf"), pdf, QStringLiteral("--date"), QStringLiteral("20240108")});
    ::umask(umaskBefore);
    ASSERT_EQ(status, 0) << err.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(pdf).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("週の初め")));
    EXPECT_TRUE(text.contains(QStringLiteral("週の終わり")));
    EXPECT_FALSE(text.contains(QStringLiteral("次の週")));
    // The headings' weekdays as the view shows them: the 8th is a Monday.
    EXPECT_TRUE(text.contains(QStringLiteral("1/8（月）"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("(Mon)")));
    EXPECT_TRUE(out.contains(pdf)) << out.toStdString();
    EXPECT_TRUE(err.isEmpty());
    // Without a param.ini the defaults are used, and none is written.
    EXPECT_FALSE(QFile::exists(env.file(QStringLiteral("param.ini"))));
    EXPECT_FALSE(QFile::exists(env.file(QStringLiteral("index.html"))));
}

TEST_F(PdfCommandTest, TodayAndThePeriodOfTheSettings) {
    env.writeIni({QStringLiteral("[path]"), env.file(QStringLiteral("data.mdb")), QString(),
                  QStringLiteral("[disp]"), QStringLiteral("1"), QString()});
    const QString pdf = env.file(QStringLiteral("today.pdf"));
    ASSERT_EQ(run(pdf, std::nullopt), 0) << err.toStdString();
    const QString text = pdfText(pdf);
    // 15 days from the 14th: the 14th and the 15th, not the 8th.
    EXPECT_TRUE(text.contains(QStringLiteral("週の終わり")));
    EXPECT_TRUE(text.contains(QStringLiteral("次の週")));
    EXPECT_TRUE(text.contains(QStringLiteral("1/28")));
    EXPECT_FALSE(text.contains(QStringLiteral("週の初め")));
}

// With 「六曜と和暦を表示する」 each day heading carries its 六曜 and the sheet's heading the era
// year; without it, neither. The page's own text is the same either way.
TEST_F(PdfCommandTest, KoyomiChoiceShowsEachDaysRokuyoAndTheEraYear) {
    const QStringList days = {"1/8（月）先勝",  "1/9（火）友引",  "1/10（水）先負",
                              "1/11（木）赤口", "1/12（金）先勝", "1/13（土）友引",
                              "1/14（日）先負"};
    const QStringList base = {QStringLiteral("[path]"), env.file(QStringLiteral("data.mdb")),
                              QString()};
    const QString pdf = env.file(QStringLiteral("week.pdf"));
    env.writeIni(QStringList(base) << QStringLiteral("[koyomi]") << QStringLiteral("1"));
    ASSERT_EQ(run(pdf, QDate(2024, 1, 8)), 0) << err.toStdString();
    QString text = pdfText(pdf);
    EXPECT_TRUE(
        text.contains(QStringLiteral("2024年（令和6年）1月8日～2024年（令和6年）1月14日（7日間）")))
        << text.left(300).toStdString();
    qsizetype at = 0;
    for (const QString& day : days) {
        const qsizetype found = text.indexOf(day, at);
        EXPECT_GE(found, at) << day.toStdString() << " in " << text.toStdString();
        if (found >= 0) at = found;
    }

    for (const QString& value : {QStringLiteral("0"), QString()}) {
        env.writeIni(QStringList(base) << QStringLiteral("[koyomi]") << value);
        ASSERT_EQ(run(pdf, QDate(2024, 1, 8)), 0) << err.toStdString();
        text = pdfText(pdf);
        EXPECT_TRUE(text.contains(QStringLiteral("2024年1月8日～2024年1月14日（7日間）")))
            << value.toStdString();
        for (const char* name : {"大安", "赤口", "先勝", "友引", "先負", "仏滅", "令和"})
            EXPECT_FALSE(text.contains(QString::fromUtf8(name))) << value.toStdString() << name;
        EXPECT_TRUE(text.contains(QStringLiteral("1/8（月）"))) << value.toStdString();
    }
}

// Days with very different titles still share one time scale on paper.
TEST_F(PdfCommandTest, HoursOfEveryDayStandAtTheSameX) {
    const char* const titles[] = {"取引先との打ち合わせと工場見学、その後の懇親会の段取り",
                                  "Supercalifragilisticexpialidocious-quarterly-review", "会議",
                                  "Design review with the whole team"};
    for (int d = 0; d < 4; ++d)
        addAppointment(*env.m.db, {QStringLiteral("202401%1").arg(9 + d, 2, 10, QLatin1Char('0')),
                                   "1000", "1100", QString::fromUtf8(titles[d]), " ", "2"});
    for (int h = 0; h < 10; ++h)
        addAppointment(*env.m.db, {"20240113",
                                   QStringLiteral("%1").arg(h * 100 + 100, 4, 10, QLatin1Char('0')),
                                   QStringLiteral("%1").arg(h * 100 + 130, 4, 10, QLatin1Char('0')),
                                   QStringLiteral("作業%1").arg(QChar(u'あ' + h)), " ", "3"});
    const QString pdf = env.file(QStringLiteral("week.pdf"));
    ASSERT_EQ(command({QStringLiteral("--pdf"), pdf, QStringLiteral("--date"),
                       QStringLiteral("20240108")}),
              0)
        << err.toStdString();

    const std::vector<Word> words = pdfWords(pdf);
    const QList<QList<double>> days = hourHeadingEdges(words);
    ASSERT_EQ(days.size(), 7);
    // A column is more than a point wide; one CSS pixel is three quarters of a point.
    EXPECT_GT(days[0][23] - days[0][0], 600);
    for (int d = 1; d < days.size(); ++d)
        for (int h = 0; h < 24; ++h)
            EXPECT_NEAR(days[d][h], days[0][h], 0.75) << "day " << d << " hour " << h;
    // Paper has no tooltip: the long titles are there whole, wrapped inside their cells.
    const QString columns = columnTexts(words).join(QLatin1Char('|'));
    for (const char* t : titles)
        EXPECT_TRUE(columns.contains(QString::fromUtf8(t).remove(QLatin1Char(' ')))) << t;
}

// A period before or far past the calendar is built as the window builds it: every day of it,
// and the occurrences of a series without an end there, the same page as the window shows.
TEST_F(PdfCommandTest, BuildsEveryMonthThePeriodNeeds) {
    const QByteArray weekly =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\n"
        "UID:weekly-open@test\r\nDTSTAMP:20240101T000000Z\r\n"
        "DTSTART;TZID=Asia/Tokyo:20240109T100000\r\nDTEND;TZID=Asia/Tokyo:20240109T110000\r\n"
        "RRULE:FREQ=WEEKLY;BYDAY=TU\r\nSUMMARY:定例会\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    interop::ImportOptions options;
    options.zoneId = QStringLiteral("Asia/Tokyo");
    options.today = QDate(2024, 1, 14);
    ASSERT_GT(interop::importCalendar(*env.m.db, weekly, options).added, 0);
    addAppointment(*env.m.db, {"20231202", "0900", "1000", "前の月の予定", " ", "1"});
    const struct {
        const char* date;
        QStringList shown;
        QStringList months;
    } cases[] = {
        {"20231127", {"11/27", "12/3", "前の月の予定"}, {"202311", "202312"}},
        {"20311222", {"12/22", "12/28", "定例会"}, {"203112"}},
    };
    for (const auto& c : cases) {
        const QString pdf = env.file(QStringLiteral("%1.pdf").arg(QLatin1String(c.date)));
        ASSERT_EQ(run(pdf, QDate::fromString(QLatin1String(c.date), QStringLiteral("yyyyMMdd"))), 0)
            << err.toStdString();
        const QString text = pdfText(pdf);
        for (const QString& shown : c.shown)
            EXPECT_TRUE(text.contains(shown)) << c.date << ": " << shown.toStdString();
        for (const QString& month : c.months)
            EXPECT_GE(env.m.db
                          ->openRecordset(QStringLiteral("SELECT count(*) FROM 日付 WHERE 日付 "
                                                         "LIKE ? ;"),
                                          {month + QStringLiteral("*")})
                          .firstText()
                          .toInt(),
                      28)
                << c.date << ": " << month.toStdString();
    }
}

TEST_F(PdfCommandTest, FailuresLeaveNoFileAndSayWhy) {
    const QString pdf = env.file(QStringLiteral("x.pdf"));
    const QString date = QStringLiteral("--date");
    const struct {
        const char* name;
        QStringList args;
        QStringList ini;
        int code;
    } rows[] = {
        {"NotADay", {"--pdf", pdf, date, "20241345"}, {}, 2},
        {"NotEightDigits", {"--pdf", pdf, date, "2024-1-8"}, {}, 2},
        {"NoFile", {"--pdf"}, {}, 2},
        {"TwoFiles", {"--pdf", pdf, pdf}, {}, 2},
        {"UnknownOption", {"--pdf", pdf, "--from", "20240108"}, {}, 2},
        {"NoDatabase",
         {"--pdf", pdf},
         {QStringLiteral("[path]"), env.file(QStringLiteral("none.mdb"))},
         1},
        {"UnwritableFile", {"--pdf", env.file(QStringLiteral("no/folder/x.pdf"))}, {}, 1},
        {"TheDatabaseItself", {"--pdf", env.file(QStringLiteral("data.mdb"))}, {}, 1},
    };
    const QByteArray database = testing_support::readAll(env.file(QStringLiteral("data.mdb")));
    env.m.db.reset();  // the command opens its own
    for (const auto& r : rows) {
        QFile::remove(env.file(QStringLiteral("param.ini")));
        if (!r.ini.isEmpty()) env.writeIni(r.ini);
        EXPECT_EQ(command(r.args), r.code) << r.name << ": " << err.toStdString();
        EXPECT_FALSE(err.isEmpty()) << r.name;
        EXPECT_FALSE(QFile::exists(pdf)) << r.name;
        EXPECT_FALSE(QFile::exists(env.file(QStringLiteral("no/folder/x.pdf")))) << r.name;
        EXPECT_EQ(testing_support::readAll(env.file(QStringLiteral("data.mdb"))), database)
            << r.name;
    }
}

TEST_F(PdfCommandTest, APeriodThatCannotBeReadIsToldAndWritesNoFile) {
    const QString pdf = env.file(QStringLiteral("x.pdf"));
    env.m.db->execute(QStringLiteral("DROP TABLE スケジュール ;"));
    EXPECT_EQ(run(pdf, QDate(2024, 1, 8)), 1);
    EXPECT_EQ(err, QStringLiteral("データベースを読み込めませんでした。\n"));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(QFile::exists(pdf));
}

TEST(PdfUsageTest, HelpListsThePdfCommand) {
    EXPECT_TRUE(shell::usage().contains(QStringLiteral("kromo --pdf FILE [--date YYYYMMDD]")));
    EXPECT_TRUE(shell::needsWebEngine({QStringLiteral("--pdf")}));
    EXPECT_FALSE(shell::needsWebEngine({QStringLiteral("--export")}));
}

}  // namespace
