// The one way into the database: a path in, the connection or what failed out.
#pragma once

#include <QString>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "common/status.h"
#include "store/database.h"
#include "store/messages.h"

namespace store {

// Tells the user something once (the conversion of an old file); the caller shows it.
using Notify = std::function<void(const QString& text)>;

// What an opening gave: the connection, or the kind of failure (messageFor in messages.h).
struct Opened {
    std::unique_ptr<Database> db;  // empty when the opening failed
    Error::Kind failure = Error::Kind::Missing;
    explicit operator bool() const { return db != nullptr; }
    // Ok with a connection; else the failure (Database) in the words messageFor gives its kind.
    common::Status status() const {
        if (db) return common::Status::ok();
        return common::Status::failure(common::Status::Kind::Database, messageFor(failure));
    }
};

// Opens the database at `path` with the password setting, as openConvertingJet does, and
// raises nothing: a failure is told by its kind, for the caller to show.
Opened openDatabase(const QString& path, const Notify& notify = {});

// Database::openWithoutJetConversion with the password setting, raising nothing: a connection of
// a thread's own to a file that an opening of the program took already (converted, checked).
Opened openConnection(const QString& path);

// An opening begun by beginOpening. What needs the caller's thread is done when it is begun; the
// reading of the file with its key, whose derivation is most of an opening's time, and the quick
// check go on in a thread of their own, beside whatever the caller does meanwhile.
class PendingOpen {
  public:
    // What openDatabase would have given, once the thread has ended; taken once.
    Opened wait();

  private:
    friend PendingOpen beginOpening(const QString& path, const Notify& notify);
    std::optional<Opened> decided_;  // failed before the file was read
    std::future<std::unique_ptr<Database>> reading_;
};

// openDatabase in two halves: on this thread the conversion of a Jet file (and its message
// through `notify`) and the check of a file that was not closed cleanly, which runs a process;
// then the rest in a thread, taken by wait(). Raises nothing.
PendingOpen beginOpening(const QString& path, const Notify& notify = {});

// OpenDatabase as every caller but the conversion itself uses: a Jet file at `path` is
// converted first (see store/jet/convert.h), and a file the program has not opened before is first
// opened by kromo-dbcheck (see dbcheck.h); one that crashes it is refused as a file that is no
// database. Raises Error like Database::openWithoutJetConversion; a Jet file that cannot be
// converted is NotOurs, or Write when the conversion could not write.
std::unique_ptr<Database> openConvertingJet(const QString& path, const Notify& notify = {});

}  // namespace store
