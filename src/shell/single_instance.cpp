// The start-up checks of main(): the program folder's name and the single-instance lock.
#include "shell/single_instance.h"

#include <errno.h>
#include <string.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QUrl>

#include "platform/program_folder.h"

namespace shell {

namespace {

const QString kRunning = QStringLiteral("既に起動しています。");
const QByteArray kShow = "show\n";
const QByteArray kShown = "shown\n";
// "open " and the file's path, percent-encoded so that the line holds any name.
const QByteArray kOpen = "open ";
// The longest line a second start sends: a path of PATH_MAX bytes, each encoded.
constexpr qint64 kMaxRequest = 5 + 3 * 4096 + 1;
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

namespace {

// Sends one request line to the copy that runs for `programFolder`; true when it answered.
bool request(const QString& programFolder, const QByteArray& line, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(activationAddress(programFolder));
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(line);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    QByteArray answer;
    while (!answer.endsWith('\n') && answer.size() < 64) {
        if (!socket.waitForReadyRead(timeoutMs)) return false;
        answer += socket.readAll();
    }
    return answer == kShown;
}

}  // namespace

bool showRunningCopy(const QString& programFolder, int timeoutMs) {
    return request(programFolder, kShow, timeoutMs);
}

bool openInRunningCopy(const QString& programFolder, const QString& file, int timeoutMs) {
    return request(programFolder, kOpen + QUrl::toPercentEncoding(file) + '\n', timeoutMs);
}

std::optional<QString> fileToOpen(const QStringList& arguments) {
    QStringList files;
    for (const QString& a : arguments)
        if (!a.startsWith(QLatin1Char('-'))) files << a;
    if (files.size() != 1) return std::nullopt;
    const QUrl url(files.front());
    const QString path = url.isLocalFile() ? url.toLocalFile() : files.front();
    if (path.isEmpty()) return std::nullopt;
    return QFileInfo(path).absoluteFilePath();
}

ActivationListener::ActivationListener(const QString& programFolder, std::function<void()> show,
                                       std::function<void(const QString& file)> open)
    : server_(new QLocalServer(this)), show_(std::move(show)), open_(std::move(open)) {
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
                if (socket->bytesAvailable() > kMaxRequest) {
                    socket->abort();
                    return;
                }
                if (!socket->canReadLine()) return;
                const QByteArray line = socket->readLine();
                const bool opens = line.startsWith(kOpen) && line.endsWith('\n');
                if (line == kShow || opens) {
                    if (show_) show_();
                    socket->write(kShown);
                    socket->flush();
                }
                socket->disconnectFromServer();
                // The question waits for the user; the second start has its answer first.
                if (opens && open_) {
                    const QString file = QUrl::fromPercentEncoding(
                        line.mid(kOpen.size(), line.size() - kOpen.size() - 1));
                    QTimer::singleShot(0, this, [this, file] { open_(file); });
                }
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
