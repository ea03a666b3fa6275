// One running copy per program folder: two would race on param.ini, dum.ini and index.html.
#pragma once

#include <QString>

namespace platform {

// Holds an exclusive lock on "kromo.lock" in the program folder for its lifetime. The system
// drops the lock when the process ends, also when it crashes, so a stale file never blocks.
class InstanceLock {
  public:
    explicit InstanceLock(const QString& programFolder);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this copy holds the lock. False both when another running copy holds it and
    // when it could not be taken at all (heldElsewhere() tells them apart).
    bool acquired() const { return fd_ >= 0; }
    bool heldElsewhere() const { return heldElsewhere_; }
    // Why the lock could not be taken, when it was neither taken nor held elsewhere: the errno
    // of the failing call.
    int error() const { return error_; }

  private:
    int fd_ = -1;
    bool heldElsewhere_ = false;
    int error_ = 0;
};

}  // namespace platform
