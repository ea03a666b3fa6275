// kromo-jetread PATH | - SIZE: reads the tables of a Jet 4 file (from PATH, or SIZE bytes from
// stdin) and writes them to stdout in the form store::jet::encodeTables makes. libmdb runs here,
// apart from the program, so that a damaged file that crashes it only fails the conversion.
// The input is bounded by its size, at most a Jet file's 2 GiB, and held once.
// Exit 0 with the whole result written; any other exit means the file could not be read.
#include <unistd.h>

#include <QFile>
#include <cstdio>

#include "platform/textfile.h"
#include "store/jet/header.h"
#include "store/jet/reader.h"

namespace {

QByteArray readInput(int argc, char** argv) {
    if (qstrcmp(argv[1], "-") != 0) {
        if (argc != 2) throw store::Error("usage");
        const auto file =
            platform::openRegular(QFile::decodeName(argv[1]), store::jet::kMaxJetBytes);
        if (!file) throw store::Error("cannot open the Jet file, or it is no Jet file");
        auto bytes = platform::readExactly(file->fd, file->size);
        ::close(file->fd);
        if (!bytes) throw store::Error("cannot read the Jet file");
        return std::move(*bytes);
    }
    if (argc != 3) throw store::Error("usage");
    bool ok = false;
    const qint64 size = QByteArray(argv[2]).toLongLong(&ok);
    if (!ok || size < 0 || size > store::jet::kMaxJetBytes)
        throw store::Error("the input is larger than a Jet file can be");
    auto bytes = platform::readExactly(STDIN_FILENO, size);
    if (!bytes) throw store::Error("the input is not of the size announced");
    return std::move(*bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: kromo-jetread PATH | - SIZE\n");
        return 2;
    }
    try {
        const QByteArray result =
            store::jet::encodeTables(store::jet::readJetTables(readInput(argc, argv)));
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly) || out.write(result) != result.size() ||
            !out.flush())
            throw store::Error("cannot write the tables");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kromo-jetread: %s\n", e.what());
        return 1;
    }
    return 0;
}
