// Reading a Jet data.mdb through libmdb and rewriting it as a database of ours. Nothing is
// ever written in the Jet format: the original is only read, copied and, at the very end,
// replaced by a rename. libmdb trusts the file's pages; a damaged file can make it follow a
// wild pointer, so the conversion runs it in kromo-jetread, where a crash is only a file that
// could not be read.
#include "store/jet_import.h"

// mdbtools.h includes glib inside its extern "C" block; glib's C++ parts must come first.
#include <glib.h>
#include <mdbtools.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "store/database.h"

namespace store::jet {

namespace {

// The texts of Database::open, so that a refused Jet file fails exactly as any other file.
const char* const kNoDatabase = "not a database, or a wrong password";

constexpr qsizetype kVersionOffset = 0x14;
constexpr qsizetype kMaskedStart = 0x18;
constexpr qsizetype kMaskedLength = 128;
constexpr qsizetype kPasswordOffset = 0x42;
constexpr qsizetype kPasswordLength = 40;
constexpr qsizetype kCreatedOffset = 0x72;
constexpr qsizetype kJet4PageSize = 4096;

// kromo-jetread gets this long to read a file and at most this much to say; a reader that
// hangs or runs on without end is a failed reading, not a program that never starts.
constexpr int kReaderTimeoutMs = 60 * 1000;
constexpr qsizetype kReaderOutputCap = qsizetype{512} << 20;
const char kStreamMagic[] = "kromo-jetread 1";

// Text values are read into buffers of this size. A memo typed in a form holds at most 65535
// UTF-16 units (under 200 KiB of UTF-8); a value that fills the buffer was cut by libmdb, and
// the conversion stops rather than keep a shortened remark.
constexpr std::size_t kBindSize = std::size_t{1} << 20;

// The keystream of RC4, which Jet 4 uses only to hide its header fields; it protects nothing
// here and is undone, never relied on.
void rc4Unmask(const unsigned char* key, std::size_t keyLength, unsigned char* data,
               std::size_t length) {
    std::array<unsigned char, 256> s{};
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<unsigned char>(i);
    std::size_t j = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        j = (j + s[i] + key[i % keyLength]) & 0xff;
        std::swap(s[i], s[j]);
    }
    std::size_t a = 0;
    std::size_t b = 0;
    for (std::size_t k = 0; k < length; ++k) {
        a = (a + 1) & 0xff;
        b = (b + s[a]) & 0xff;
        std::swap(s[a], s[b]);
        data[k] ^= s[(s[a] + s[b]) & 0xff];
    }
}

bool allZero(const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

// The 40 bytes a Jet 4 header holds for `password`: UTF-16LE padded with zeros; nothing when
// it does not fit.
std::optional<QByteArray> passwordField(const QString& password) {
    if (password.size() * 2 > kPasswordLength) return std::nullopt;
    QByteArray field(kPasswordLength, '\0');
    for (qsizetype i = 0; i < password.size(); ++i) {
        const char16_t u = password[i].unicode();
        field[2 * i] = static_cast<char>(u & 0xff);
        field[2 * i + 1] = static_cast<char>(u >> 8);
    }
    return field;
}

// The password area after both masks, or nothing when the header is too short.
std::optional<QByteArray> unmaskedPasswordField(const QByteArray& firstPage) {
    if (firstPage.size() < kMaskedStart + kMaskedLength) return std::nullopt;
    std::array<unsigned char, kMaskedLength> area{};
    std::memcpy(area.data(), firstPage.constData() + kMaskedStart, area.size());
    const unsigned char key[] = {0xc7, 0xda, 0x39, 0x6b};
    rc4Unmask(key, sizeof key, area.data(), area.size());

    unsigned char* field = area.data() + (kPasswordOffset - kMaskedStart);
    // A header whose field is zero before the second mask is taken as having no password as
    // well: the date mask would turn it into noise that matches no password.
    if (allZero(field, kPasswordLength)) return QByteArray(kPasswordLength, '\0');

    double created = 0;
    std::memcpy(&created, area.data() + (kCreatedOffset - kMaskedStart), sizeof created);
    // The whole-number part of the creation date, as the 4 bytes of a little-endian integer.
    // A damaged header may hold any double; the cast must not overflow.
    quint32 whole = 0;
    if (created > -2147483648.0 && created < 4294967296.0)
        whole = static_cast<quint32>(static_cast<qint64>(created));
    const unsigned char mask[4] = {static_cast<unsigned char>(whole & 0xff),
                                   static_cast<unsigned char>((whole >> 8) & 0xff),
                                   static_cast<unsigned char>((whole >> 16) & 0xff),
                                   static_cast<unsigned char>((whole >> 24) & 0xff)};
    for (qsizetype i = 0; i < kPasswordLength; ++i) field[i] ^= mask[i % 4];
    return QByteArray(reinterpret_cast<const char*>(field), kPasswordLength);
}

QByteArray readWhole(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw Error(kNoDatabase);
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) throw Error("cannot read the database file");
    return bytes;
}

// One table as it is carried over: its name, the columns wanted (by name) and which of them
// is the numeric ID (-1 for none).
struct TableSpec {
    const char* name;
    std::vector<const char*> columns;
    int idColumn;
};

using Rows = std::vector<Params>;

struct MdbCloser {
    void operator()(MdbHandle* h) const { mdb_close(h); }
};
struct TableCloser {
    void operator()(MdbTableDef* t) const { mdb_free_tabledef(t); }
};

// libmdb walks a table's usage map (the list of its data pages) without checking that it could
// be read: a damaged definition page leaves it empty, and the first row read follows a null
// pointer.
bool usageMapReadable(const MdbTableDef* t) {
    return t->usage_map != nullptr && t->map_sz > 0;
}

std::optional<QString> fromUtf8(const char* p, int n) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(QByteArrayView(p, n));
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// Reads every row of one table. Nothing when the table does not exist; Error when it lacks a
// column, when a value cannot be read whole, or when fewer rows can be read than the table
// declares (a file cut short loses its last data pages without libmdb noticing).
std::optional<Rows> readTable(MdbHandle* mdb, const TableSpec& wanted) {
    QByteArray name(wanted.name);
    std::unique_ptr<MdbTableDef, TableCloser> table(
        mdb_read_table_by_name(mdb, name.data(), MDB_TABLE));
    if (!table) return std::nullopt;
    if (!mdb_read_columns(table.get()) || !usageMapReadable(table.get())) throw Error(kNoDatabase);

    const std::size_t n = wanted.columns.size();
    std::vector<std::vector<char>> buffers(n, std::vector<char>(kBindSize));
    std::vector<int> lengths(n, 0);
    for (std::size_t c = 0; c < n; ++c) {
        int found = -1;
        for (unsigned i = 0; i < table->num_cols; ++i) {
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
            // Jet compares column names without letter case.
            if (QString::fromUtf8(col->name).compare(QString::fromUtf8(wanted.columns[c]),
                                                     Qt::CaseInsensitive) == 0) {
                found = static_cast<int>(i);
                break;
            }
        }
        if (found < 0) throw Error(kNoDatabase);
        if (mdb_bind_column(table.get(), found + 1, buffers[c].data(), &lengths[c]) == -1)
            throw Error(kNoDatabase);
    }

    Rows rows;
    mdb_rewind_table(table.get());
    while (mdb_fetch_row(table.get())) {
        Params row;
        row.reserve(n);
        for (std::size_t c = 0; c < n; ++c) {
            const int len = lengths[c];
            const char* p = buffers[c].data();
            if (len < 0 || static_cast<std::size_t>(len) + 4 >= kBindSize)
                throw Error("a value of the Jet file is too long to convert");
            if (static_cast<int>(c) == wanted.idColumn) {
                bool ok = false;
                const qint64 id = QByteArray(p, len).toLongLong(&ok);
                if (!ok) throw Error(kNoDatabase);
                row.emplace_back(id);
            } else {
                // libmdb turns the UCS-2 of Jet 4 into UTF-8 through iconv; anything else
                // (another iconv target chosen from the environment) must not reach the file.
                auto text = fromUtf8(p, len);
                if (!text) throw Error("a text of the Jet file cannot be read");
                row.emplace_back(std::move(*text));
            }
        }
        rows.push_back(std::move(row));
    }
    if (rows.size() != table->num_rows) throw Error(kNoDatabase);
    return rows;
}

const TableSpec kDays{"日付", {"ID", "日付", "曜日", "色"}, 0};
const TableSpec kSchedule{
    "スケジュール", {"ID", "日付", "開始時間", "終了時間", "スケジュール", "備考", "フラグ"}, 0};
const TableSpec kParam{"パラム", {"項目", "値"}, -1};

QString& readerOverride() {
    static QString path;
    return path;
}

// kromo-jetread beside the running program, else the one this build made (tests run from
// their own folder).
QString readerProgram() {
    if (!readerOverride().isEmpty()) return readerOverride();
    if (QCoreApplication::instance()) {
        const QString beside =
            QCoreApplication::applicationDirPath() + QStringLiteral("/kromo-jetread");
        if (QFileInfo(beside).isExecutable()) return beside;
    }
#ifdef KROMO_JETREAD_PATH
    return QStringLiteral(KROMO_JETREAD_PATH);
#else
    return {};
#endif
}

void encodeRows(QDataStream& out, const TableSpec& wanted, const Rows& rows) {
    out << static_cast<quint64>(rows.size());
    for (const Params& row : rows) {
        if (row.size() != wanted.columns.size()) throw Error(kNoDatabase);
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (static_cast<int>(c) == wanted.idColumn)
                out << std::get<qint64>(row[c]);
            else
                out << std::get<QString>(row[c]).toUtf8();
        }
    }
}

