// The --pdf command: the settings read as they are, the page made in memory and printed by
// the web engine; index.html and param.ini are left alone.
#include "shell/pdf_command.h"

#include <QDir>
#include <QFileInfo>

#include "common/date.h"
#include "platform/textfile.h"
#include "print/print.h"
#include "settings/settings.h"
#include "store/messages.h"
#include "view/navigation.h"
#include "view/page.h"

namespace shell {

int pdfCommand(const QString& programFolder, store::Database& db, const QString& file,
               const std::optional<QDate>& day, const QDate& today, QTextStream& out,
               QTextStream& err) {
    const QDate d = day.value_or(today);
    const ViewDate first = common::toViewDate(common::normalised(d.year(), d.month(), d.day()));
    settings::Settings s = settings::defaultSettings(programFolder);
    if (const auto ini = platform::readFile(
            QDir(programFolder).filePath(QStringLiteral("param.ini")), settings::kMaxIniBytes))
        settings::readSettings(*ini, s);

    const common::Result<QByteArray> page = print::periodPage(s, first, db);
    if (!page) {
        // Whatever the engine refused, the command could not read the period.
        err << store::kReadFailedMessage << Qt::endl;
        return 1;
    }
    const QString target = QFileInfo(file).absoluteFilePath();
    const QString heading =
        print::periodHeading(first.year, first.month, first.day,
                             view::periodLength(settings::displayPeriodOrDefault(s)));
    if (!print::writePdf(*page, programFolder, target, {db.path()}, 60000, heading)) {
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
