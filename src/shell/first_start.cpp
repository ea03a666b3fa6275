// The installed program's first start: an empty database where there is none.
#include "shell/first_start.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "store/database.h"

namespace shell {

void prepareFirstStart(const QString& folder) {
    const QDir dir(folder);
    const QString target = dir.filePath(QStringLiteral("data.mdb"));
    if (QFileInfo::exists(dir.filePath(QStringLiteral("param.ini"))) || QFileInfo::exists(target))
        return;
    // Made under another name and renamed: a start cut short while the tables were being
    // made leaves no data.mdb without tables, which every later start would refuse.
    const QString made = dir.filePath(QStringLiteral("data.mdb.new"));
    QFile::remove(made + QStringLiteral("-journal"));
    QFile::remove(made);
    store::createEmptyDatabase(made, store::password());
    if (!QFile::rename(made, target)) {
        QFile::remove(made);
        throw store::Error("cannot rename " + QFile::encodeName(made).toStdString());
    }
}

QString cannotMakeFolderMessage(const QString& folder) {
    return QStringLiteral("データを保存するフォルダ「%1」を作成できません。").arg(folder);
}

}  // namespace shell
