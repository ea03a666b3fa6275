// The --pdf command: the settings read as they are, the page made in memory and printed by
// the web engine; index.html and param.ini are left alone.
#include "shell/pdf_command.h"

#include <QDir>
#include <QFileInfo>
#include <optional>

#include "common/date.h"
#include "month_view/month_data.h"
#include "month_view/month_painter.h"
#include "platform/textfile.h"
#include "print/print.h"
#include "settings/settings.h"
#include "shell/main_window.h"
#include "store/database.h"
#include "view/navigation.h"
#include "view/page.h"

namespace shell {

namespace {

// The month of `d` painted on one sheet; the months its weeks lack are kept only once the file
// is written, as for a period.
int monthPdf(const settings::Settings& s, store::Database& db, const QString& file, QDate d,
             QTextStream& out, QTextStream& err) {
    month_view::MonthContent content;
    content.year = d.year();
    content.month = d.month();
    content.mondayFirst = month_view::mondayFirst(s);
    std::optional<store::Transaction> months;
    try {
        months.emplace(db);
        content.entries =
            month_view::readMonth(s, db, content.year, content.month, content.mondayFirst);
    } catch (const store::Error&) {
        err << QStringLiteral("データベースを読み込めませんでした。") << Qt::endl;
        return 1;
    }
    const QString target = QFileInfo(file).absoluteFilePath();
    shell::installFontSubstitution();
    try {
        month_view::writeMonthPdf(
            target, content, month_view::styleOf(s, QFont(QStringLiteral("ＭＳ Ｐゴシック"), 9)),
            {db.path()}, print::defaultLayout());
    } catch (const platform::FileError&) {
        err << QStringLiteral("PDF ファイル %1 を書き出せませんでした。").arg(target) << Qt::endl;
        return 1;
    }
    try {
        months->commit();
    } catch (const store::Error&) {
        // The PDF stands; the months are built again the next time they are shown.
    }
    out << QStringLiteral("%1 の予定を %2 に書き出しました。")
               .arg(month_view::monthHeading(content.year, content.month), target)
        << Qt::endl;
    return 0;
}

}  // namespace

int pdfCommand(const QString& programFolder, store::Database& db, const QString& file,
               const std::optional<QDate>& day, const QDate& today, QTextStream& out,
               QTextStream& err, PdfView view) {
    const QDate d = day.value_or(today);
    const ViewDate first = common::toViewDate(common::normalised(d.year(), d.month(), d.day()));
    settings::Settings s = settings::defaultSettings(programFolder);
    if (const auto ini = platform::readFile(
            QDir(programFolder).filePath(QStringLiteral("param.ini")), settings::kMaxIniBytes))
        settings::readSettings(*ini, s);
    if (view == PdfView::Month) return monthPdf(s, db, file, d, out, err);

    QByteArray page;
    // The months the period lacks are built as the window builds them, so that the PDF shows
    // what the window shows for the same days, last month's as a later year's; they are kept
    // only when the PDF is written, so a failed command leaves the database as it was.
    std::optional<store::Transaction> months;
    try {
        months.emplace(db);
        view::preparePeriod(s, first, db);
        page = view::pageText(s, first, db);
    } catch (const store::Error&) {
        err << QStringLiteral("データベースを読み込めませんでした。") << Qt::endl;
        return 1;
    }
    const QString target = QFileInfo(file).absoluteFilePath();
    const QString heading =
        print::periodHeading(first.year, first.month, first.day,
                             view::periodLength(settings::displayPeriodOrDefault(s)));
    if (!print::writePdf(page, programFolder, target, {db.path()}, 60000, heading)) {
        err << QStringLiteral("PDF ファイル %1 を書き出せませんでした。").arg(target) << Qt::endl;
        return 1;
    }
    try {
        months->commit();
    } catch (const store::Error&) {
        // The PDF stands; the months are built again the next time the period is shown.
    }
    out << QStringLiteral("%1 から %2 日間の予定を %3 に書き出しました。")
               .arg(common::dateKey(first.year, first.month, first.day))
               .arg(view::periodLength(settings::displayPeriodOrDefault(s)))
               .arg(target)
        << Qt::endl;
    return 0;
}

}  // namespace shell
