// The first decisions of a start: whether the program folder can be used, and whether this
// copy may run beside one that already runs.
#pragma once

#include <QString>
#include <optional>

#include "platform/instance_lock.h"
#include "platform/platform.h"

namespace shell {

// What keeps `programFolder` from being used, or nothing. A folder whose name holds a line
// break cannot be written as the one-line "[path]" of param.ini: every start would find the
// database missing. Checked before anything is written there.
std::optional<QString> folderRefusal(const QString& programFolder);

// True when this copy holds the program folder's lock and may start. Otherwise shows why
// through `dialogs` ("既に起動しています。" when another copy holds it, else what kept the lock
// from being taken) and returns false, having written no file: without the lock a second copy
// could write param.ini, dum.ini and index.html at the same time.
bool startAllowed(const platform::InstanceLock& lock, platform::Dialogs& dialogs);

}  // namespace shell
