// The page on paper, through the real web engine: the PDF holds the titles as text, on A4
// landscape sheets, with no day cut across two sheets.
#include "print/print.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "support/fakes.h"
#include "support/testutil.h"
#include "view/page.h"

namespace {

using testing_support::addAppointment;
using testing_support::addPlainCalendar;
using testing_support::Env;

// The standard output of a poppler tool, bounded in time.
QString tool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000)) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

int pageCount(const QString& pdf) {
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                       .match(tool(QStringLiteral("pdfinfo"), {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

QString pageText(const QString& pdf, int page) {
    const QString n = QString::number(page);
    return tool(QStringLiteral("pdftotext"),
                {QStringLiteral("-f"), n, QStringLiteral("-l"), n, pdf, QStringLiteral("-")});
}

// Text with every blank and line end taken out: on paper a title wraps inside its cell, so its
// words and characters may stand on several lines.
QString unwrapped(QString text) {
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

class PrintTest : public ::testing::Test {
  protected:
    void SetUp() override {
        env.openDatabase(env.makeDatabase());
        addPlainCalendar(*env.m.db, QStringLiteral("20240101"), QStringLiteral("20240430"));
        QFile::copy(QStringLiteral(KROMO_PROGRAM_DIR "/p.gif"), env.file(QStringLiteral("p.gif")));
        s = settings::defaultSettings(env.folder());
    }
    QByteArray page(ViewDate first, const char* disp) {
        s.displayPeriod = QString::fromLatin1(disp);
        return view::pageText(s, first, *env.m.db);
    }
    Env env;
    settings::Settings s;
};

TEST_F(PrintTest, WeekPdfHoldsItsTitlesOnA4Landscape) {
    addAppointment(*env.m.db, {"20240108", "0900", "1000", "歯医者", " ", "1"});
    addAppointment(*env.m.db, {"20240111", "1300", "1500", "Design review", " ", "2"});
    addAppointment(*env.m.db, {"20240115", "1300", "1500", "翌週の会議", " ", "2"});
    const QString pdf = env.file(QStringLiteral("week.pdf"));
    ASSERT_TRUE(print::writePdf(page({2024, 1, 8}, "0"), env.folder(), pdf));

    const QString info = tool(QStringLiteral("pdfinfo"), {pdf});
    EXPECT_TRUE(info.contains(
        QRegularExpression(QStringLiteral("Page size:\\s+841\\.\\d+ x 59[45]\\.\\d+"))))
        << info.toStdString();
    const int pages = pageCount(pdf);
    ASSERT_GE(pages, 1);
    QString all;
    for (int i = 1; i <= pages; ++i) all += pageText(pdf, i);
    all = unwrapped(all);
    EXPECT_TRUE(all.contains(QStringLiteral("歯医者")));
    EXPECT_TRUE(all.contains(QStringLiteral("Designreview")));
    EXPECT_TRUE(all.contains(QStringLiteral("1/14")));
    EXPECT_FALSE(all.contains(QStringLiteral("翌週の会議")));
    // index.html is the screen's; printing leaves the program folder without one.
    EXPECT_FALSE(QFile::exists(env.file(QStringLiteral("index.html"))));
}

// Thirty days of four overlapping appointments each take several sheets; each day's heading
// and all four of its titles stand on one sheet.
TEST_F(PrintTest, NoDayIsCutAcrossSheets) {
    for (int d = 1; d <= 30; ++d)
        for (char k : {'a', 'b', 'c', 'd'})
            addAppointment(*env.m.db,
                           {QStringLiteral("202403%1").arg(d, 2, 10, QLatin1Char('0')), "0900",
                            "1200", QStringLiteral("予定%1%2").arg(d).arg(k), " ", "1"});
    const QString pdf = env.file(QStringLiteral("month.pdf"));
    ASSERT_TRUE(print::writePdf(page({2024, 3, 1}, "2"), env.folder(), pdf));
    const int pages = pageCount(pdf);
    ASSERT_GE(pages, 2);
    int daysFound = 0;
    for (int i = 1; i <= pages; ++i) {
        const QString text = pageText(pdf, i);
        for (int d = 1; d <= 30; ++d) {
            const QString heading = QStringLiteral("3/%1\n").arg(d);
            int titles = 0;
            for (char k : {'a', 'b', 'c', 'd'})
                titles += text.contains(QStringLiteral("予定%1%2").arg(d).arg(k)) ? 1 : 0;
            if (text.contains(heading)) ++daysFound;
            EXPECT_TRUE(titles == 0 || (titles == 4 && text.contains(heading)))
                << "day " << d << " on sheet " << i << ": " << titles << " titles";
        }
    }
    EXPECT_EQ(daysFound, 30);
}

TEST_F(PrintTest, PrinterSetToPdfGetsTextAndAFailureKeepsTheOldFile) {
    addAppointment(*env.m.db, {"20240108", "0900", "1000", "歯医者", " ", "1"});
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = env.file(QStringLiteral("dialog.pdf"));
    printer.setOutputFileName(pdf);
    printer.setPageLayout(print::defaultLayout());
    {
        print::PagePrinter p(page({2024, 1, 8}, "0"), env.folder());
        bool done = false, ok = false;
        p.toPrinter(&printer, [&](bool success) { done = true, ok = success; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 60000));
        EXPECT_TRUE(ok);
    }
    EXPECT_TRUE(unwrapped(pageText(pdf, 1)).contains(QStringLiteral("歯医者")));

    // A folder that cannot take the file: false, and nothing is left behind.
    const QString blocked = env.file(QStringLiteral("no/such/folder/x.pdf"));
    EXPECT_FALSE(print::writePdf(page({2024, 1, 8}, "0"), env.folder(), blocked));
    EXPECT_FALSE(QFile::exists(blocked + QStringLiteral(".part")));
}

}  // namespace
