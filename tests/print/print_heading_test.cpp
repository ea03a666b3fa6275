// Every printed sheet names the period and its own number: a month of busy days through the
// real web engine into a PDF, read back with poppler.
#include <gtest/gtest.h>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "print/print.h"
#include "support/fakes.h"
#include "support/testutil.h"
#include "view/page.h"

namespace {

using testing_support::addAppointment;
using testing_support::Env;

QString tool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000)) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(PrintHeadingTest, EverySheetCarriesThePeriodAndItsNumber) {
    Env env;
    env.openDatabase(env.makeDatabase());
    testing_support::addPlainCalendar(*env.m.db, QStringLiteral("20240101"),
                                      QStringLiteral("20240430"));
    QFile::copy(QStringLiteral(KROMO_PROGRAM_DIR "/p.gif"), env.file(QStringLiteral("p.gif")));
    for (int d = 1; d <= 30; ++d)
        for (char k : {'a', 'b', 'c'})
            addAppointment(*env.m.db,
                           {QStringLiteral("202403%1").arg(d, 2, 10, QLatin1Char('0')), "0900",
                            "1200", QStringLiteral("予定%1%2").arg(d).arg(k), " ", "1"});
    settings::Settings s = settings::defaultSettings(env.folder());
    s.displayPeriod = QStringLiteral("2");
    const QByteArray page = view::pageText(s, {2024, 3, 1}, *env.m.db);
    const QString heading = print::periodHeading(2024, 3, 1, 30);
    EXPECT_EQ(heading, QStringLiteral("2024年3月1日～2024年3月30日（30日間）"));

    const QString pdf = env.file(QStringLiteral("month.pdf"));
    ASSERT_TRUE(print::writePdf(page, env.folder(), pdf, {}, 60000, heading));
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)"))
                       .match(tool(QStringLiteral("pdfinfo"), {pdf}));
    ASSERT_TRUE(m.hasMatch());
    const int sheets = m.captured(1).toInt();
    ASSERT_GE(sheets, 2);
    int days = 0;
    for (int i = 1; i <= sheets; ++i) {
        const QString n = QString::number(i);
        const QString text =
            tool(QStringLiteral("pdftotext"),
                 {QStringLiteral("-f"), n, QStringLiteral("-l"), n, pdf, QStringLiteral("-")});
        EXPECT_TRUE(text.contains(heading))
            << "sheet " << i << ": " << text.left(200).toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("%1 / %2 ページ").arg(i).arg(sheets)))
            << "sheet " << i << ": " << text.left(200).toStdString();
        for (int d = 1; d <= 30; ++d)
            if (text.contains(QStringLiteral("3/%1\n").arg(d))) ++days;
    }
    // Each day once: none lost or doubled by the laying out.
    EXPECT_EQ(days, 30);
}

}  // namespace
