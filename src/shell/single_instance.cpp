// The start-up checks of main(): the program folder's name and the single-instance lock.
#include "shell/single_instance.h"

#include <errno.h>
#include <string.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include "platform/program_folder.h"

namespace shell {

namespace {

const QString kRunning = QStringLiteral("既に起動しています。");
const QByteArray kShow = "show\n";
const QByteArray kShown = "shown\n";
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

QString activationAddress(const QString& programFolder) {
    const QByteArray folder = QDir::cleanPath(QFileInfo(programFolder).absoluteFilePath()).toUtf8();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Each program folder is a schedule of its own, with a copy of its own.
    const QString name =
        QStringLiteral("kromo-%1.sock")
            .arg(QString::fromLatin1(
                QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16)));
    const QFileInfo dir(runtime);
    if (!runtime.isEmpty() && dir.isDir() && dir.isAbsolute()) return QDir(runtime).filePath(name);
    return QDir(programFolder).filePath(QStringLiteral("kromo.sock"));
}

bool showRunningCopy(const QString& programFolder, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(activationAddress(programFolder));
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(kShow);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    QByteArray answer;
    while (!answer.endsWith('\n') && answer.size() < 64) {
        if (!socket.waitForReadyRead(timeoutMs)) return false;
        answer += socket.readAll();
    }
    return answer == kShown;
}

ActivationListener::ActivationListener(const QString& programFolder, std::function<void()> show)
    : server_(new QLocalServer(this)), show_(std::move(show)) {
    const QString address = activationAddress(programFolder);
    // The caller holds the program folder's lock: a socket left there is one of a copy that
    // ended without removing it.
    QLocalServer::removeServer(address);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->listen(address);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->bytesAvailable() > 64) {
                    socket->abort();
                    return;
                }
                if (!socket->canReadLine()) return;
                if (socket->readLine() == kShow) {
                    if (show_) show_();
                    socket->write(kShown);
                    socket->flush();
                }
                socket->disconnectFromServer();
            });
        }
    });
}

ActivationListener::~ActivationListener() {
    server_->close();
}

bool ActivationListener::listening() const {
    return server_->isListening();
}

}  // namespace shell
