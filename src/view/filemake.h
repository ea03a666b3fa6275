// The schedule page: index.html for the period that begins at the ViewDate.
#pragma once

#include <QByteArray>

#include "common/types.h"
#include "platform/platform.h"
#include "settings/module1.h"

namespace view {

// The page text, byte for byte, for `days` days from `first`. `overflow` is set when the
// calendar lacks a day to be shown. Raises store::Error when a query is refused.
QByteArray pageText(const settings::Settings& s, ViewDate first, store::Database& db,
                    bool* overflow = nullptr);

// Writes index.html in the program folder and sends the web view to it. Does nothing while
// no database is open. A page that cannot be written, or a query the engine refuses, is
// reported in a message box and the old page stays.
void filemake(Module1& m, platform::Platform& p);

}  // namespace view
