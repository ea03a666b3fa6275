// Where the program keeps its files: beside the executable when it runs from a build or an
// unpacked folder, in the user's data folder when it is installed.
#pragma once

#include <QString>

#include "common/status.h"

namespace platform {

struct ProgramFolder {
    QString path;
    // True when `path` is the user's data folder rather than the executable's own folder.
    bool installed = false;
};

// The executable's folder when it is writable and holds p.gif (a build's bin/, an unpacked
// folder); otherwise userDataFolder(). Makes and writes nothing.
ProgramFolder chooseProgramFolder(const QString& executableFolder);

// $XDG_DATA_HOME/kromo, or ~/.local/share/kromo when the variable is unset or empty.
QString userDataFolder();

// The folder an installed program reads its own files from (p.gif): <prefix>/share/kromo,
// found from the executable's folder <prefix>/bin, so that a staged install works as well.
QString installedDataFolder(const QString& executableFolder);

// The folder of the helper programs (kromo-jetread): the executable's own folder when that is
// the program folder, <prefix>/libexec/kromo when the program is installed, and the
// executable's folder again for an installed one without that folder whose kromo-jetread
// stands beside it (an unpacked folder that the user cannot write to).
QString helperFolder(const QString& executableFolder);

// Whether someone besides the user could change what `folder` holds: a folder that is not the
// user's own (its owner may change its mode at any time), or one that another user may write to
// (world-writable, sticky or not, or writable by a group other than the user's private one).
// A folder of root's counts as the user's own where `rootMayOwn` (/usr/libexec/kromo). A missing
// folder is None: whoever makes it later makes it.
enum class FolderRisk { None, NotOwn, WritableByOthers };
FolderRisk folderRisk(const QString& folder, bool rootMayOwn);

// Makes the installed program's folder, readable by its owner only, with its missing parents.
// Fails (Io) with the words of kCannotMakeFolder when it cannot be made or is no writable folder.
common::Status makeUserFolder(const QString& folder);
// What a start that cannot make the installed program's folder (%1) says.
inline const QString kCannotMakeFolder =
    QStringLiteral("データを保存するフォルダ「%1」を作成できません。");

// Copies p.gif from `dataFolder` into `folder` when `folder` has none; the copy appears whole
// or not at all. Leaves `folder` as it was when `dataFolder` holds no p.gif (the page then
// shows without its spacer). Fails (Io) when the copy cannot be written.
common::Status copyProgramFiles(const QString& dataFolder, const QString& folder);

}  // namespace platform
