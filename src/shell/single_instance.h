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
// database missing. A folder that is not the user's own, or that another user may write to,
// would let that user read the schedule or replace param.ini and the helpers, which then run
// as this user. Checked before anything is written there.
std::optional<QString> folderRefusal(const QString& programFolder);

// What keeps the helpers (kromo-jetread, kromo-dbcheck) in `helperFolder` from being run, or
// nothing: a folder that someone besides the user or root could change.
std::optional<QString> helperFolderRefusal(const QString& helperFolder);

// True when this copy holds the program folder's lock and may start. Otherwise shows why
// through `dialogs` ("既に起動しています。" when another copy holds it, else what kept the lock
// from being taken) and returns false, having written no file: without the lock a second copy
// could write param.ini, dum.ini and index.html at the same time.
bool startAllowed(const platform::InstanceLock& lock, platform::Dialogs& dialogs);

}  // namespace shell
