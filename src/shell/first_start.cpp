// The installed program's first start: an empty database where there is none.
#include "shell/first_start.h"

#include <QDir>
#include <QFileInfo>

#include "store/database.h"

namespace shell {

common::Status prepareFirstStart(const QString& folder) {
    const QDir dir(folder);
    const QString target = dir.filePath(QStringLiteral("data.mdb"));
    if (QFileInfo::exists(dir.filePath(QStringLiteral("param.ini"))) || QFileInfo::exists(target))
        return common::Status::ok();
    return store::createDatabaseFile(target);
}

}  // namespace shell
