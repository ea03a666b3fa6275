// opendatabaseset: open the database at a path as the system's one open database.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "store/database.h"

namespace store {

// Tells the user something once (the conversion of an old file); the caller shows it.
using Notify = std::function<void(const QString& text)>;

// OpenDatabase at `path` with the password setting. On success `db` is replaced by the new
// connection and -1 is returned; on any failure returns 0, reports nothing and leaves `db`
// as it was.
int opendatabaseset(std::unique_ptr<Database>& db, const QString& path, const Notify& notify = {});

// OpenDatabase as used by every caller: a Jet file at `path` is converted first (see
// jet/convert.h), and a file the program has not opened before is first opened by
// kromo-dbcheck (see dbcheck.h); one that crashes it is refused with the message of a file
// that is no database. Raises Error like Database::open.
std::unique_ptr<Database> openDatabase(const QString& path, const Notify& notify = {});

}  // namespace store