// The rows of one table from the reader's output; nothing when the output breaks its form.
std::optional<Rows> decodeRows(QDataStream& in, const TableSpec& wanted) {
    quint64 count = 0;
    in >> count;
    Rows rows;
    for (quint64 r = 0; r < count && in.status() == QDataStream::Ok; ++r) {
        Params row;
        row.reserve(wanted.columns.size());
        for (std::size_t c = 0; c < wanted.columns.size(); ++c) {
            if (static_cast<int>(c) == wanted.idColumn) {
                qint64 id = 0;
                in >> id;
                row.emplace_back(id);
            } else {
                QByteArray utf8;
                in >> utf8;
                auto text = fromUtf8(utf8.constData(), static_cast<int>(utf8.size()));
                if (!text) return std::nullopt;
                row.emplace_back(std::move(*text));
            }
        }
        rows.push_back(std::move(row));
    }
    if (in.status() != QDataStream::Ok) return std::nullopt;
    return rows;
}

std::optional<Tables> decodeTables(const QByteArray& bytes) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    QByteArray magic;
    in >> magic;
    if (in.status() != QDataStream::Ok || magic != QByteArray(kStreamMagic)) return std::nullopt;
    Tables t;
    auto days = decodeRows(in, kDays);
    if (!days) return std::nullopt;
    auto schedule = decodeRows(in, kSchedule);
    if (!schedule) return std::nullopt;
    auto param = decodeRows(in, kParam);
    if (!param || !in.atEnd()) return std::nullopt;
    t.days = std::move(*days);
    t.schedule = std::move(*schedule);
    t.param = std::move(*param);
    return t;
}

