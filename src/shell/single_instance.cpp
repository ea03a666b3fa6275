// The second-start check of main().
#include "shell/single_instance.h"

namespace shell {

bool startAllowed(const platform::InstanceLock& lock, platform::Dialogs& dialogs) {
    if (lock.acquired()) return true;
    dialogs.message(nullptr, QStringLiteral("既に起動しています。"));
    return false;
}

}  // namespace shell
