// Whole-file reads and atomic whole-file writes in the program's folder.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <stdexcept>

namespace platform {

// A file that could not be written; what() carries the path and the reason.
class FileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The file's bytes, or nothing when it cannot be opened (missing or unreadable).
std::optional<QByteArray> readFile(const QString& path);

// Writes `bytes` to `path` + ".tmp", flushes it to disk and renames it over `path`. On
// failure raises FileError and leaves `path` exactly as it was.
void writeFileAtomic(const QString& path, const QByteArray& bytes);

// Writes `bytes` to `tempPath`, flushes it to disk, then renames it over `path`: the old
// file is replaced whole or not at all. On failure raises FileError, removes `tempPath`
// and leaves `path` as it was.
void writeViaTemp(const QString& tempPath, const QString& path, const QByteArray& bytes);

}  // namespace platform
