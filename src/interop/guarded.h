// Where an entry point of interop (an export or import of a file) turns what the layers below
// raise into the one Result the windows and the command line show.
#pragma once

#include <QString>
#include <exception>
#include <type_traits>

#include "common/status.h"
#include "platform/textfile.h"
#include "store/database.h"

namespace interop {

// Runs `work`, giving its value; when it raises, a failure told in `prefix` and the reason the
// exception carries (Database for the engine's store::Error, Io for a file or a text that cannot
// be used, interop::Error and platform::FileError among them).
template <class Work>
common::Result<std::invoke_result_t<Work&>> guarded(const QString& prefix, Work&& work) {
    using common::Status;
    const auto failure = [&](Status::Kind kind, const std::exception& e) {
        return Status::failure(kind, prefix + QString::fromUtf8(e.what()));
    };
    try {
        return work();
    } catch (const store::Error& e) {
        return failure(Status::Kind::Database, e);
    } catch (const std::exception& e) {
        // Whatever else a step raised (a file, a text that is no calendar, memory) ends the
        // one operation the user started, not the program.
        return failure(Status::Kind::Io, e);
    }
}

}  // namespace interop