// Runs kromo-jetread on the bytes already checked and kept for the copy, so that the tables,
// the password and the copy all come from one reading of the file.
Tables readInReader(const QByteArray& bytes) {
    const QString program = readerProgram();
    if (program.isEmpty()) throw Error(kNoDatabase);
    QProcess reader;
    reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QDeadlineTimer deadline(kReaderTimeoutMs);
    reader.start(program, {QStringLiteral("-")});
    if (!reader.waitForStarted(static_cast<int>(deadline.remainingTime())))
        throw Error(kNoDatabase);
    reader.write(bytes);
    reader.closeWriteChannel();
    QByteArray out;
    const auto refuse = [&reader]() {
        reader.kill();
        reader.waitForFinished(5000);
        throw Error(kNoDatabase);
    };
    while (reader.state() != QProcess::NotRunning) {
        if (deadline.hasExpired()) refuse();
        reader.waitForReadyRead(static_cast<int>(qMin<qint64>(deadline.remainingTime(), 1000)));
        out += reader.readAllStandardOutput();
        if (out.size() > kReaderOutputCap) refuse();
    }
    out += reader.readAllStandardOutput();
    if (out.size() > kReaderOutputCap || reader.exitStatus() != QProcess::NormalExit ||
        reader.exitCode() != 0)
        throw Error(kNoDatabase);
    auto tables = decodeTables(out);
    if (!tables) throw Error(kNoDatabase);
    return std::move(*tables);
}

}  // namespace

