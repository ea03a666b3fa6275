// The start-up checks of main(): the program folder's name and the single-instance lock.
#include "shell/single_instance.h"

#include <errno.h>
#include <string.h>

namespace shell {

namespace {

const QString kRunning = QStringLiteral("既に起動しています。");
const QString kNoLock = QStringLiteral(
    "プログラムのフォルダにロックファイル kromo.lock を作れないため、起動できません（%1）。");
const QString kLineBreak = QStringLiteral(
    "プログラムのフォルダ名に改行が含まれているため、起動できません。"
    "改行のない名前のフォルダに移してから起動してください。");

QString reason(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return QStringLiteral("フォルダに書き込めません");
        case EISDIR:
            return QStringLiteral("同じ名前のフォルダがあります");
        case ENOSPC:
        case EDQUOT:
            return QStringLiteral("ディスクに空きがありません");
        default:
            return QString::fromLocal8Bit(strerror(error));
    }
}

}  // namespace

std::optional<QString> folderRefusal(const QString& programFolder) {
    if (programFolder.contains(QLatin1Char('\n')) || programFolder.contains(QLatin1Char('\r')))
        return kLineBreak;
    return std::nullopt;
}

bool startAllowed(const platform::InstanceLock& lock, platform::Dialogs& dialogs) {
    if (lock.acquired()) return true;
    dialogs.message(nullptr, lock.heldElsewhere() ? kRunning : kNoLock.arg(reason(lock.error())));
    return false;
}

}  // namespace shell
