// kromo --pdf FILE --date YYYYMMDD --view month: the month of the date on one sheet, painted as
// the window paints it, with the months its weeks lack built; a wrong --view is a wrong use.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include "shell/command_line.h"
#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using testing_support::addAppointment;
using testing_support::Env;

// The PDF's text, words joined by single spaces, and how many sheets it has.
struct PdfText {
    QString words;
    int sheets = 0;
};
PdfText pdfText(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000)) return {};
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    return {text.simplified(), static_cast<int>(text.count(QLatin1Char('\f')))};
}

class MonthPdfTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An empty calendar: every month the weeks need is built by the command.
        env.openDatabase(env.makeDatabase());
        addAppointment(*env.m.db, {"20270115", "1000", "1100", "歯医者", " ", "2"});
        testing_support::addAppointmentOverDays(*env.m.db,
                                                {{"20270128", "0000", "2400", "出張", " ", "1"},
                                                 {"20270129", "0000", "2400", "出張", " ", "1"}});
        env.m.db.reset();  // the command opens its own
    }
    int command(const QStringList& args) {
        out.clear();
        err.clear();
        QTextStream o(&out), e(&err);
        return shell::runCommand(args, env.folder(), o, e);
    }
    int calendarDays(const char* from, const char* to) {
        env.openDatabase(env.file(QStringLiteral("data.mdb")));
        const QString n = env.m.db
                              ->openRecordset(QStringLiteral("SELECT COUNT(*) FROM 日付 WHERE 日付 "
                                                             "BETWEEN ? AND ? ;"),
                                              {QString::fromLatin1(from), QString::fromLatin1(to)})
                              .firstText();
        env.m.db.reset();
        return n.toInt();
    }
    Env env;
    QString out, err;
};

TEST_F(MonthPdfTest, WritesTheMonthOfTheDateOnOneSheet) {
    const QString pdf = env.file(QStringLiteral("month.pdf"));
    ASSERT_EQ(command({"--pdf", pdf, "--date", "20270120", "--view", "month"}), 0)
        << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("2027年1月"))) << out.toStdString();
    const PdfText text = pdfText(pdf);
    EXPECT_EQ(text.sheets, 1);
    for (const char* shown : {"2027年1月", "元日", "成人の日", "10:00 歯医者", "出張"})
        EXPECT_TRUE(text.words.contains(QString::fromUtf8(shown)))
            << shown << " in " << text.words.toStdString();
    // The weeks from 27 December to 6 February, whose months the command built.
    EXPECT_EQ(calendarDays("20261201", "20270228"), 31 + 31 + 28);
    // Only the month view: index.html and param.ini are not written.
    EXPECT_FALSE(QFile::exists(env.file(QStringLiteral("index.html"))));
}

TEST_F(MonthPdfTest, MondayFirstFromTheSettings) {
    QStringList ini = testing_support::completeIniLines(env.file(QStringLiteral("data.mdb")));
    ini << QString() << QStringLiteral("[week]") << QStringLiteral("1");
    env.writeIni(ini);
    const QString pdf = env.file(QStringLiteral("month.pdf"));
    ASSERT_EQ(command({"--pdf", pdf, "--date", "20270301", "--view", "month"}), 0)
        << err.toStdString();
    const QString words = pdfText(pdf).words;
    EXPECT_TRUE(words.contains(QStringLiteral("月 火 水 木 金 土 日"))) << words.toStdString();
}

TEST_F(MonthPdfTest, WrongViewIsAWrongUseAndWritesNothing) {
    const QString pdf = env.file(QStringLiteral("month.pdf"));
    EXPECT_EQ(command({"--pdf", pdf, "--view", "week"}), 2);
    EXPECT_TRUE(err.contains(QStringLiteral("--view には period か month を指定してください。")))
        << err.toStdString();
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_TRUE(shell::usage().contains(
        QStringLiteral("kromo --pdf FILE [--date YYYYMMDD] [--view period|month]")));
}

TEST_F(MonthPdfTest, TheDatabaseItselfIsNeverOverwritten) {
    const QByteArray database = testing_support::readAll(env.file(QStringLiteral("data.mdb")));
    EXPECT_EQ(command({"--pdf", env.file(QStringLiteral("data.mdb")), "--view", "month"}), 1);
    EXPECT_FALSE(err.isEmpty());
    EXPECT_EQ(testing_support::readAll(env.file(QStringLiteral("data.mdb"))), database);
}

}  // namespace
