// Build tool: makes the program folder's empty data.mdb, and leaves an existing one alone.
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

#include "store/database.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kromo-mkdb PATH\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    if (QFileInfo::exists(path)) return 0;
    try {
        store::createEmptyDatabase(path, store::password());
    } catch (const store::Error& e) {
        std::fprintf(stderr, "kromo-mkdb: %s\n", e.what());
        return 1;
    }
    return 0;
}
