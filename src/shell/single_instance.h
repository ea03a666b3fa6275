// The first decision of a start: run, or leave the copy that already runs alone.
#pragma once

#include "platform/instance_lock.h"
#include "platform/platform.h"

namespace shell {

// True when this copy holds the program folder's lock and may start. Otherwise shows
// "既に起動しています。" through `dialogs` and returns false, having touched no file: the copy
// that runs owns param.ini, dum.ini and index.html.
bool startAllowed(const platform::InstanceLock& lock, platform::Dialogs& dialogs);

}  // namespace shell
