// The --pdf command: the settings read as they are, the page made in memory and printed by
// the web engine; index.html and param.ini are left alone.
#include "shell/pdf_command.h"

#include <QDir>
#include <QFileInfo>

#include "common/date.h"
#include "platform/textfile.h"
#include "print/print.h"
#include "settings/settings.h"
#include "store/opendatabaseset.h"
#include "view/filemake.h"
#include "view/navigation.h"

namespace shell {

int pdfCommand(const QString& programFolder, const QString& file, const QString& date,
               const QDate& today, QTextStream& out, QTextStream& err) {
    ViewDate first =
        common::toViewDate(common::normalised(today.year(), today.month(), today.day()));
    if (!date.isEmpty()) {
        const auto day = common::parseDateKey(date);
        if (!day) {
            err << QStringLiteral("日付 %1 は YYYYMMDD の形の日付ではありません。").arg(date)
                << Qt::endl;
            return 2;
        }
        first = common::toViewDate(*day);
    }
    settings::Settings s = settings::defaultSettings(programFolder);
    // The bound the program's own reader of param.ini keeps.
    constexpr qint64 kMaxIniBytes = qint64{1} << 20;
    if (const auto ini = platform::readFile(
            QDir(programFolder).filePath(QStringLiteral("param.ini")), kMaxIniBytes))
        settings::readSettings(*ini, s);

    std::unique_ptr<store::Database> db;
    const auto notify = [&out](const QString& text) { out << text << Qt::endl; };
    if (store::opendatabaseset(db, s.path, notify) != -1) {
        err << QStringLiteral("データベース %1 を開けませんでした。").arg(s.path) << Qt::endl;
        return 1;
    }
    QByteArray page;
    try {
        page = view::pageText(s, first, *db);
    } catch (const store::Error&) {
        err << QStringLiteral("データベースを読み込めませんでした。") << Qt::endl;
        return 1;
    }
    const QString target = QFileInfo(file).absoluteFilePath();
    if (!print::writePdf(page, programFolder, target)) {
        err << QStringLiteral("PDF ファイル %1 を書き出せませんでした。").arg(target) << Qt::endl;
        return 1;
    }
    out << QStringLiteral("%1 から %2 日間の予定を %3 に書き出しました。")
               .arg(common::dateKey(first.year, first.month, first.day))
               .arg(view::periodLength(settings::dispOrDefault(s)))
               .arg(target)
        << Qt::endl;
    return 0;
}

}  // namespace shell
