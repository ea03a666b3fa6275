// The conversion's order of steps: check the header, have kromo-jetread read the tables,
// write them into a temporary database, keep a copy of the original, rename.
#include "store/jet/convert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "platform/helper_process.h"
#include "platform/textfile.h"
#include "store/appointment_days.h"
#include "store/database.h"
#include "store/jet/tables.h"

namespace store::jet {

namespace {

// The texts of Database::open, so that a refused Jet file fails exactly as any other file.
const char* const kNoDatabase = "not a database, or a wrong password";

// kromo-jetread gets this long to read a file and at most this much to say; a reader that
// hangs or runs on without end is a failed reading, not a program that never starts.
constexpr int kReaderTimeoutMs = 60 * 1000;
constexpr qsizetype kReaderOutputCap = qsizetype{512} << 20;

using Rows = std::vector<Params>;

QString readerProgram() {
#ifdef KROMO_JETREAD_PATH
    const QString built = QStringLiteral(KROMO_JETREAD_PATH);
#else
    const QString built;
#endif
    return platform::helperProgram(QStringLiteral("kromo-jetread"), built);
}

// The file's bytes, read once with its size known: a file that is no regular file, or larger
// than a Jet file can be, is refused before anything is read.
QByteArray readWhole(const QString& path) {
    const auto file = platform::openRegular(path, kMaxJetBytes);
    if (!file) throw Error(kNoDatabase);
    auto bytes = platform::readExactly(file->fd, file->size);
    ::close(file->fd);
    if (!bytes) throw Error("cannot read the database file");
    return std::move(*bytes);
}

// Runs kromo-jetread on the bytes already checked and kept for the copy, so that the tables,
// the password and the copy all come from one reading of the file. The size goes along, so
// that the reader holds the bytes once, in a buffer of their size.
Tables readInReader(const QByteArray& bytes) {
    const auto out =
        platform::runHelper(readerProgram(), {QStringLiteral("-"), QString::number(bytes.size())},
                            bytes, kReaderTimeoutMs, kReaderOutputCap);
    if (!out) throw Error(kNoDatabase);
    auto tables = decodeTables(*out);
    if (!tables) throw Error(kNoDatabase);
    return std::move(*tables);
}

// Whether the file at `path` holds exactly `bytes`, read in pieces against them.
bool holdsExactly(const QString& path, const QByteArray& bytes) {
    const auto file = platform::openRegular(path, bytes.size());
    if (!file) return false;
    bool same = file->size == bytes.size();
    constexpr qsizetype kPiece = qsizetype{1} << 20;
    QByteArray piece(kPiece, Qt::Uninitialized);
    qsizetype at = 0;
    while (same) {
        const ssize_t n = ::read(file->fd, piece.data(), static_cast<size_t>(kPiece));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || at + n > bytes.size()) same = false;
        if (n <= 0) break;
        same = same && std::memcmp(piece.constData(), bytes.constData() + at, n) == 0;
        at += n;
    }
    ::close(file->fd);
    return same && at == bytes.size();
}

// Empty texts go in as Null: libmdb gives an empty text for a Null field (and a Jet text
// column rarely allows an empty one), and every reader takes Null as the empty text.
void insertAll(Database& db, const CarriedTable& wanted, const Rows& rows) {
    QStringList names, marks;
    for (std::size_t c = 0; c < wanted.columns.size(); ++c) {
        names << QString::fromUtf8(wanted.columns[c]);
        marks << (static_cast<int>(c) == wanted.idColumn ? QStringLiteral("?")
                                                         : QStringLiteral("NULLIF(?, '')"));
    }
    const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3);")
                            .arg(QString::fromUtf8(wanted.name), names.join(QLatin1String(", ")),
                                 marks.join(QLatin1String(", ")));
    for (const auto& row : rows) db.execute(sql, row);
}

// Removes what a conversion made, unless it was handed over.
struct Cleanup {
    QStringList files;
    ~Cleanup() {
        for (const QString& f : files) QFile::remove(f);
    }
};

// Throws unless `bytes` are a whole Jet 4 file, which is the only kind converted.
void checkJet4(const QByteArray& bytes) {
    if (bytes.size() < kVersionOffset + 1 || !hasJetSignature(bytes)) throw Error(kNoDatabase);
    if (bytes[kVersionOffset] != 1) {
        // A Jet 3 file keeps its password under a mask that no file here can confirm, and
        // its texts in a code page libmdb does not learn from the file; converting it
        // blind could let a wrong password through or garble every Japanese text.
        throw Error(kNoDatabase);
    }
    // A Jet file is whole pages; anything else was cut short or grown by damage.
    if (bytes.size() < 2 * kJet4PageSize || bytes.size() % kJet4PageSize != 0)
        throw Error(kNoDatabase);
}

