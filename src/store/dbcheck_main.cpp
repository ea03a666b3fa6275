// kromo-dbcheck PATH: opens the database at PATH as the program would, runs the first
// statements a start runs, and closes it again. Exit 0 whenever that ran to its end, whether
// the file opened or was refused: a refusal is met again, as a message, when the program opens
// the file itself. Only a file that crashes or hangs the database engine fails the check, and it
// ends this process, not the program (see dbcheck.h).
#include <QFile>
#include <cstdio>

#include "store/database.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kromo-dbcheck PATH\n");
        return 2;
    }
    try {
        auto db = store::Database::openWithoutJetConversion(QFile::decodeName(argv[1]),
                                                            store::password());
        // The statements a start runs first, so that a schema that breaks them breaks here.
        for (const char* sql : {"SELECT count(*) FROM スケジュール;", "SELECT count(*) FROM 日付;",
                                "SELECT count(*) FROM パラム;"}) {
            try {
                db->openRecordset(QString::fromUtf8(sql));
            } catch (const store::Error&) {
                // A table of another shape: the program says so when it reads it.
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kromo-dbcheck: %s\n", e.what());
    }
    return 0;
}
