// The lock behind InstanceLock: flock(2) on a file that is never written.
#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <QFile>

namespace platform {

InstanceLock::InstanceLock(const QString& programFolder) {
    const QByteArray path = QFile::encodeName(programFolder + QStringLiteral("/kromo.lock"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        // A folder that refuses even the lock file: the program still runs, since refusing to
        // start would lose more than the race it guards against.
        acquired_ = true;
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
    acquired_ = true;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