Tables readJetTables(QByteArray bytes) {
    // The checks convert makes before it reads, repeated for any other caller: libmdb is
    // handed whole pages of a Jet 4 file only.
    if (bytes.size() < 2 * kJet4PageSize || bytes.size() % kJet4PageSize != 0 ||
        bytes.mid(4, 16) != QByteArray("Standard Jet DB\0", 16) || bytes[kVersionOffset] != 1)
        throw Error(kNoDatabase);
    std::unique_ptr<MdbHandle, MdbCloser> mdb(
        mdb_open_buffer(bytes.data(), static_cast<std::size_t>(bytes.size()), MDB_NOFLAGS));
    if (!mdb) throw Error(kNoDatabase);
    mdb_set_bind_size(mdb.get(), kBindSize);
    {
        // The catalog is a table too (MSysObjects, defined on page 2): it is read here first,
        // as mdb_read_catalog reads it, so that a damaged one is refused instead of followed.
        MdbCatalogEntry entry{};
        entry.mdb = mdb.get();
        entry.object_type = MDB_TABLE;
        entry.table_pg = 2;
        std::strcpy(entry.object_name, "MSysObjects");
        std::unique_ptr<MdbTableDef, TableCloser> catalog(mdb_read_table(&entry));
        if (!catalog || !usageMapReadable(catalog.get())) throw Error(kNoDatabase);
    }
    if (!mdb_read_catalog(mdb.get(), MDB_TABLE)) throw Error(kNoDatabase);
    Tables data;
    auto days = readTable(mdb.get(), kDays);
    auto schedule = readTable(mdb.get(), kSchedule);
    if (!days || !schedule) throw Error(kNoDatabase);
    data.days = std::move(*days);
    data.schedule = std::move(*schedule);
    if (auto param = readTable(mdb.get(), kParam)) data.param = std::move(*param);
    return data;
}

QByteArray encodeTables(const Tables& tables) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << QByteArray(kStreamMagic);
    encodeRows(out, kDays, tables.days);
    encodeRows(out, kSchedule, tables.schedule);
    encodeRows(out, kParam, tables.param);
    return bytes;
}

void setReaderProgramForTests(const QString& path) {
    readerOverride() = path;
}

namespace {

// Empty texts go in as Null: libmdb gives an empty text for a Null field (and a Jet text
// column rarely allows an empty one), and every reader takes Null as the empty text.
void insertAll(Database& db, const TableSpec& wanted, const Rows& rows) {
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

[[noreturn]] void failErrno(const char* what) {
    throw Error(std::string(what) + ": " + std::strerror(errno));
}

void syncFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) failErrno("cannot open the new database file");
    const int rc = ::fsync(fd);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    if (rc != 0) failErrno("cannot flush the new database file");
}

bool syncFolder(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Writes `bytes` to a new file at `path`, which must not exist yet; false when it does.
bool writeNewFile(const QString& path, const QByteArray& bytes, mode_t mode) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        failErrno("cannot make the copy of the original file");
    }
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<std::size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int saved = errno;
            ::close(fd);
            ::unlink(QFile::encodeName(path).constData());
            errno = saved;
            failErrno("cannot write the copy of the original file");
        }
        p += n;
        left -= n;
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int saved = errno;
        ::unlink(QFile::encodeName(path).constData());
        errno = saved;
        failErrno("cannot flush the copy of the original file");
    }
    return true;
}

