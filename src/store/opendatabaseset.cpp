// The one way the program opens its database: a Jet file is converted into ours first.
#include "store/opendatabaseset.h"

#include "jet/convert.h"
#include "store/dbcheck.h"

namespace store {

std::unique_ptr<Database> openDatabase(const QString& path, const Notify& notify) {
    if (jet::detect(path) != jet::Format::NotJet) {
        const QString kept = jet::convert(path, password());
        if (notify) notify(jet::convertedMessage(kept));
    }
    // A file that crashes the engine in the check is refused as any other no-database.
    if (!safeToOpen(path)) throw Error("not a database, or a wrong password");
    const QByteArray identity = fileIdentity(path);
    auto db = Database::open(path, password());
    db->setOnCleanClose([identity](const QString& closed) { recordCleanClose(closed, identity); });
    return db;
}

int opendatabaseset(std::unique_ptr<Database>& db, const QString& path, const Notify& notify) {
    try {
        db = openDatabase(path, notify);
        return -1;
    } catch (const Error&) {
        return 0;
    }
}

}  // namespace store
