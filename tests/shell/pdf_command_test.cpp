// kromo --pdf: the period's page as a PDF file, its exit codes, and nothing else written.
#include "shell/pdf_command.h"

#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include "support/fakes.h"
#include "support/testutil.h"

namespace {

using testing_support::addAppointment;
using testing_support::addPlainCalendar;
using testing_support::Env;

QString pdfText(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    return p.waitForFinished(30000) ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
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
    ASSERT_EQ(command({QStringLiteral("--pdf"), pdf, QStringLiteral("--date"),
                       QStringLiteral("20240108")}),
              0)
        << err.toStdString();
    const QString text = pdfText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("週の初め")));
    EXPECT_TRUE(text.contains(QStringLiteral("週の終わり")));
    EXPECT_FALSE(text.contains(QStringLiteral("次の週")));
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

TEST(PdfUsageTest, HelpListsThePdfCommand) {
    EXPECT_TRUE(shell::usage().contains(QStringLiteral("kromo --pdf FILE [--date YYYYMMDD]")));
    EXPECT_TRUE(shell::needsWebEngine({QStringLiteral("--pdf")}));
    EXPECT_FALSE(shell::needsWebEngine({QStringLiteral("--export")}));
}

}  // namespace
