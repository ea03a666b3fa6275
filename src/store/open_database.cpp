// The one way the program opens its database: a Jet file is converted into ours first.
#include "store/open_database.h"

#include "platform/textfile.h"
#include "store/dbcheck.h"
#include "store/jet/convert.h"
#include "store/schema.h"

namespace store {

namespace {

// The part of an opening that runs processes (the Jet conversion's reader, kromo-dbcheck) and
// tells the user something; it stays on the caller's thread.
void prepareOpening(const QString& path, const Notify& notify) {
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
}

// The part that touches nothing but the file and the connection, so that it can run in a
// thread of its own. A file of an earlier layout is brought up to date here, before anyone
// reads it.
std::unique_ptr<Database> readWithKey(const QString& path, const QString& key,
                                      const QByteArray& identity) {
    auto db = Database::openWithoutJetConversion(path, key);
    schema::migrate(*db);
    db->setOnCleanClose([identity](const QString& closed) { recordCleanClose(closed, identity); });
    return db;
}

}  // namespace

std::unique_ptr<Database> openConvertingJet(const QString& path, const Notify& notify) {
    prepareOpening(path, notify);
    return readWithKey(path, password(), fileIdentity(path));
}

PendingOpen beginOpening(const QString& path, const Notify& notify) {
    PendingOpen pending;
    try {
        prepareOpening(path, notify);
    } catch (const Error& e) {
        pending.decided_ = Opened{nullptr, e.kind()};
        return pending;
    }
    pending.reading_ =
        std::async(std::launch::async, readWithKey, path, password(), fileIdentity(path));
    return pending;
}

Opened PendingOpen::wait() {
    if (decided_) return std::move(*decided_);
    try {
        return {reading_.get()};
    } catch (const Error& e) {
        return {nullptr, e.kind()};
    }
}

Opened openConnection(const QString& path) {
    try {
        return {Database::openWithoutJetConversion(path, password())};
    } catch (const Error& e) {
        return {nullptr, e.kind()};
    }
}

Opened openDatabase(const QString& path, const Notify& notify) {
    try {
        return {openConvertingJet(path, notify)};
    } catch (const Error& e) {
        return {nullptr, e.kind()};
    }
}

}  // namespace store
