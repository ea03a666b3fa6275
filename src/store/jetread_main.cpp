// kromo-jetread PATH | -: reads the tables of a Jet 4 file (from PATH, or its bytes from stdin)
// and writes them to stdout in the form store::jet::encodeTables makes. libmdb runs here,
// apart from the program, so that a damaged file that crashes it only fails the conversion.
// Exit 0 with the whole result written; any other exit means the file could not be read.
#include <QFile>
#include <cstdio>

#include "store/jet_import.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kromo-jetread PATH|-\n");
        return 2;
    }
    try {
        QFile in;
        const bool fromStdin = qstrcmp(argv[1], "-") == 0;
        if (!fromStdin) in.setFileName(QFile::decodeName(argv[1]));
        const bool opened =
            fromStdin ? in.open(stdin, QIODevice::ReadOnly) : in.open(QIODevice::ReadOnly);
        if (!opened) throw store::Error("cannot open the Jet file");
        const QByteArray bytes = in.readAll();
        if (in.error() != QFileDevice::NoError) throw store::Error("cannot read the Jet file");

        const QByteArray result = store::jet::encodeTables(store::jet::readJetTables(bytes));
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
