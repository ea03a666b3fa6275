// The lock behind InstanceLock: flock(2) on a file that is never written.
#include "platform/instance_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>

namespace platform {

InstanceLock::InstanceLock(const QString& programFolder) {
    const QByteArray path = QFile::encodeName(programFolder + QStringLiteral("/kromo.lock"));
    // Without the lock nothing keeps a second copy off the same files, so a lock that cannot
    // be taken (a read-only folder, a folder of that name) stops the start like a held one.
    // The owner's only: flock needs no more than reading, so another user who can open the
    // file could hold the lock and keep the program from starting.
    // Never through a link: opening one would chmod whatever file it points to.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error_ = errno;
        return;
    }
    // A lock file made by an earlier version was readable by everyone.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0077) != 0)
        ::fchmod(fd, 0600);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            heldElsewhere_ = true;
        else
            error_ = errno;
        ::close(fd);
        return;
    }
    fd_ = fd;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
