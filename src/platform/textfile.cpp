// The POSIX side of the program's files, one place for every write, flush and rename.
#include "platform/textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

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

// Opens a fresh temporary file at `temp`, never through a link: whatever a crash or someone
// else left at that name (a file, a link) is removed first, not written through.
int openTemp(const QByteArray& temp) {
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(temp.constData(), flags, kOwnerOnly);
    if (fd < 0 && errno == EEXIST) {
        struct stat st {};
        if (::lstat(temp.constData(), &st) == 0 && !S_ISDIR(st.st_mode) &&
            ::unlink(temp.constData()) == 0)
            fd = ::open(temp.constData(), flags, kOwnerOnly);
        else
            errno = EEXIST;
    }
    return fd;
}

}  // namespace

FileError posixError(const QString& context, int err) {
    return FileError(QStringLiteral("%1: %2")
                         .arg(context, QString::fromLocal8Bit(std::strerror(err)))
                         .toStdString());
}

std::optional<OpenedFile> openRegular(const QString& path, qint64 maxBytes) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = EINVAL;
    else if (st.st_size > maxBytes)
        err = EFBIG;
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        err = errno;
    if (err != 0) {
        ::close(fd);
        errno = err;
        return std::nullopt;
    }
    return OpenedFile{fd, static_cast<qint64>(st.st_size)};
}

std::optional<QByteArray> readExactly(int fd, qint64 size) {
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, bytes.data() + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        done += n;
    }
    // One byte more means the file grew while it was read: not the file that was measured.
    char extra = 0;
    ssize_t n = 0;
    do n = ::read(fd, &extra, 1);
    while (n < 0 && errno == EINTR);
    if (n != 0) return std::nullopt;
    return bytes;
}

std::optional<QByteArray> readFile(const QString& path, qint64 maxBytes) {
    const auto file = openRegular(path, maxBytes);
    if (!file) return std::nullopt;
    auto bytes = readExactly(file->fd, file->size);
    ::close(file->fd);
    return bytes;
}

void writeFileAtomic(const QString& path, const QByteArray& bytes, FileMode mode) {
    // A fixed temporary name: one left behind by a crash is simply replaced next time, where a
    // random one would pile up in the program folder.
    writeViaTemp(path + QStringLiteral(".tmp"), path, bytes, mode);
}

void writeViaTemp(const QString& tempPath, const QString& path, const QByteArray& bytes,
                  FileMode mode) {
    // Through a link, the file it points to is replaced and the link stays as it is; a private
    // file's bytes never go where a link points.
    QString targetPath = path;
    const QFileInfo link(path);
    if (mode == FileMode::Kept && link.isSymLink()) {
        const QString resolved = link.canonicalFilePath();
        targetPath = resolved.isEmpty() ? link.symLinkTarget() : resolved;
    }
    const QFileInfo target(targetPath);
    const QString folder = target.absolutePath();
    const QByteArray temp = native(folder + QLatin1Char('/') + QFileInfo(tempPath).fileName());
    const QByteArray dest = native(target.absoluteFilePath());

    mode_t bits = kOwnerOnly;
    struct stat old {};
    if (mode == FileMode::Kept && ::stat(dest.constData(), &old) == 0 && S_ISREG(old.st_mode))
        bits = old.st_mode & 07777;

    const int fd = openTemp(temp);
    if (fd < 0) throw posixError(QFile::decodeName(temp), errno);
    // fchmod, not the mode of open: the umask must not take away bits the user gave the file.
    const bool ok = ::fchmod(fd, bits) == 0 && writeAll(fd, bytes.constData(), bytes.size()) &&
                    ::fsync(fd) == 0;
    const int err = errno;
    const bool closed = ::close(fd) == 0;
    if (!ok || !closed || ::rename(temp.constData(), dest.constData()) != 0) {
        const int why = ok ? errno : err;
        ::unlink(temp.constData());
        throw posixError(path, why);
    }
    syncFolder(folder);
}

void writeChosenFile(const QString& path, const QByteArray& bytes, mode_t newMode,
                     const QStringList& keep) {
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    const QByteArray dest = native(target.absoluteFilePath());
    mode_t bits = newMode & 0777;
    struct stat old {};
    if (::lstat(dest.constData(), &old) == 0) {
        if (S_ISREG(old.st_mode)) {
            // Another user's file in a shared folder gives its bits to no file of ours.
            if (old.st_uid == ::geteuid()) bits = old.st_mode & 0777;
        } else if (!S_ISLNK(old.st_mode)) {
            throw FileError(QStringLiteral("%1 は通常のファイルではないため、置き換えません")
                                .arg(path)
                                .toStdString());
        }
    }
    struct stat named {};
    if (::stat(dest.constData(), &named) == 0) {
        for (const QString& k : keep) {
            struct stat kept {};
            if (::stat(native(k).constData(), &kept) == 0 && kept.st_dev == named.st_dev &&
                kept.st_ino == named.st_ino)
                throw FileError(QStringLiteral("%1 はデータベースのファイルです。別の名前を指定して"
                                               "ください")
                                    .arg(path)
                                    .toStdString());
        }
    }

    QByteArray temp =
        native(folder + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) throw posixError(path, errno);
    // fchmod, not the mode of open: the umask must not take away bits the user gave the file.
    const bool ok = ::fchmod(fd, bits) == 0 && writeAll(fd, bytes.constData(), bytes.size()) &&
                    ::fsync(fd) == 0;
    const int err = errno;
    const bool closed = ::close(fd) == 0;
    if (!ok || !closed || ::rename(temp.constData(), dest.constData()) != 0) {
        const int why = ok ? errno : err;
        ::unlink(temp.constData());
        throw posixError(path, why);
    }
    syncFolder(folder);
}

bool writeNewFile(const QString& path, const QByteArray& bytes, mode_t mode) {
    const QByteArray name = native(path);
    const int fd =
        ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        throw posixError(path, errno);
    }
    const bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes.constData(), bytes.size()) &&
                    ::fsync(fd) == 0;
    const int err = errno;
    if (::close(fd) != 0 || !ok) {
        const int why = ok ? errno : err;
        ::unlink(name.constData());
        throw posixError(path, why);
    }
    return true;
}

void syncFile(const QString& path) {
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw posixError(path, errno);
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0) throw posixError(path, err);
}

bool syncFolder(const QString& folder) {
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace platform