// Writes the tables read into a new database at `temp` (its journal beside it), with the
// permissions of `like`, and flushes it to disk. Both files go into `cleanup` for a failure
// after.
void writeConverted(const QString& temp, const QString& password, const Tables& data,
                    const QFileInfo& like, Cleanup& cleanup) {
    const QString journal = temp + QStringLiteral("-journal");
    // A leftover of a conversion that was cut off is ours; its journal would otherwise be
    // played back into the new file.
    if (QFileInfo(temp).isFile()) QFile::remove(temp);
    if (QFileInfo(journal).isFile()) QFile::remove(journal);
    createSchema(temp, password);
    cleanup.files << temp << journal;
    {
        auto db = Database::openWithoutJetConversion(temp, password);
        Transaction tx(*db);
        insertAll(*db, kDays, data.days);
        insertAll(*db, kSchedule, data.schedule);
        insertAll(*db, kParam, data.param);
        // The Jet file recorded no days of an appointment: its runs are found as in any
        // older file.
        recordExistingRuns(*db);
        tx.commit();
    }
    QFile::setPermissions(temp, like.permissions());
    platform::syncFile(temp);
}

// Keeps the original `bytes` of `target` beside it under the first free name of
// "<name>.jet", "<name>.1.jet", …, and returns that name; one written goes into `cleanup`.
QString keepOriginal(const QString& target, const QByteArray& bytes, Cleanup& cleanup) {
    const QFileInfo targetInfo(target);
    const QString folder = targetInfo.absolutePath();
    const QString baseName = targetInfo.fileName();
    // The copy is as private as the original: a schedule may be nobody else's business.
    struct stat st {};
    const mode_t mode = ::stat(QFile::encodeName(target).constData(), &st) == 0
                            ? (st.st_mode & 0777)
                            : (S_IRUSR | S_IWUSR);
    for (int n = 0; n < 1000; ++n) {
        const QString candidate =
            n == 0 ? baseName + QStringLiteral(".jet")
                   : QStringLiteral("%1.%2.jet").arg(baseName, QString::number(n));
        const QString candidatePath = folder + QLatin1Char('/') + candidate;
        if (QFileInfo::exists(candidatePath) || QFileInfo(candidatePath).isSymLink()) {
            // A conversion cut off before its rename left this copy; another one of the
            // same bytes would only fill the disk.
            if (!QFileInfo(candidatePath).isSymLink() && holdsExactly(candidatePath, bytes))
                return candidate;
            continue;
        }
        if (platform::writeNewFile(candidatePath, bytes, mode)) {
            cleanup.files << candidatePath;
            return candidate;
        }
    }
    throw Error("no free name for the copy of the original file");
}

}  // namespace

QString convert(const QString& path, const QString& password, const StepHook& hook) {
    const auto step = [&](const char* name) {
        if (hook) hook(name);
    };
    try {
        const QFileInfo info(path);
        if (!info.exists() || !info.isFile()) throw Error(kNoDatabase);
        // The program opens its database for writing; a file the user made read-only is not
        // replaced behind their back.
        if (!info.isWritable()) throw Error("the database file is read-only");
        // Through a link, the file itself is converted and the link keeps pointing at it.
        const QString target = info.canonicalFilePath();
        const QFileInfo targetInfo(target);
        const QString folder = targetInfo.absolutePath();

        QByteArray bytes = readWhole(target);
        checkJet4(bytes);
        if (!passwordOpens(bytes, password)) throw Error(kNoDatabase);

        const Tables data = readInReader(bytes);
        step("read");

        Cleanup cleanup;
        const QString temp = target + QStringLiteral(".converting");
        writeConverted(temp, password, data, targetInfo, cleanup);
        step("temp");

        const QString keptName = keepOriginal(target, bytes, cleanup);
        step("copy");

        if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) !=
            0)
            throw platform::posixError(QStringLiteral("cannot put the new database in place"),
                                       errno);
        cleanup.files.clear();
        // The new file and the copy are on disk already; should the folder fail to flush, the
        // rename is still done and both files are whole, so this is not a failure.
        platform::syncFolder(folder);
        return keptName;
    } catch (const Error&) {
        throw;
    } catch (const std::exception& e) {
        throw Error(std::string("cannot convert the Jet file: ") + e.what());
    }
}

QString convertedMessage(const QString& keptName) {
    return QStringLiteral(
               "旧形式のデータベースを変換しました。元のファイルは %1 として保存してあります。")
        .arg(keptName);
}

}  // namespace store::jet
