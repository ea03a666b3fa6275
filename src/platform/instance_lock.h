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

    // False when another running copy holds the lock.
    bool acquired() const { return acquired_; }

  private:
    int fd_ = -1;
    bool acquired_ = false;
};

}  // namespace platform
