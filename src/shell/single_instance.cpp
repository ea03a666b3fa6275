// The start-up checks of main(): the program folder's name and the single-instance lock.
#include "shell/single_instance.h"

#include <errno.h>
#include <string.h>

#include "platform/program_folder.h"

namespace shell {

namespace {

const QString kRunning = QStringLiteral("既に起動しています。");
const QString kNoLock = QStringLiteral(
    "プログラムのフォルダにロックファイル kromo.lock を作れないため、起動できません（%1）。");
const QString kLineBreak = QStringLiteral(
    "プログラムのフォルダ名に改行が含まれているため、起動できません。"
    "改行のない名前のフォルダに移してから起動してください。");

const QString kNotOwn = QStringLiteral(
    "フォルダ「%1」はほかのユーザーのものです。そのユーザーが予定や設定を読み書きできるため、"
    "このフォルダでは起動できません。");
const QString kWritable = QStringLiteral(
    "フォルダ「%1」にはほかのユーザーも書き込めます。そのユーザーが設定や補助プログラムを"
    "置き換えられるため、このフォルダでは起動できません（chmod go-w "
    "で書き込めなくしてください）。");
const QString kHelperUnsafe = QStringLiteral(
    "補助プログラムのフォルダ「%"
    "1」はほかのユーザーが書き換えられます。置き換えられた補助プログラムが"
    "あなたの権限で動くおそれがあるため、起動できません。");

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
    switch (platform::folderRisk(programFolder, false)) {
        case platform::FolderRisk::NotOwn:
            return kNotOwn.arg(programFolder);
        case platform::FolderRisk::WritableByOthers:
            return kWritable.arg(programFolder);
        case platform::FolderRisk::None:
            break;
    }
    return std::nullopt;
}

std::optional<QString> helperFolderRefusal(const QString& helperFolder) {
    if (platform::folderRisk(helperFolder, true) == platform::FolderRisk::None) return std::nullopt;
    return kHelperUnsafe.arg(helperFolder);
}

bool startAllowed(const platform::InstanceLock& lock, platform::Dialogs& dialogs) {
    if (lock.acquired()) return true;
    dialogs.message(nullptr, lock.heldElsewhere() ? kRunning : kNoLock.arg(reason(lock.error())));
    return false;
}

}  // namespace shell
