// The one way the program opens its database: a Jet file is converted into ours first.
#include "store/open_database.h"

#include "platform/textfile.h"
#include "store/dbcheck.h"
#include "store/jet/convert.h"

namespace store {

std::unique_ptr<Database> openConvertingJet(const QString& path, const Notify& notify) {
    if (jet::detect(path) != jet::Format::NotJet) {
        QString kept;
        try {
            kept = jet::convert(path, password());
        } catch (const Error& e) {
            // A Jet file that cannot be read whole (another password, damage, a reader that
            // fails) is, to the user, no database of this program; only a refused write is
            // told as one.
            throw Error(e.what(),
                        e.kind() == Error::Kind::Write ? Error::Kind::Write : Error::Kind::NotOurs);
        } catch (const platform::FileError& e) {
            throw Error(e.what(), Error::Kind::Write);
        }
        if (notify) notify(jet::convertedMessage(kept));
    }
    // A file that crashes the engine in the check is refused as any other no-database.
    if (!safeToOpen(path)) throw Error("not a database, or a wrong password", Error::Kind::NotOurs);
    const QByteArray identity = fileIdentity(path);
    auto db = Database::openWithoutJetConversion(path, password());
    db->setOnCleanClose([identity](const QString& closed) { recordCleanClose(closed, identity); });
    return db;
}

Opened openDatabase(const QString& path, const Notify& notify) {
    try {
        return {openConvertingJet(path, notify)};
    } catch (const Error& e) {
        return {nullptr, e.kind()};
    }
}

}  // namespace store