// Removes what a conversion made, unless it was handed over.
struct Cleanup {
    QStringList files;
    ~Cleanup() {
        for (const QString& f : files) QFile::remove(f);
    }
};

}  // namespace

Format detect(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return Format::NotJet;
    const QByteArray head = f.read(kVersionOffset + 1);
    if (head.size() < kVersionOffset + 1) return Format::NotJet;
    if (head.mid(4, 16) != QByteArray("Standard Jet DB\0", 16)) return Format::NotJet;
    switch (head[kVersionOffset]) {
        case 0:
            return Format::Jet3;
        case 1:
            return Format::Jet4;
        default:
            return Format::NotJet;
    }
}

std::optional<QString> jet4Password(const QByteArray& firstPage) {
    const auto field = unmaskedPasswordField(firstPage);
    if (!field) return std::nullopt;
    QString text;
    for (qsizetype i = 0; i + 1 < field->size(); i += 2) {
        const char16_t u =
            static_cast<char16_t>(static_cast<unsigned char>((*field)[i]) |
                                  (static_cast<unsigned char>((*field)[i + 1]) << 8));
        if (u == 0) break;
        text += QChar(u);
    }
    return text;
}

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
        if (bytes.size() < kVersionOffset + 1 ||
            bytes.mid(4, 16) != QByteArray("Standard Jet DB\0", 16))
            throw Error(kNoDatabase);
        if (bytes[kVersionOffset] != 1) {
            // A Jet 3 file keeps its password under a mask that no file here can confirm, and
            // its texts in a code page libmdb does not learn from the file; converting it
            // blind could let a wrong password through or garble every Japanese text.
            throw Error(kNoDatabase);
        }
        // A Jet file is whole pages; anything else was cut short or grown by damage.
        if (bytes.size() < 2 * kJet4PageSize || bytes.size() % kJet4PageSize != 0)
            throw Error(kNoDatabase);

        const auto stored = unmaskedPasswordField(bytes);
        const auto wanted = passwordField(password);
        const bool noPassword =
            stored && allZero(reinterpret_cast<const unsigned char*>(stored->constData()),
                              static_cast<std::size_t>(stored->size()));
        if (!stored || (!noPassword && (!wanted || *stored != *wanted))) throw Error(kNoDatabase);

        const Tables data = readInReader(bytes);
        step("read");

        Cleanup cleanup;
        const QString temp = target + QStringLiteral(".converting");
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
            tx.commit();
        }
        QFile::setPermissions(temp, targetInfo.permissions());
        syncFile(temp);
        step("temp");

        const QString baseName = targetInfo.fileName();
        QString keptName;
        // The copy is as private as the original: a schedule may be nobody else's business.
        struct stat st {};
        const mode_t mode = ::stat(QFile::encodeName(target).constData(), &st) == 0
                                ? (st.st_mode & 0777)
                                : (S_IRUSR | S_IWUSR);
        for (int n = 0; n < 1000 && keptName.isEmpty(); ++n) {
            const QString candidate = n == 0 ? baseName + QStringLiteral(".jet")
                                             : QStringLiteral("%1.%2.jet").arg(baseName).arg(n);
            const QString candidatePath = folder + QLatin1Char('/') + candidate;
            if (QFileInfo::exists(candidatePath)) continue;
            if (writeNewFile(candidatePath, bytes, mode)) {
                keptName = candidate;
                cleanup.files << candidatePath;
            }
        }
        if (keptName.isEmpty()) throw Error("no free name for the copy of the original file");
        step("copy");

        if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) !=
            0)
            failErrno("cannot put the new database in place");
        cleanup.files.clear();
        // The new file and the copy are on disk already; should the folder fail to flush, the
        // rename is still done and both files are whole, so this is not a failure.
        syncFolder(folder);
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
