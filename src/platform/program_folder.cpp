// The choice between the portable and the installed program folder, and the first start of
// the installed one.
#include "platform/program_folder.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/textfile.h"

#ifndef KROMO_BIN_TO_DATA
#define KROMO_BIN_TO_DATA "../share/kromo"
#endif
#ifndef KROMO_BIN_TO_LIBEXEC
#define KROMO_BIN_TO_LIBEXEC "../libexec/kromo"
#endif

namespace platform {

namespace {

const char kSpacer[] = "p.gif";
// The spacer is a few dozen bytes; anything far larger at its name is no spacer of ours.
constexpr qint64 kMaxSpacerBytes = 1 << 20;

bool isPortable(const QString& executableFolder) {
    const QFileInfo folder(executableFolder);
    return folder.isDir() && folder.isWritable() &&
           QFileInfo(QDir(executableFolder).filePath(QLatin1String(kSpacer))).isFile();
}

QString beside(const QString& executableFolder, const char* relative) {
    return QDir::cleanPath(QDir(executableFolder).filePath(QString::fromUtf8(relative)));
}

// The user's private group (Debian's default): the group of the user's own name, with nobody
// else in it. Writable by that group is writable by the user alone.
bool isPrivateGroup(gid_t gid) {
    const passwd* user = ::getpwuid(::geteuid());
    if (!user || user->pw_gid != gid) return false;
    const QByteArray name(user->pw_name);
    const group* g = ::getgrgid(gid);
    if (!g || name != g->gr_name) return false;
    for (char** member = g->gr_mem; member && *member; ++member)
        if (name != *member) return false;
    return true;
}

}  // namespace

FolderRisk folderRisk(const QString& folder, bool rootMayOwn) {
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0) return FolderRisk::None;
    if (st.st_uid != ::geteuid() && !(rootMayOwn && st.st_uid == 0)) return FolderRisk::NotOwn;
    if ((st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && !isPrivateGroup(st.st_gid)))
        return FolderRisk::WritableByOthers;
    return FolderRisk::None;
}

ProgramFolder chooseProgramFolder(const QString& executableFolder) {
    if (isPortable(executableFolder)) return {executableFolder, false};
    return {userDataFolder(), true};
}

QString userDataFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // A relative XDG_DATA_HOME is invalid and is to be ignored: taken as it stands, the
    // schedule would land wherever the program happened to be started.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/kromo"));
}

QString installedDataFolder(const QString& executableFolder) {
    return beside(executableFolder, KROMO_BIN_TO_DATA);
}

QString helperFolder(const QString& executableFolder) {
    if (isPortable(executableFolder)) return executableFolder;
    const QString libexec = beside(executableFolder, KROMO_BIN_TO_LIBEXEC);
    // An unpacked folder that the user cannot write to runs as installed, with its helpers
    // still beside the executable.
    if (!QFileInfo(libexec).isDir() &&
        QFileInfo::exists(QDir(executableFolder).filePath(QStringLiteral("kromo-jetread"))))
        return executableFolder;
    return libexec;
}

common::Status makeUserFolder(const QString& folder) {
    const common::Status cannot =
        common::Status::failure(common::Status::Kind::Io, kCannotMakeFolder.arg(folder));
    const QFileInfo info(folder);
    if (!info.exists()) {
        const QString parent = info.absolutePath();
        // The parents are the user's own folders (~/.local/share): made as a plain mkdir -p
        // would; only the program's folder itself is kept from other users.
        if (!QDir().mkpath(parent) ||
            !QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            // Another copy may have made it in the meantime.
            if (!QFileInfo(folder).isDir()) return cannot;
        }
    }
    const QFileInfo made(folder);
    if (!made.isDir() || !made.isWritable()) return cannot;
    return common::Status::ok();
}

common::Status copyProgramFiles(const QString& dataFolder, const QString& folder) {
    const QString target = QDir(folder).filePath(QLatin1String(kSpacer));
    if (QFileInfo::exists(target)) return common::Status::ok();
    const std::optional<QByteArray> bytes =
        readFile(QDir(dataFolder).filePath(QLatin1String(kSpacer)), kMaxSpacerBytes);
    if (!bytes) return common::Status::ok();
    try {
        writeFileAtomic(target, *bytes);
    } catch (const FileError&) {
        return common::Status::failure(common::Status::Kind::Io,
                                       QStringLiteral("%1 を書き込めませんでした。").arg(target));
    }
    return common::Status::ok();
}

}  // namespace platform
