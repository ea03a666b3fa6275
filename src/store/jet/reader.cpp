// Reading a Jet 4 file through libmdb. libmdb trusts the file's pages; every check it skips
// that has once crashed it is made here first.
#include "store/jet/reader.h"

// mdbtools.h includes glib inside its extern "C" block; glib's C++ parts must come first.
#include <glib.h>
#include <mdbtools.h>

#include <QStringDecoder>
#include <cstring>
#include <memory>

#include "store/jet/header.h"

namespace store::jet {

namespace {

const char* const kNoDatabase = "not a database, or a wrong password";

// Text values are read into buffers of this size. A memo typed in a form holds at most 65535
// UTF-16 units (under 200 KiB of UTF-8); a value that fills the buffer was cut by libmdb, and
// the conversion stops rather than keep a shortened remark.
constexpr std::size_t kBindSize = std::size_t{1} << 20;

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
std::optional<Rows> readTable(MdbHandle* mdb, const CarriedTable& wanted) {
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

}  // namespace store::jet
