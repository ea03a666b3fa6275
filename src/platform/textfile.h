// Every write and bounded read of a whole file goes through here, so each file the program
// keeps is replaced whole or not at all and every POSIX failure reads the same way.
//
// Writes: the bytes go to a temporary file opened without following a link, are flushed, the
// temporary file is renamed over the target and the folder is flushed after the rename, so a
// power cut brings back neither the old file nor a half-written one. A target of the program's
// own that is a symbolic link stays one: the file it points to is replaced, in its own folder;
// except for a private file (FileMode::Private), whose link is replaced by the file itself, so
// that a link planted at its name never makes a file elsewhere take its bytes and its mode.
// A file the user names is written otherwise (writeChosenFile): a link there is replaced.
// Reads: only a regular file is read (a FIFO or a device is refused without blocking), and
// never more than the caller's bound.
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace platform {

// A file that could not be written or read; what() carries the context and the reason.
class FileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The one form of a failed POSIX call: "context: strerror(err)".
FileError posixError(const QString& context, int err);

// Whose eyes a replaced file is for.
enum class FileMode {
    Kept,  // the replaced file's permission bits; a new file is the owner's only (0600)
    // The owner's only (0600), whatever the old file had; a link at the name is replaced, not
    // followed.
    Private,
};

// The file's bytes, or nothing when it cannot be had: missing, unreadable, no regular file
// (opened without blocking, so a FIFO never hangs the caller) or longer than `maxBytes`.
std::optional<QByteArray> readFile(const QString& path, qint64 maxBytes);

// Opens `path` for reading when it is a regular file of at most `maxBytes`: the descriptor
// (blocking again) and the file's size; nothing otherwise, with errno saying why (EINVAL for
// no regular file, EFBIG for one too long).
struct OpenedFile {
    int fd;
    qint64 size;
};
std::optional<OpenedFile> openRegular(const QString& path, qint64 maxBytes);

// Reads exactly `size` bytes of `fd` into a buffer allocated once; nothing when the file
// holds fewer or more (it changed while it was read) or a read fails.
std::optional<QByteArray> readExactly(int fd, qint64 size);

// Writes `bytes` to `path` + ".tmp" and renames it over `path` (see the opening comment).
// On failure raises FileError and leaves `path` exactly as it was.
void writeFileAtomic(const QString& path, const QByteArray& bytes, FileMode mode = FileMode::Kept);

// As writeFileAtomic, with the temporary file named by the file name of `tempPath` (in the
// folder of the file `path` resolves to). On failure raises FileError, removes the temporary
// file and leaves `path` as it was.
void writeViaTemp(const QString& tempPath, const QString& path, const QByteArray& bytes,
                  FileMode mode = FileMode::Kept);

// Writes `bytes` to a file the user named (an export, a PDF), in a folder that may be shared
// with other users (/tmp): the temporary file has a name of its own in the target's folder,
// made with O_EXCL, so nothing another user put there is removed or written through, and it is
// renamed onto the name itself, so a link there is replaced, never followed. A regular file
// there keeps its permission bits when it is the user's own; a new one gets `newMode`. Refuses
// a name that holds anything but a regular file or a link (a FIFO, a device, a folder) and one
// that is the same file as one of `keep` (the open database). On failure raises FileError
// saying why and leaves `path` as it was.
void writeChosenFile(const QString& path, const QByteArray& bytes, mode_t newMode = 0600,
                     const QStringList& keep = {});

// Writes `bytes` to a new file at `path` with `mode` and flushes it; false when something is
// at `path` already (it is left alone). On failure raises FileError and removes what it made.
bool writeNewFile(const QString& path, const QByteArray& bytes, mode_t mode);

// Flushes the file at `path` to disk; raises FileError when it cannot.
void syncFile(const QString& path);

// Flushes a folder, so that a rename inside it survives a power cut; false when it cannot
// (the rename is done either way).
bool syncFolder(const QString& folder);

}  // namespace platform
