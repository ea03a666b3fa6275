// Jet files of any bytes: the header's password, the format check, libmdb's reading of the
// tables, and opening a data.mdb as the program does. A file that is refused stays byte for byte.
#include <QDir>
#include <QFile>

#include "fuzz/entries.h"
#include "fuzz/support.h"
#include "store/database.h"
#include "store/jet/convert.h"
#include "store/jet/reader.h"
#include "store/open_database.h"

namespace fuzz {

namespace {

QString freshFolder(const char* name) {
    const QString f = scratchFolder() + QLatin1Char('/') + QLatin1String(name);
    QDir(f).removeRecursively();
    check(QDir().mkpath(f), "cannot make a scratch folder");
    return f;
}

constexpr qsizetype kPage = 4096;

}  // namespace

bool jetHeader(const std::uint8_t* data, std::size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // A header too short to hold a password lets in none, not even the empty one.
    check(bytes.size() >= 0x98 || !store::jet::passwordOpens(bytes, QString()),
          "a password needs 0x98 bytes");
    // No password is longer than the header's 20 characters.
    check(!store::jet::passwordOpens(bytes, QString(21, QLatin1Char('x'))) ||
              store::jet::passwordOpens(bytes, QStringLiteral("another")),
          "a password holds at most 20 characters");

    // A longer input is made whole pages, so that the conversion reads it instead of refusing
    // a size no Jet file has.
    if (bytes.size() > kPage && bytes.size() % kPage != 0)
        bytes.append(kPage - bytes.size() % kPage, '\0');
    const QString folder = freshFolder("jet");
    const QString path = folder + QStringLiteral("/data.mdb");
    writeAll(path, bytes);

    const bool jet4 =
        bytes.size() > 0x14 && bytes.mid(4, 16) == QByteArray("Standard Jet DB\0", 16);
    const store::jet::Format format = store::jet::detect(path);
    check(
        (format != store::jet::Format::NotJet) == (jet4 && (bytes[0x14] == 0 || bytes[0x14] == 1)),
        "the format is the signature and the version byte");

    // libmdb's reading, in this process so that the fuzzer sees into it and a crash is found
    // (the conversion runs it in kromo-jetread, which openDatabase goes through). Its texts
    // reach the new file only as valid UTF-8, so they must be valid here too.
    bool read = false;
    try {
        const store::jet::Tables tables = store::jet::readJetTables(bytes);
        read = true;
        for (const auto* rows : {&tables.days, &tables.schedule, &tables.param})
            for (const store::Params& row : *rows)
                for (const store::Param& v : row)
                    if (const auto* text = std::get_if<QString>(&v))
                        check(QString::fromUtf8(text->toUtf8()) == *text,
                              "a text read is whole Unicode");
    } catch (const store::Error&) {
    }
    return read;
}

bool openDatabase(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString folder = freshFolder("open");
    const QString path = folder + QStringLiteral("/data.mdb");
    writeAll(path, bytes);
    const bool wasJet = store::jet::detect(path) != store::jet::Format::NotJet;
    std::unique_ptr<store::Database> db;
    try {
        db = store::openConvertingJet(path);
    } catch (const store::Error&) {
        check(readAll(path) == bytes, "a refused data.mdb is left as it was");
        check(entries(folder) == QStringList{QStringLiteral("data.mdb")},
              "and nothing is left beside it");
        return false;
    }
    // A database of another schema opens too (its queries are refused later, each with its
    // message); reading it must still be safe.
    for (const char* table : {"日付", "スケジュール", "パラム"}) {
        try {
            db->openRecordset(QStringLiteral("SELECT * FROM %1 ;").arg(QString::fromUtf8(table)));
        } catch (const store::Error&) {
        }
    }
    if (wasJet) {
        check(readAll(path + QStringLiteral(".jet")) == bytes, "the original is kept whole");
        check(entries(folder) ==
                  (QStringList{QStringLiteral("data.mdb"), QStringLiteral("data.mdb.jet")}),
              "the conversion leaves only the new file and the copy");
    }
    return true;
}

}  // namespace fuzz
