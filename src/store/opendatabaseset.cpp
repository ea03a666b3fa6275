// The one way the program opens its database: a Jet file is converted into ours first.
#include "store/opendatabaseset.h"

#include "jet/convert.h"

namespace store {

std::unique_ptr<Database> openDatabase(const QString& path, const Notify& notify) {
    if (jet::detect(path) != jet::Format::NotJet) {
        const QString kept = jet::convert(path, password());
        if (notify) notify(jet::convertedMessage(kept));
    }
    return Database::open(path, password());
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
