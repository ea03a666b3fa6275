// File helpers: every replacement goes through a flushed temporary file and a rename, so a
// crash or a full disk never leaves a half-written file behind.
#include "platform/textfile.h"

#include <fcntl.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

std::optional<QByteArray> readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}

void writeFileAtomic(const QString& path, const QByteArray& bytes) {
    // A fixed temporary name: one left behind by a crash is simply written over next time,
    // where a random one would pile up in the program folder.
    writeViaTemp(path + QStringLiteral(".tmp"), path, bytes);
}

namespace {

bool writeAll(int fd, const char* p, qsizetype n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, static_cast<size_t>(n));
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= w;
    }
    return true;
}

}  // namespace

void writeViaTemp(const QString& tempPath, const QString& path, const QByteArray& bytes) {
    const QByteArray temp = QFile::encodeName(tempPath);
    const QByteArray target = QFile::encodeName(path);
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw FileError(QStringLiteral("%1: %2")
                            .arg(tempPath, QString::fromLocal8Bit(std::strerror(errno)))
                            .toStdString());
    const bool ok = writeAll(fd, bytes.constData(), bytes.size()) && ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!ok || ::rename(temp.constData(), target.constData()) != 0) {
        const int why = ok ? errno : err;
        ::unlink(temp.constData());
        throw FileError(QStringLiteral("%1: %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(why)))
                            .toStdString());
    }
}

}  // namespace platform
