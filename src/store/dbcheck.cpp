#include "store/dbcheck.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>
#include <optional>

#include "platform/helper_process.h"
#include "platform/textfile.h"

namespace store {

namespace {

// quick_check reads every page; a large file on a slow disk takes its time.
constexpr int kCheckTimeoutMs = 60 * 1000;
constexpr qint64 kMaxRecordBytes = 64 * 1024;

QString& recordFolder() {
    static QString folder;
    return folder;
}

QString recordPath() {
    return recordFolder() + QStringLiteral("/checked.dat");
}

QString checkerProgram() {
#ifdef KROMO_DBCHECK_PATH
    const QString built = QStringLiteral(KROMO_DBCHECK_PATH);
#else
    const QString built;
#endif
    return platform::helperProgram(QStringLiteral("kromo-dbcheck"), built);
}

// The file's identity and state as one line, or nothing when it cannot be had. Any write,
// replacement or change of mode shows in one of these.
std::optional<QByteArray> stateLine(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty()) return std::nullopt;
    struct stat st {};
    if (::stat(QFile::encodeName(canonical).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    QByteArray line = QByteArray::number(static_cast<qulonglong>(st.st_dev));
    for (const qlonglong n :
         {static_cast<qlonglong>(st.st_ino), static_cast<qlonglong>(st.st_size),
          static_cast<qlonglong>(st.st_mtim.tv_sec), static_cast<qlonglong>(st.st_mtim.tv_nsec),
          static_cast<qlonglong>(st.st_ctim.tv_sec), static_cast<qlonglong>(st.st_ctim.tv_nsec)})
        line += ' ' + QByteArray::number(n);
    return line + '\t' + canonical.toUtf8() + '\n';
}

}  // namespace

void keepCheckRecordIn(const QString& folder) {
    recordFolder() = folder;
}

bool knownUnchanged(const QString& path) {
    if (recordFolder().isEmpty()) return false;
    const auto state = stateLine(path);
    return state && platform::readFile(recordPath(), kMaxRecordBytes) == state;
}

bool safeToOpen(const QString& path) {
    if (recordFolder().isEmpty()) return true;
    // Nothing to check that the opening itself would not refuse.
    if (!stateLine(path)) return true;
    if (knownUnchanged(path)) return true;
    return platform::runHelper(checkerProgram(), {QFileInfo(path).canonicalFilePath()}, {},
                               kCheckTimeoutMs, 4096)
        .has_value();
}

QByteArray fileIdentity(const QString& path) {
    const auto state = stateLine(path);
    if (!state) return {};
    const QList<QByteArray> fields = state->split(' ');
    return fields[0] + ' ' + fields[1];
}

void recordCleanClose(const QString& path, const QByteArray& identity) {
    if (recordFolder().isEmpty() || identity.isEmpty() || fileIdentity(path) != identity) return;
    const auto state = stateLine(path);
    if (!state) return;
    try {
        platform::writeFileAtomic(recordPath(), *state, platform::FileMode::Private);
    } catch (const platform::FileError&) {
        // The next opening of this file is checked again; nothing is lost.
    }
}

}  // namespace store
