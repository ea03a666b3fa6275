// The --pdf command: the settings read as they are, the page made in memory and printed by
// the web engine; index.html and param.ini are left alone.
#include "shell/pdf_command.h"

#include <QDir>
#include <QFileInfo>
#include <optional>

#include "common/date.h"
#include "koyomi/lunisolar.h"
#include "month_view/month_data.h"
#include "month_view/month_painter.h"
#include "platform/textfile.h"
#include "print/print.h"
#include "settings/settings.h"
#include "shell/main_window.h"
#include "store/messages.h"
#include "view/navigation.h"
#include "view/page.h"

namespace shell {

namespace {

QtMessageHandler previousMessageHandler = nullptr;

void dropEngineChatter(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if ((type == QtCriticalMsg || type == QtFatalMsg) && previousMessageHandler)
        previousMessageHandler(type, context, text);
}

// The month of `d` painted on one sheet; the months its weeks lack are kept only once the file
// is written, as for a period.
int monthPdf(const settings::Settings& s, store::Database& db, const QString& file, QDate d,
             QTextStream& out, QTextStream& err) {
    month_view::MonthContent content;
    content.year = d.year();
    content.month = d.month();
    content.mondayFirst = month_view::mondayFirst(s);
    const QString target = QFileInfo(file).absoluteFilePath();
    shell::installFontSubstitution();
    const common::Status written = month_view::writeMonthPdfOf(
        s, db, content, month_view::styleOf(s, QFont(QStringLiteral("ＭＳ Ｐゴシック"), 9)), target,
        print::defaultLayout());
    if (written.kind() == common::Status::Kind::Database) {
        err << store::kReadFailedMessage << Qt::endl;
        return 1;
    }
    if (!written.isOk()) {
        err << QStringLiteral("PDF ファイル %1 を書き出せませんでした。").arg(target) << Qt::endl;
        return 1;
    }
    out << QStringLiteral("%1 の予定を %2 に書き出しました。")
               .arg(month_view::monthHeading(content.year, content.month), target)
        << Qt::endl;
    return 0;
}

}  // namespace

void quietEngineMessages() {
    previousMessageHandler = qInstallMessageHandler(dropEngineChatter);
}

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

    const QString target = QFileInfo(file).absoluteFilePath();
    const bool koyomiShown = settings::showsKoyomi(s);
    const QString heading =
        print::periodHeading(first.year, first.month, first.day,
                             view::periodLength(settings::displayPeriodOrDefault(s)), koyomiShown);
    const platform::DayNote rokuyo =
        koyomiShown ? platform::DayNote(koyomi::rokuyoOfDateKey) : platform::DayNote();
    // The months the period lacks are built as the window builds them, so that the PDF shows
    // what the window shows for the same days, last month's as a later year's; they are kept
    // only when the PDF is written, so a failed command leaves the database as it was.
    const common::Result<bool> written =
        print::withPeriodPage(s, first, db, [&](const QByteArray& page) {
            return print::writePdf(page, programFolder, target, {db.path()}, 60000, heading,
                                   rokuyo);
        });
    if (!written) {
        // Whatever the engine refused, the command could not read the period.
        err << store::kReadFailedMessage << Qt::endl;
        return 1;
    }
    if (!*written) {
        err << QStringLiteral("PDF ファイル %1 を書き出せませんでした。").arg(target) << Qt::endl;
        return 1;
    }
    out << QStringLiteral("%1 から %2 日間の予定を %3 に書き出しました。")
               .arg(common::dateKey(first.year, first.month, first.day))
               .arg(view::periodLength(settings::displayPeriodOrDefault(s)))
               .arg(target)
        << Qt::endl;
    return 0;
}

}  // namespace shell
