// The first start of an installed program in the user's data folder.
#pragma once

#include <QString>

#include "common/status.h"

namespace shell {

// With neither param.ini nor data.mdb in `folder`, makes an empty data.mdb there with the
// store's own function, so that the first start shows its page instead of the message that
// no database was found: an installed program has no build that makes one. Says nothing.
// Leaves a folder that holds either file as it was: a later start without data.mdb is a
// schedule gone missing, which the user must be told about, not one to replace quietly.
// Fails (Io) when the database cannot be made; no data.mdb is left behind then.
common::Status prepareFirstStart(const QString& folder);

}  // namespace shell
