// The first decisions of a start: whether the program folder can be used, and whether this
// copy may run beside one that already runs.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "platform/instance_lock.h"
#include "platform/platform.h"

class QLocalServer;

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

// Where the copy that runs for `programFolder` listens for a second start: a socket in the
// user's runtime folder ($XDG_RUNTIME_DIR, which only the user may enter), else in the program
// folder itself, which start-up has found to be the user's own.
QString activationAddress(const QString& programFolder);

// Asks the copy that runs for `programFolder` to bring its window forward. True when it
// answered within `timeoutMs`; false, having changed nothing, when none listens.
bool showRunningCopy(const QString& programFolder, int timeoutMs = 3000);

// Asks the copy that runs for `programFolder` to bring its window forward and offer to read
// `file` into its schedule. True when it answered within `timeoutMs`; false, having changed
// nothing, when none listens.
bool openInRunningCopy(const QString& programFolder, const QString& file, int timeoutMs = 3000);

// The file a start was given to open (the desktop's "open with", a file manager's double
// click): the one argument that is not an option, as an absolute path; a file:// address
// counts too. Nothing when there is none, or more than one.
std::optional<QString> fileToOpen(const QStringList& arguments);

// Listens at activationAddress for as long as it lives, in the copy that holds the program
// folder's lock; `show` runs, on the GUI thread, for each second start, and `open` after it,
// once the second start has had its answer, with the file that start was given.
class ActivationListener : public QObject {
  public:
    ActivationListener(const QString& programFolder, std::function<void()> show,
                       std::function<void(const QString& file)> open = {});
    ~ActivationListener() override;
    bool listening() const;

  private:
    QLocalServer* server_;
    std::function<void()> show_;
    std::function<void(const QString& file)> open_;
};

}  // namespace shell
