// Where the engine's exception becomes a Status: a public function of the layers over the store
// runs its work through guarded() once, and every statement below it may still raise
// store::Error to unwind the transaction it is in.
#pragma once

#include <QString>
#include <type_traits>

#include "common/status.h"
#include "store/database.h"
#include "store/messages.h"

namespace store {

// What guarded(work) gives: a Status for work that returns nothing, else the work's value or the
// Status that says why there is none.
template <class Work>
using GuardedOf = std::conditional_t<std::is_void_v<std::invoke_result_t<Work&>>, common::Status,
                                     common::Result<std::invoke_result_t<Work&>>>;

// Runs `work`. When it raises store::Error (its transaction rolled back by then) the result is a
// failure of kind Database told in `message`, or, when that is empty, in the words messageFor
// gives the error's kind. Anything else it raises goes on up.
template <class Work>
GuardedOf<Work> guarded(Work&& work, const QString& message = {}) {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
            work();
            return common::Status::ok();
        } else {
            return work();
        }
    } catch (const Error& e) {
        return common::Status::failure(common::Status::Kind::Database,
                                       message.isEmpty() ? messageFor(e.kind()) : message);
    }
}

}  // namespace store
