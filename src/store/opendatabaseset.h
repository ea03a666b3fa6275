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
// connection and -1 is returned; on any failure returns 0, reports nothing, leaves `db` as it
// was and, when `failure` is given, stores there what failed (messageFor in messages.h).
int opendatabaseset(std::unique_ptr<Database>& db, const QString& path, const Notify& notify = {},
                    Error::Kind* failure = nullptr);

// OpenDatabase as every caller but the conversion itself uses: a Jet file at `path` is
// converted first (see store/jet/convert.h), and a file the program has not opened before is first
// opened by kromo-dbcheck (see dbcheck.h); one that crashes it is refused as a file that is no
// database. Raises Error like Database::openWithoutJetConversion; a Jet file that cannot be
// converted is NotOurs, or Write when the conversion could not write.
std::unique_ptr<Database> openConvertingJet(const QString& path, const Notify& notify = {});

}  // namespace store
