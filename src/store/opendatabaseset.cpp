// The one way the program opens its database.
#include "store/opendatabaseset.h"

namespace store {

std::unique_ptr<Database> openDatabase(const QString& path, const Notify&) {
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
